#pragma once
// The main window: login, home, container and web-page pages, the drawer menu, the
// screen host, the key handling, the exit question, the synchronisation run with the
// connection watch and the version check, and the URL panes.
#include "routines/RotinasGerais.h"
#include "shell/FormPadrao.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

class TAniIndicator;
class PdfViewer;
class QWebEngineView;
class WebPanes;

class TformPrincipal : public QWidget {
    Q_OBJECT
public:
    explicit TformPrincipal(QWidget *parent = nullptr);
    ~TformPrincipal() override;

    // The window is built with its login page; the other pages (home, containers) and
    // the busy panel follow its first paint, or come at once when something needs them
    // first. Builds them once; later calls do nothing.
    void buildOtherPages();

    // Pages and their actions.
    QStackedWidget *TabControl1 = nullptr;
    QWidget *tabLogin = nullptr;
    QWidget *tabPrincipal = nullptr;
    QWidget *TabItem1 = nullptr;
    QWidget *TabItem2 = nullptr;
    QWidget *LayoutContainer = nullptr;
    QAction *actLogin = nullptr;
    QAction *actPrincipal = nullptr;
    QAction *actTab = nullptr;
    QAction *actTabURL = nullptr;
    // The page of the program's own PDF viewer, built (its module loaded) the first time
    // a PDF is shown; null before.
    QWidget *FormVisualizaPDF = nullptr;

    // Login page.
    QToolButton *btnSairLogin = nullptr;
    QLabel *lbUsuario = nullptr;
    QWidget *LaySenha = nullptr;
    QPushButton *Button1 = nullptr;
    QLineEdit *EdSenha = nullptr;
    QWidget *LayEntrar = nullptr;
    QPushButton *btnEntrar = nullptr;
    QWidget *LayRodape = nullptr;
    QLabel *lbVersao = nullptr;

    // Home page and drawer.
    QToolButton *btnSair = nullptr;
    QToolButton *MasterButton = nullptr;
    QToolButton *btnVoltar = nullptr;
    QLabel *lbVersao1 = nullptr;
    QLabel *lbUltimaSinc = nullptr;   // moment of the last complete run; hidden before one
    QWidget *MultiView1 = nullptr;
    QWidget *ListBox1 = nullptr;
    QPushButton *lbiListaPedidos = nullptr;
    QPushButton *lbiListaAdt = nullptr;
    QPushButton *lbiListaHolerites = nullptr;
    QPushButton *lbiTrocarSenha = nullptr;
    QPushButton *lbiSincronizar = nullptr;
    QPushButton *lbiSair = nullptr;
    QPushButton *lbiAtualizaSistema = nullptr;
    QPushButton *lbiCarregaURL = nullptr;
    QToolButton *btnVoltarURL = nullptr;  // the web-page area's back button
    QWidget *AniIndicator1 = nullptr;   // the busy bar: spinner and Label9
    TAniIndicator *AniSpinner = nullptr;
    QLabel *Label9 = nullptr;

    // Timers of the connection watch, the mirror and the version check.
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    QTimer *TimeTestaConexao = nullptr;

    // Web-page panes, built when their page is first in front with addresses to show;
    // null before.
    QWebEngineView *WebBrowser(int n) const;

    std::unique_ptr<TRotinasGerais> RotGer;
    QPointer<TFormPadrao> fActiveForm;

    QString vSenha() const { return FvSenha; }
    QString vVersao() const { return FvVersao; }
    bool vConectado() const { return FvConectado; }
    void setvConectado(bool value) { FvConectado = value; }

    // Hosts a screen of the given kind (reused while the same kind is requested).
    void AbreTela(const QMetaObject *kind);
    // Shows a PDF file in the viewer page over the page in front; false when the file
    // cannot be read as a PDF or the viewer's module cannot be loaded. FechaPDF returns
    // to the page the viewer covered.
    bool MostraPDF(const QString &file);
    void FechaPDF();
    bool pdfAberto() const;
    void CarregaUsuario();
    void CarregaURL();

    bool isSyncRunning() const { return m_syncRunning.load(); }
    bool drawerOpen() const;

public Q_SLOTS:
    void btnEntrarClick(QObject *sender);
    void EdSenhaExit(QObject *sender);
    void btnSairLoginClick(QObject *sender);
    void btnSairClick(QObject *sender);
    void lbiListaPedidosClick(QObject *sender);
    void lbiListaAdtClick(QObject *sender);
    void lbiListaHoleritesClick(QObject *sender);
    void lbiTrocarSenhaClick(QObject *sender);
    void lbiSincronizarClick(QObject *sender);
    void lbiAtualizaSistemaClick(QObject *sender);
    void lbiCarregaURLClick(QObject *sender);
    void TabControl1Change();
    void ListBox1Click();
    void TimeTestaConexaoTimer();
    void Timer2Timer();
    void Timer1Timer();
    void openDrawer();
    void closeDrawer();

Q_SIGNALS:
    // Emitted on the user-interface thread when a synchronisation run has completed.
    void syncFinished();
    // Emitted when a watch test has delivered its result.
    void watchResult(bool connected);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void buildLoginPage();
    void buildHomePage();
    void buildContainerPages();
    QPushButton *addMenuItem(const QString &name, const QString &text, const QString &icon);
    // Opens a screen from the menu: host it, bring the container page, then refresh.
    void openScreen(const QMetaObject *kind, bool refresh, bool show);
    // Runs a named click handler of the hosted screen when the component exists.
    void runHostedHandler(const char *component, const char *handler);
    // Builds the panes (loading their module) and has them show the addresses kept;
    // queued, so that their page comes to the front first.
    void queueWebPanes();
    void buildWebPanesWhenIdle();
    void buildWebPanes();
    // The panes go to the addresses kept for them, one pane a turn of the event loop
    // (each navigation costs the web engine a few ms of this thread).
    void navigatePanes();
    void navigateNextPane();
    // Builds the viewer's page (loading its module) once; false when the module cannot
    // be loaded.
    bool buildPdfViewer();
    // Gives the focus to the current page's control (see the .cpp).
    void focusCurrentPage();
    // One version check: connection test, version query, the update question.
    void VerificaVersao();
    // Shows the moment of the last complete run kept in the settings store.
    void MostraUltimaSincronizacao();
    // Keeps the moment of a complete run in the settings store and shows it.
    void GravaUltimaSincronizacao(const QDateTime &moment);
    void applyURLs(const QStringList &lines);
    // While a command waits: no input to this window, the busy indicator after a moment.
    class InputBlocker;
    void buildBusyPanel();
    void setCommandBusy(bool on);

    QString FvSenha;
    QString FvVersao;
    bool FvConectado = false;
    bool m_shown = false;
    bool m_otherPages = false;
    WebPanes *m_panes = nullptr;
    // The latest address of each pane, kept until the pane goes there.
    std::array<std::optional<QString>, 10> m_paneAddresses;
    bool m_panesQueued = false;
    bool m_navigationQueued = false;
    QTimer *m_panesIdle = nullptr;   // builds the panes once nothing waits
    bool m_commandBusy = false;
    QWidget *m_browserBox = nullptr;
    QList<QObject *> m_menuArea;   // the drawer's own surfaces (not its items)
    std::atomic<bool> m_syncRunning{false};
    std::shared_ptr<std::atomic<bool>> m_runStop;   // set when the window goes
    std::atomic<bool> m_watchBusy{false};
    PdfViewer *m_pdfViewer = nullptr;   // FormVisualizaPDF's interface
    QPointer<QWidget> m_pageUnderPDF;   // the page the viewer covers
    bool m_backReleaseTaken = false;    // the back key closed the viewer on its way down
    QWidget *AniComando = nullptr;      // the busy indicator of a waiting command
    TAniIndicator *m_busySpinner = nullptr;
    QTimer *m_busyDelay = nullptr;
    InputBlocker *m_inputBlocker = nullptr;   // child of the window
};

// The single instance, created at start-up after CM and DM.
extern TformPrincipal *formPrincipal;
