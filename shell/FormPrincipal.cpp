/*
 * The application's main window, built around a stacked widget of pages. Only the login page is
 * built in the constructor; the home menu, the screen container and the web page are built once by
 * buildOtherPages, which is reached from the first paint, the first show, every action, every
 * timer tick and every page change. A screen is hosted by moving its MainLayout1 into
 * LayoutContainer, and its handlers are then called by name through runHostedHandler. The PDF
 * viewer comes from a loadable module, is added as one more page, and returns to the page it
 * covered when it closes. The back and Backspace keys go to the viewer or to the hosted screen's
 * btnVoltarClick, while Return moves the focus on; the password check runs when the password field
 * loses the focus.
 */
#include "shell/FormPrincipal.h"
#include "routines/AwaitTask.h"
#include "routines/Seams.h"
#include "routines/TextRules.h"
#include "shell/AniIndicator.h"
#include "shell/AppStartup.h"
#include "shell/DrawnControls.h"
#include "shell/Modules.h"
#include "shell/PdfViewer.h"
#include "shell/ScreenKinds.h"
#include "shell/SvgIcon.h"
#include "store/DM.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>

// Read by the connection hook on the UI thread, where a null value drops the update; the
// destructor clears it only when it points at this window.
TformPrincipal *formPrincipal = nullptr;

namespace {

const QString kExitQuestion = QStringLiteral("Deseja realmente fechar a aplicação ???");
// Shown both for an empty password and for one that does not match.
const QString kBadPassword = QStringLiteral("Senha invádida !!!");

// Black shadow, distance 3 at 45 degrees, softness 0.3, opacity 0.6.
void addShadow(QWidget *w)
{
    auto *fx = new QGraphicsDropShadowEffect(w);
    // Alpha 153 is 0.6 of 255.
    fx->setColor(QColor(0, 0, 0, 153));
    // About 3 times cos 45 degrees (3 × 0.707 ≈ 2.1) on each axis gives the 45-degree offset at
    // distance 3.
    fx->setOffset(2.1, 2.1);
    fx->setBlurRadius(4);
    w->setGraphicsEffect(fx);
}

// The login page's buttons.
const zel::DrawnButton::Look kLoginButton = {QColor(0x2f, 0x5d, 0x73), QColor(0x24, 0x49, 0x5a), Qt::white, {}, 5};

// A copy of the widget's palette with only WindowText changed. Login labels need it because the
// window has no style sheet until buildOtherPages sets its QLabel rule.
QPalette whiteText(const QWidget *w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    return pal;
}

// A strip of fixed height, 50 unless given; the busy strip asks for 82.
QWidget *bar(QWidget *parent, const QString &name, int height = 50)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedHeight(height);
    return w;
}

// A label fixed to w×h, showing the SVG resource rendered at exactly that size and centred.
QLabel *image(QWidget *parent, const QString &resource, int w, int h)
{
    auto *l = new QLabel(parent);
    l->setFixedSize(w, h);
    l->setPixmap(zel::svgIcon(resource).pixmap(QSize(w, h)));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

// The order matters: the stack, then the login page, then the actions and timers, then the global
// hooks, and FormCreate last, once every member it touches exists.
TformPrincipal::TformPrincipal(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("formPrincipal"));
    setWindowTitle(QStringLiteral("Zel"));
    setWindowIcon(zel::svgIcon(QStringLiteral(":/zel/logo.svg")));
    // No style sheet before the first paint (see DrawnControls.h): the background is
    // painted here, and the pages' rules come with the other pages.

    TabControl1 = new QStackedWidget(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(TabControl1);

    // The login page only: the other pages follow the window's first paint.
    buildLoginPage();

    // The page is passed as a pointer to member, so the field is read when the action fires, not
    // now. At this point only tabLogin exists, and the buildOtherPages call in the slot sets the
    // other fields before they are dereferenced.
    auto makeAction = [this](const QString &name, QWidget *TformPrincipal::*page) {
        auto *a = new QAction(this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, page] {
            buildOtherPages();
            TabControl1->setCurrentWidget(this->*page);
            focusCurrentPage();
        });
        return a;
    };
    actLogin = makeAction(QStringLiteral("actLogin"), &TformPrincipal::tabLogin);
    actPrincipal = makeAction(QStringLiteral("actPrincipal"), &TformPrincipal::tabPrincipal);
    actTab = makeAction(QStringLiteral("actTab"), &TformPrincipal::TabItem1);
    actTabURL = makeAction(QStringLiteral("actTabURL"), &TformPrincipal::TabItem2);
    connect(TabControl1, &QStackedWidget::currentChanged, this, [this] { TabControl1Change(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The intervals are 15 s for Timer1, 1 s for Timer2 and 500 ms for TimeTestaConexao.
    // FormCreate starts all three.
    Timer1->setInterval(15000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    TimeTestaConexao = new QTimer(this);
    TimeTestaConexao->setObjectName(QStringLiteral("TimeTestaConexao"));
    TimeTestaConexao->setInterval(500);
    // The timers' handlers use the home page's menu.
    connect(Timer1, &QTimer::timeout, this, [this] {
        // Only Timer1's handler runs inside zel::Guarded; the other two timers call their handlers
        // directly.
        buildOtherPages();
        zel::Guarded([this] { Timer1Timer(); });
    });
    connect(Timer2, &QTimer::timeout, this, [this] {
        buildOtherPages();
        Timer2Timer();
    });
    connect(TimeTestaConexao, &QTimer::timeout, this, [this] {
        buildOtherPages();
        TimeTestaConexaoTimer();
    });

    // The hook passes the value to the UI thread through RunOnUiThread. formPrincipal is checked
    // there, when the call actually runs, and the destructor removes the hook.
    TRotinasGerais::setConectadoHook([](bool value) {
        zel::RunOnUiThread([value] {
            if (formPrincipal)
                formPrincipal->setvConectado(value);
        }, false);
    });
    // The other pages are built first, so tabPrincipal, the page FechaPDF falls back to, exists
    // before any file is shown.
    zel::setPdfViewer([this](const QString &file) {
        buildOtherPages();
        return MostraPDF(file);
    });
    zel::setBusyHandler([this](bool on) { setCommandBusy(on); });

    // Sizes the window, starts the timers, selects the login page and loads the user.
    FormCreate();
}

// The timers are stopped and the three global hooks are reset, so nothing reaches this window
// while it is destroyed.
TformPrincipal::~TformPrincipal()
{
    Timer1->stop();
    Timer2->stop();
    TimeTestaConexao->stop();
    // m_runStop is only set here, never read; a shared flag lets a run still going elsewhere see
    // the stop.
    if (m_runStop)
        m_runStop->store(true);   // a run going on takes no further step
    TRotinasGerais::setConectadoHook({});
    zel::setPdfViewer({});
    zel::setBusyHandler({});
    // The hosted screen was made by newInstance with no parent, so nothing else deletes it; the
    // QPointer is null if it is already gone.
    if (fActiveForm)
        delete fActiveForm.data();
    // Cleared only when it points at this window, so a global set to another window is left alone.
    if (formPrincipal == this)
        formPrincipal = nullptr;
}

void TformPrincipal::FormCreate()
{
    resize(1024, 720);
    if (auto *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        // 512 and 360 are half of 1024×720. For an available area of 1920×1040 at the origin the
        // centre is (959, 519), so the window's corner goes to (447, 159).
        move(r.center() - QPoint(512, 360));
    }
    RotGer = std::make_unique<TRotinasGerais>();
    TabControl1->setCurrentWidget(tabLogin);
    Timer1->start();
    Timer2->start();
    TimeTestaConexao->start();
    // The login footer shows this at once; TabControl1Change copies it to the home footer.
    FvVersao = QStringLiteral("1.14");
    lbVersao->setText(QStringLiteral("Versão: ") + FvVersao);
    // Runs last, so the login page opens in its ENTRAR or CADASTRAR state.
    CarregaUsuario();
}

// Idempotent. Every path that may need the home, container or URL pages calls this first.
void TformPrincipal::buildOtherPages()
{
    if (m_otherPages)
        return;
    // Set before anything is built, so a call reached while building returns at once instead of
    // building twice.
    m_otherPages = true;
    // Set on the window, so the rule reaches the QLabels of every page in the stack, login labels
    // included.
    setStyleSheet(QStringLiteral("QStackedWidget#TabControl1 QLabel { color: white; }"));
    buildHomePage();
    buildContainerPages();
    buildBusyPanel();
    // The home page starts with the CarregaURL item and the busy strip hidden and the drawer shut.
    lbiCarregaURL->setVisible(false);
    AniIndicator1->setVisible(false);
    closeDrawer();
    MostraUltimaSincronizacao();
}

void TformPrincipal::paintEvent(QPaintEvent *event)
{
    // Parsed once on the first paint.
    static const QColor page(QLatin1String(zel::kPageColour));
    // Fills only the area being repainted. While the other pages are missing, a queued call builds
    // them after this paint ends, so the login page shows first; extra queued calls from later
    // paints return at the flag.
    QPainter(this).fillRect(event->rect(), page);
    // The login page is on the screen now: the other pages are built next.
    if (!m_otherPages)
        QMetaObject::invokeMethod(this, [this] { buildOtherPages(); }, Qt::QueuedConnection);
}

// Top bar with the exit button, then the fixed login block centred between stretches, then the
// version footer.
void TformPrincipal::buildLoginPage()
{
    tabLogin = new QWidget(TabControl1);
    tabLogin->setObjectName(QStringLiteral("tabLogin"));
    TabControl1->addWidget(tabLogin);
    auto *page = new QVBoxLayout(tabLogin);
    page->setContentsMargins(0, 0, 0, 0);

    auto *top = bar(tabLogin, QStringLiteral("LayTopoLogin"));
    auto *topBox = new QHBoxLayout(top);
    topBox->setContentsMargins(0, 0, 0, 0);
    topBox->addStretch(1);
    btnSairLogin = zel::makeToolButton(QStringLiteral("btnSairLogin"), QStringLiteral("exit"), top);
    topBox->addWidget(btnSairLogin);
    page->addWidget(top);

    page->addStretch(1);
    auto *block = new QWidget(tabLogin);
    block->setObjectName(QStringLiteral("LayLogin"));
    // The logo, user, password and enter areas are stacked inside this fixed block.
    block->setFixedSize(261, 319);
    auto *b = new QVBoxLayout(block);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(0);

    auto *logoArea = new QWidget(block);
    logoArea->setFixedHeight(169);
    auto *logoBox = new QHBoxLayout(logoArea);
    auto *logoFrame = new zel::RoundedPanel(Qt::white, 5, logoArea);
    logoFrame->setObjectName(QStringLiteral("RectLogo"));
    // With 3-pixel margins, 113 − 6 leaves exactly the 107 pixels the logo image needs.
    logoFrame->setFixedSize(113, 129);
    auto *lf = new QVBoxLayout(logoFrame);
    lf->setContentsMargins(3, 3, 3, 3);
    lf->addWidget(image(logoFrame, QStringLiteral(":/zel/logo.svg"), 107, 107), 0, Qt::AlignCenter);
    logoBox->addWidget(logoFrame, 0, Qt::AlignCenter);
    b->addWidget(logoArea);

    // The user's name, shown once there is a user; its place is kept meanwhile (and
    // its font is not loaded for no text).
    auto *userArea = new QWidget(block);
    userArea->setFixedHeight(48);
    auto *ua = new QVBoxLayout(userArea);
    ua->setContentsMargins(0, 0, 0, 0);
    lbUsuario = new QLabel(userArea);
    lbUsuario->setObjectName(QStringLiteral("lbUsuario"));
    lbUsuario->setFixedHeight(48);
    lbUsuario->setAlignment(Qt::AlignCenter);
    QFont userFont = lbUsuario->font();
    userFont.setBold(true);
    userFont.setPixelSize(16);
    lbUsuario->setFont(userFont);
    lbUsuario->setPalette(whiteText(lbUsuario));
    lbUsuario->setVisible(false);
    ua->addWidget(lbUsuario);
    b->addWidget(userArea);

    LaySenha = new QWidget(block);
    LaySenha->setObjectName(QStringLiteral("LaySenha"));
    LaySenha->setFixedHeight(56);
    auto *ls = new QHBoxLayout(LaySenha);
    ls->setContentsMargins(0, 0, 0, 0);
    // A textless drawn button that frames the password field. Its click runs the same handler as
    // btnEntrar.
    Button1 = new zel::DrawnButton(QString(), kLoginButton, LaySenha);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedSize(148, 41);
    // With no focus, Tab or Return from the field never stops on its own frame.
    Button1->setFocusPolicy(Qt::NoFocus);
    EdSenha = new QLineEdit(Button1);
    EdSenha->setObjectName(QStringLiteral("EdSenha"));
    // Inside the 41-high button, the 32-high field leaves 4 pixels above and 5 below.
    EdSenha->setGeometry(0, 4, 148, 32);
    EdSenha->setEchoMode(QLineEdit::Password);
    EdSenha->setAlignment(Qt::AlignCenter);
    EdSenha->setPlaceholderText(QStringLiteral("sua senha"));
    EdSenha->setStyleSheet(QStringLiteral(
        "QLineEdit#EdSenha { background: white; color: black; border: 1px solid #24495a; border-radius: 4px; }"));
    // The window filters the field: losing the focus runs the password check, and Return or Enter
    // moves the focus on.
    EdSenha->installEventFilter(this);
    ls->addWidget(Button1, 0, Qt::AlignCenter);
    b->addWidget(LaySenha);

    LayEntrar = new QWidget(block);
    LayEntrar->setObjectName(QStringLiteral("LayEntrar"));
    LayEntrar->setFixedHeight(56);
    auto *le = new QHBoxLayout(LayEntrar);
    le->setContentsMargins(0, 0, 0, 0);
    // A copy of kLoginButton with its pressed colour set.
    zel::DrawnButton::Look entrar = kLoginButton;
    entrar.pressed = QColor(0x24, 0x49, 0x5a);
    btnEntrar = new zel::DrawnButton(QStringLiteral("ENTRAR"), entrar, LayEntrar);
    btnEntrar->setObjectName(QStringLiteral("btnEntrar"));
    btnEntrar->setFixedSize(148, 41);
    le->addWidget(btnEntrar, 0, Qt::AlignCenter);
    b->addWidget(LayEntrar);
    b->addStretch(1);
    page->addWidget(block, 0, Qt::AlignHCenter);
    page->addStretch(1);

    LayRodape = bar(tabLogin, QStringLiteral("LayRodape"));
    auto *rb = new QHBoxLayout(LayRodape);
    // FormCreate replaces this text with "Versão: " plus the version.
    lbVersao = new QLabel(QStringLiteral("Versão:"), LayRodape);
    lbVersao->setObjectName(QStringLiteral("lbVersao"));
    lbVersao->setAlignment(Qt::AlignCenter);
    lbVersao->setPalette(whiteText(lbVersao));
    addShadow(lbVersao);
    // As wide as its text: the shadow is drawn (blurred) over the label's whole area.
    rb->addWidget(lbVersao, 0, Qt::AlignCenter);
    page->addWidget(LayRodape);

    connect(btnSairLogin, &QToolButton::clicked, this, [this] { btnSairLoginClick(btnSairLogin); });
    // Both entry buttons run inside zel::Guarded and pass themselves as sender.
    connect(btnEntrar, &QPushButton::clicked, this, [this] { zel::Guarded([this] { btnEntrarClick(btnEntrar); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { zel::Guarded([this] { btnEntrarClick(Button1); }); });
}

// Menu entries appear in the order of the calls in buildHomePage, since each one is appended to
// ListBox1's layout, which must already exist. The closing stretch keeps them at the top.
QPushButton *TformPrincipal::addMenuItem(const QString &name, const QString &text, const QString &icon)
{
    auto *item = new QPushButton(zel::svgIcon(QStringLiteral(":/zel/%1.svg").arg(icon)), text, ListBox1);
    item->setObjectName(name);
    item->setFixedHeight(50);
    item->setIconSize(QSize(40, 36));
    // Clicking an entry leaves the focus where it was.
    item->setFocusPolicy(Qt::NoFocus);
    item->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 3px; border: none; border-bottom: 1px solid #d5dde2;"
        "  background: white; color: #1e3440; font-size: 14px; }"
        "QPushButton:pressed { background: #dce8ee; }"
        "QPushButton:disabled { color: #9aa7ae; }"));
    ListBox1->layout()->addWidget(item);
    return item;
}

void TformPrincipal::buildHomePage()
{
    tabPrincipal = new QWidget(TabControl1);
    tabPrincipal->setObjectName(QStringLiteral("tabPrincipal"));
    TabControl1->addWidget(tabPrincipal);
    auto *row = new QHBoxLayout(tabPrincipal);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The drawer is 250 pixels wide; opening or closing it only shows or hides it, so when open it
    // takes that width from the row.
    MultiView1 = new QWidget(tabPrincipal);
    MultiView1->setObjectName(QStringLiteral("MultiView1"));
    MultiView1->setFixedWidth(250);
    // A plain QWidget paints a style-sheet background only with this attribute.
    MultiView1->setAttribute(Qt::WA_StyledBackground, true);
    MultiView1->setStyleSheet(QStringLiteral("#MultiView1 { background: white; }"));
    auto *mv = new QVBoxLayout(MultiView1);
    mv->setContentsMargins(0, 0, 0, 0);
    ListBox1 = new QWidget(MultiView1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    auto *lb = new QVBoxLayout(ListBox1);
    lb->setContentsMargins(0, 0, 0, 0);
    lb->setSpacing(0);
    auto *caption = new QLabel(QStringLiteral("Lista de Opções"), ListBox1);
    caption->setObjectName(QStringLiteral("ListBoxGroupFooter1"));
    caption->setFixedHeight(32);
    caption->setStyleSheet(QStringLiteral("background: #e4ebef; color: #1e3440; padding-left: 8px; font-weight: bold;"));
    lb->addWidget(caption);
    lbiListaPedidos = addMenuItem(QStringLiteral("lbiListaPedidos"), QStringLiteral("Lista de Pedidos"), QStringLiteral("orders"));
    lbiListaAdt = addMenuItem(QStringLiteral("lbiListaAdt"), QStringLiteral("Lista Adiantamentos"), QStringLiteral("advances"));
    lbiListaHolerites = addMenuItem(QStringLiteral("lbiListaHolerites"), QStringLiteral("Lista de Holerites"), QStringLiteral("payslip"));
    lbiTrocarSenha = addMenuItem(QStringLiteral("lbiTrocarSenha"), QStringLiteral("Trocar Senha"), QStringLiteral("password"));
    lbiSincronizar = addMenuItem(QStringLiteral("lbiSincronizar"), QStringLiteral("Sincronizar"), QStringLiteral("sync"));
    lbiSair = addMenuItem(QStringLiteral("lbiSair"), QStringLiteral("Sair do Sistema"), QStringLiteral("cancel-dark"));
    
    lbiAtualizaSistema = addMenuItem(QStringLiteral("lbiAtualizaSistema"), QStringLiteral("Atualizar o Sistema"), QStringLiteral("bookmarks-dark"));
    lbiCarregaURL = addMenuItem(QStringLiteral("lbiCarregaURL"), QStringLiteral("CarregaURL"), QStringLiteral("bookmarks-dark"));
    lb->addStretch(1);
    mv->addWidget(ListBox1);
    // A click anywhere in the menu closes it, its caption and empty area included.
    for (QWidget *w : {static_cast<QWidget *>(MultiView1), ListBox1, static_cast<QWidget *>(caption)})
        w->installEventFilter(this);
    // The eventFilter checks this list: a mouse release on any of these widgets closes the drawer.
    m_menuArea = {MultiView1, ListBox1, caption};
    row->addWidget(MultiView1);

    auto *content = new QWidget(tabPrincipal);
    content->setObjectName(QStringLiteral("LayPrincipal"));
    row->addWidget(content, 1);
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *top = bar(content, QStringLiteral("LayTopoPrincipal"));
    auto *topBox = new QHBoxLayout(top);
    topBox->setContentsMargins(0, 0, 0, 0);
    MasterButton = zel::makeToolButton(QStringLiteral("MasterButton"), QStringLiteral("menu"), top);
    btnVoltar = zel::makeToolButton(QStringLiteral("btnVoltar"), QStringLiteral("back"), top);
    // Hidden. Like btnSair, its click asks the exit question.
    btnVoltar->setVisible(false);
    btnSair = zel::makeToolButton(QStringLiteral("btnSair"), QStringLiteral("exit"), top);
    topBox->addWidget(MasterButton);
    topBox->addWidget(btnVoltar);
    topBox->addStretch(1);
    topBox->addWidget(btnSair);
    page->addWidget(top);

    page->addStretch(1);
    auto *block = new QWidget(content);
    block->setFixedSize(335, 332);
    auto *b = new QVBoxLayout(block);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(0);
    auto *picture = image(block, QStringLiteral(":/zel/home.svg"), 335, 217);
    addShadow(picture);
    b->addWidget(picture);
    b->addWidget(image(block, QStringLiteral(":/zel/wordmark.svg"), 335, 72));
    auto *title = new QLabel(QStringLiteral("Zel - Tivoran"), block);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 16px;"));
    addShadow(title);
    b->addWidget(title);
    page->addWidget(block, 0, Qt::AlignHCenter);
    page->addStretch(1);

    auto *bottom = bar(content, QStringLiteral("LayRodapePrincipal"));
    auto *bb = new QVBoxLayout(bottom);
    bb->setContentsMargins(4, 2, 4, 2);
    bb->setSpacing(0);
    lbUltimaSinc = new QLabel(bottom);
    lbUltimaSinc->setObjectName(QStringLiteral("lbUltimaSinc"));
    lbUltimaSinc->setAlignment(Qt::AlignCenter);
    lbUltimaSinc->setVisible(false);
    addShadow(lbUltimaSinc);
    bb->addWidget(lbUltimaSinc);
    lbVersao1 = new QLabel(bottom);
    lbVersao1->setObjectName(QStringLiteral("lbVersao1"));
    lbVersao1->setAlignment(Qt::AlignCenter);
    addShadow(lbVersao1);
    bb->addWidget(lbVersao1);
    page->addWidget(bottom);

    // Busy strip of spinner and text, 82 high; buildOtherPages hides it.
    AniIndicator1 = bar(content, QStringLiteral("AniIndicator1"), 82);
    auto *ab = new QHBoxLayout(AniIndicator1);
    AniSpinner = new TAniIndicator(AniIndicator1);
    AniSpinner->setObjectName(QStringLiteral("AniSpinner"));
    AniSpinner->setFixedSize(56, 56);
    Label9 = new QLabel(QStringLiteral("Sincronizando Aguarde ... "), AniIndicator1);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setStyleSheet(QStringLiteral("font-weight: bold;"));
    ab->addStretch(1);
    ab->addWidget(AniSpinner);
    ab->addWidget(Label9);
    ab->addStretch(1);
    page->addWidget(AniIndicator1);

    // Each entry first closes the drawer, then runs its handler in zel::Guarded with the entry as
    // sender, so the drawer is shut even if the handler fails.
    auto clicked = [this](QPushButton *item, void (TformPrincipal::*handler)(QObject *)) {
        connect(item, &QPushButton::clicked, this, [this, item, handler] {
            ListBox1Click();
            zel::Guarded([this, item, handler] { (this->*handler)(item); });
        });
    };
    clicked(lbiListaPedidos, &TformPrincipal::lbiListaPedidosClick);
    clicked(lbiListaAdt, &TformPrincipal::lbiListaAdtClick);
    clicked(lbiListaHolerites, &TformPrincipal::lbiListaHoleritesClick);
    clicked(lbiTrocarSenha, &TformPrincipal::lbiTrocarSenhaClick);
    clicked(lbiSincronizar, &TformPrincipal::lbiSincronizarClick);
    clicked(lbiSair, &TformPrincipal::btnSairClick);
    clicked(lbiAtualizaSistema, &TformPrincipal::lbiAtualizaSistemaClick);
    clicked(lbiCarregaURL, &TformPrincipal::lbiCarregaURLClick);
    // The same button opens and closes the drawer, depending on drawerOpen().
    connect(MasterButton, &QToolButton::clicked, this, [this] { drawerOpen() ? closeDrawer() : openDrawer(); });
    connect(btnSair, &QToolButton::clicked, this, [this] { btnSairClick(btnSair); });
    connect(btnVoltar, &QToolButton::clicked, this, [this] { btnSairClick(btnVoltar); });
}

// TabItem1 holds LayoutContainer, where AbreTela places the hosted screen's MainLayout1. TabItem2
// is the web page, with a back bar and the m_browserBox that queueWebPanes fills the first time
// the page comes to the front.
void TformPrincipal::buildContainerPages()
{
    TabItem1 = new QWidget(TabControl1);
    TabItem1->setObjectName(QStringLiteral("TabItem1"));
    TabControl1->addWidget(TabItem1);
    auto *c = new QVBoxLayout(TabItem1);
    c->setContentsMargins(0, 0, 0, 0);
    LayoutContainer = new QWidget(TabItem1);
    LayoutContainer->setObjectName(QStringLiteral("LayoutContainer"));
    auto *lc = new QVBoxLayout(LayoutContainer);
    lc->setContentsMargins(0, 0, 0, 0);
    c->addWidget(LayoutContainer);

    TabItem2 = new QWidget(TabControl1);
    TabItem2->setObjectName(QStringLiteral("TabItem2"));
    TabControl1->addWidget(TabItem2);
    auto *u = new QVBoxLayout(TabItem2);
    u->setContentsMargins(0, 0, 0, 0);
    u->setSpacing(0);
    // A desktop has no hardware back key: the page's own back button does what the
    // key does here.
    auto *top = bar(TabItem2, QStringLiteral("LayTopoURL"));
    auto *topBox = new QHBoxLayout(top);
    topBox->setContentsMargins(0, 0, 0, 0);
    btnVoltarURL = zel::makeToolButton(QStringLiteral("btnVoltarURL"), QStringLiteral("back"), top);
    btnVoltarURL->setToolTip(QStringLiteral("Voltar"));
    topBox->addWidget(btnVoltarURL);
    topBox->addStretch(1);
    u->addWidget(top);
    // Does the same as the back key. Nothing happens when no screen is hosted or the hosted screen
    // has no btnVoltar.
    connect(btnVoltarURL, &QToolButton::clicked, this, [this] { runHostedHandler("btnVoltar", "btnVoltarClick"); });
    m_browserBox = new QWidget(TabItem2);
    m_browserBox->setObjectName(QStringLiteral("LayBrowsers"));
    auto *bb = new QVBoxLayout(m_browserBox);
    bb->setContentsMargins(0, 0, 0, 0);
    bb->setSpacing(0);
    u->addWidget(m_browserBox);
    u->addStretch(1);
}

// isVisibleTo reports the drawer's own state even while the home page is hidden, where isVisible
// would be false.
bool TformPrincipal::drawerOpen() const { return MultiView1->isVisibleTo(tabPrincipal); }
void TformPrincipal::openDrawer() { MultiView1->setVisible(true); }
void TformPrincipal::closeDrawer() { MultiView1->setVisible(false); }
void TformPrincipal::ListBox1Click() { closeDrawer(); }

// Runs on every change of the front page, so the home footer always repeats the login footer's
// version.
void TformPrincipal::TabControl1Change()
{
    buildOtherPages();
    lbVersao1->setText(lbVersao->text());
    // The web-page panes are built the first time their page comes to the front.
    if (TabControl1->currentWidget() == TabItem2)
        queueWebPanes();
    // Another page in front closes the viewer: its file is let go.
    if (m_pdfViewer && TabControl1->currentWidget() != FormVisualizaPDF && !m_pdfViewer->Arquivo().isEmpty()) {
        // Clearing m_pageUnderPDF lets the next viewer opening record a new page.
        m_pdfViewer->Fecha();
        m_pageUnderPDF = nullptr;
    }
}

// ---------------------------------------------------------------- login

void TformPrincipal::focusCurrentPage()
{
    // Hiding the focused control would pass the focus on, possibly into a search field
    // or a web pane that keeps the back key: each page names its control, and the
    // window keeps the focus on the others.
    QWidget *page = TabControl1->currentWidget();
    // The window itself is the default, so no field or pane gets the focus by chance.
    QWidget *target = this;
    // The password area is hidden in the CADASTRAR state, and then the window keeps the focus.
    if (page == tabLogin && LaySenha->isVisibleTo(tabLogin))
        target = EdSenha;
    else if (page == TabItem1 && fActiveForm && fActiveForm->initialFocus())
        target = fActiveForm->initialFocus();
    target->setFocus(Qt::OtherFocusReason);
}

// Decides the login page's state from the users table: any row gives ENTRAR, the user's label and
// the password field, and no row gives CADASTRAR alone.
void TformPrincipal::CarregaUsuario()
{
    TUsuarios *u = DM ? DM->Usuarios.get() : nullptr;
    bool hasRow = false;
    if (u && u->Active()) {
        // A failed refresh counts as no user, so the page falls back to registration.
        try {
            u->Refresh();
            hasRow = u->RecordCount() > 0;
        } catch (const std::exception &) {
            hasRow = false;
        }
    }
    // Also reached with no DM or an inactive table.
    if (!hasRow) {
        btnEntrar->setText(QStringLiteral("CADASTRAR"));
        LaySenha->setVisible(false);
        return;
    }
    btnEntrar->setText(QStringLiteral("ENTRAR"));
    // The label shows matricula and usuario joined by a dash, e.g. 123 and abc give "123-abc".
    lbUsuario->setText(u->FieldByName(QStringLiteral("matricula")).toString() + QStringLiteral("-")
                       + u->FieldByName(QStringLiteral("usuario")).toString());
    lbUsuario->setVisible(true);
    // The password stays in memory and is compared in EdSenhaExit.
    FvSenha = u->FieldByName(QStringLiteral("senha")).toString();
    LayEntrar->setVisible(true);
    LaySenha->setVisible(true);
    DM->setvCPF(u->FieldByName(QStringLiteral("CPF")).toString());
    if (TabControl1->currentWidget() == tabLogin)
        focusCurrentPage();   // typing goes straight into the password field
}

// Does something only when there is no user row: it opens the registration screen, without refresh
// or FormShow.
void TformPrincipal::btnEntrarClick(QObject *)
{
    TUsuarios *u = DM ? DM->Usuarios.get() : nullptr;
    // With a user row, the check in EdSenhaExit does the work instead.
    if (u && u->RecordCount() > 0)
        return; // the login is made by the password check when the field loses the focus
    openScreen(zel::screens::registration(), false, false);
}

// Both texts go through UpperAZ before they are compared. A match triggers actPrincipal, which
// shows the home page; an empty or wrong entry gives the same message.
void TformPrincipal::EdSenhaExit(QObject *)
{
    buildOtherPages();
    const QString typed = EdSenha->text();
    if (typed.isEmpty()) {
        zel::ShowMessage(kBadPassword);
        return;
    }
    // For example, an entry of "abc" with a stored "ABC" passes only if UpperAZ maps both to the
    // same text.
    if (zel::UpperAZ(typed) == zel::UpperAZ(FvSenha))
        actPrincipal->trigger();
    else
        zel::ShowMessage(kBadPassword);
}

// Serves the menu area and the password field; every other event goes on to QWidget's own filter.
bool TformPrincipal::eventFilter(QObject *watched, QEvent *event)
{
    // Returns false, so the widget still gets the release after the drawer closes.
    if (event->type() == QEvent::MouseButtonRelease && m_menuArea.contains(watched)) {
        ListBox1Click();
        return false;
    }
    if (watched == EdSenha) {
        if (event->type() == QEvent::FocusOut) {
            // The check is queued, to run after the focus change has finished.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            // Losing the window's activation (a message box, another window) is no exit,
            // and neither is the login page going away (the field is hidden with it).
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                QMetaObject::invokeMethod(this, [this] {
                    // The page is read again when the queued call runs, so a focus loss caused by
                    // leaving the login page runs no check.
                    if (TabControl1->currentWidget() == tabLogin)
                        zel::Guarded([this] { EdSenhaExit(EdSenha); });
                }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Return is consumed and the focus moves on as with Tab; the field's focus loss
                // then runs the password check.
                focusNextPrevChild(true);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- hosting

void TformPrincipal::AbreTela(const QMetaObject *kind)
{
    // The hosted screen is rebuilt only when the requested class name differs from the current
    // screen's. For the same class the screen is reused as it stands.
    CarregaURL();
    try {
        // Classes are compared by className text, not by metaObject pointer.
        if (!fActiveForm || QLatin1String(fActiveForm->metaObject()->className()) != QLatin1String(kind->className())) {
            auto *lc = LayoutContainer->layout();
            const auto children = LayoutContainer->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
            // Each direct child of the container is taken out of its layout, unparented and
            // hidden, last child first.
            for (int i = children.size() - 1; i >= 0; --i) {
                lc->removeWidget(children[i]);
                children[i]->setParent(nullptr);
                children[i]->hide();
            }
            // The screen must be gone before the new one is made, so fActiveForm always names the
            // screen whose layout is in the container.
            delete fActiveForm.data();
            fActiveForm = nullptr;
            // Needs the Q_INVOKABLE constructor and gives null when none matches; both null and a
            // non-TFormPadrao object end in the throw.
            QObject *created = kind->newInstance();
            auto *screen = qobject_cast<TFormPadrao *>(created);
            if (!screen) {
                delete created;
                throw zel::Error(QStringLiteral("cannot create %1").arg(QLatin1String(kind->className())));
            }
            fActiveForm = screen;
            // FindComponent finds MainLayout1 by name; it is then reparented into the container.
            auto *main = qobject_cast<QWidget *>(screen->FindComponent(QStringLiteral("MainLayout1")));
            if (!main)
                throw zel::Error(QStringLiteral("MainLayout1 not found"));
            main->setParent(LayoutContainer);
            lc->addWidget(main);
            main->show();
        }
    } catch (const std::exception &) {
        // Any std::exception while hosting returns to the home page with a generic message.
        actPrincipal->trigger();
        zel::ShowMessage(QStringLiteral("Ocorreu um erro !!!"));
    }
    // Runs on success and on failure, so the menu is always shut after a screen opens.
    closeDrawer();
}

void TformPrincipal::runHostedHandler(const char *component, const char *handler)
{
    // The component name guards the call: the handler runs only if the hosted screen has that
    // component.
    if (!fActiveForm || !fActiveForm->FindComponent(QString::fromLatin1(component)))
        return;
    QPointer<TFormPadrao> screen = fActiveForm;
    zel::Guarded([&] {
        // Called by name, synchronously, with the window as sender; the call runs inside
        // zel::Guarded.
        QMetaObject::invokeMethod(screen.data(), handler, Qt::DirectConnection, Q_ARG(QObject *, this));
    });
}

// Steps run in order: build the pages, host the screen, bring TabItem1 to the front, then
// optionally call btnAtualizarClick and FormShow by name.
void TformPrincipal::openScreen(const QMetaObject *kind, bool refresh, bool show)
{
    buildOtherPages();
    if (!kind)
        return;
    AbreTela(kind);
    // actTab builds the pages, shows TabItem1 and gives the focus to the screen's initialFocus().
    actTab->trigger();
    if (!fActiveForm)
        return; // hosting failed: nothing to refresh
    // Skipped for a screen without btnAtualizar, because of the check in runHostedHandler.
    if (refresh)
        runHostedHandler("btnAtualizar", "btnAtualizarClick");
    // FormShow is invoked by name on the hosted screen.
    if (show)
        QMetaObject::invokeMethod(fActiveForm.data(), "FormShow", Qt::DirectConnection);
}

// ---------------------------------------------------------------- PDF viewer

namespace {

zel::Module &pdfViewerModule()
{
    // Made on first use and kept for the whole run; setPdfViewerModule gives it another file.
    static zel::Module module("zel_pdf.so", ZEL_PDF_VIEWER_FACTORY_IID, "the PDF viewer's module");
    return module;
}

} // namespace

namespace zel {
// Passes the file name to the module's setFile.
void setPdfViewerModule(const QString &file) { pdfViewerModule().setFile(file); }
} // namespace zel

// Builds the viewer once; false when the module gives no factory, and MostraPDF then reports
// failure.
bool TformPrincipal::buildPdfViewer()
{
    if (m_pdfViewer)
        return true;
    // root() is cast to the factory interface, so any other root object also counts as no viewer.
    auto *factory = qobject_cast<PdfViewerFactory *>(pdfViewerModule().root());
    if (!factory)
        return false;
    // The viewer's own close action calls FechaPDF.
    m_pdfViewer = factory->createViewer(TabControl1, [this] { FechaPDF(); });
    FormVisualizaPDF = m_pdfViewer->page();
    TabControl1->addWidget(FormVisualizaPDF);
    return true;
}

// Returns false when the viewer cannot be built or Abre rejects the file; otherwise the viewer
// page comes to the front with the focus on its pages.
bool TformPrincipal::MostraPDF(const QString &file)
{
    if (!buildPdfViewer() || !m_pdfViewer->Abre(file))
        return false;
    // Recorded only when the viewer is not already in front, so opening a second file keeps the
    // first page to go back to.
    if (!pdfAberto())
        m_pageUnderPDF = TabControl1->currentWidget();
    TabControl1->setCurrentWidget(FormVisualizaPDF);
    m_pdfViewer->focusPages();
    return true;
}

// Does nothing unless the viewer page is in front.
void TformPrincipal::FechaPDF()
{
    if (!pdfAberto())
        return;
    m_pdfViewer->Fecha();
    // Goes back to the page recorded in MostraPDF, or to the home page when that page is gone or
    // none was recorded.
    TabControl1->setCurrentWidget(m_pageUnderPDF ? m_pageUnderPDF.data() : tabPrincipal);
    m_pageUnderPDF = nullptr;
    setFocus(Qt::OtherFocusReason);
}

// True when the viewer page is in front, whether or not a file is loaded.
bool TformPrincipal::pdfAberto() const { return FormVisualizaPDF && TabControl1->currentWidget() == FormVisualizaPDF; }

// ---------------------------------------------------------------- menu

void TformPrincipal::lbiListaPedidosClick(QObject *) { openScreen(zel::screens::orders(), true, false); }
// List screens open with a refresh, and password change opens with FormShow, as
// lbiTrocarSenhaClick below shows.
void TformPrincipal::lbiListaAdtClick(QObject *) { openScreen(zel::screens::advances(), true, false); }
void TformPrincipal::lbiListaHoleritesClick(QObject *) { openScreen(zel::screens::payslips(), true, false); }
void TformPrincipal::lbiTrocarSenhaClick(QObject *) { openScreen(zel::screens::changePassword(), false, true); }

// ---------------------------------------------------------------- keys and exit

void TformPrincipal::keyPressEvent(QKeyEvent *event)
{
    // Handles the window's own keys, the ones no focused child consumed.
    switch (event->key()) {
    case Qt::Key_Back:       // the hardware back key (137)
    case Qt::Key_Backspace:  // 8
        event->accept();
        // When the viewer is in front, the back key closes the viewer and goes no further.
        if (pdfAberto()) {
            // The key closes the viewer, and only that: its way up does nothing more.
            m_backReleaseTaken = event->key() == Qt::Key_Back;
            FechaPDF();
            return;
        }
        // Otherwise the key goes to the hosted screen's btnVoltarClick, when it has one.
        runHostedHandler("btnVoltar", "btnVoltarClick");
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:      // 13 becomes 9: the focus moves on as with Tab
        event->accept();
        // Return and Enter move the focus as Tab does.
        focusNextPrevChild(true);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TformPrincipal::keyReleaseEvent(QKeyEvent *event)
{
    // Repeats from a held key are ignored.
    if (event->key() == Qt::Key_Back && !event->isAutoRepeat()) {
        event->accept();
        // std::exchange reads and clears the flag in one step, so it swallows only the release of
        // the press that closed the viewer. Without it, that release would find the viewer closed
        // and go to the hosted screen.
        if (std::exchange(m_backReleaseTaken, false))
            return;
        if (pdfAberto()) {
            FechaPDF();
            return;
        }
        runHostedHandler("btnVoltar", "btnVoltarClick");
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// Ends the application only on a Yes answer; any other answer leaves the window open.
void TformPrincipal::btnSairLoginClick(QObject *)
{
    // The question is asked through zel::AskYesNo and the answer comes back in the callback.
    zel::AskYesNo(kExitQuestion, [](int answer) {
        if (answer == zel::mrYes)
            zel::Terminate();
    });
}

// btnSair, btnVoltar and the lbiSair entry all ask the same exit question.
void TformPrincipal::btnSairClick(QObject *sender) { btnSairLoginClick(sender); }

// Work is done only on the first show; later shows only run QWidget's own handler.
void TformPrincipal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer builds the other pages 250 ms after the first show even if no paint has come by
    // then.
    if (!m_shown) {
        m_shown = true;
        CarregaURL(); // FormShow
        // A window shown but never painted (on a desktop not in view, say) builds
        // its other pages all the same.
        QTimer::singleShot(250, this, [this] { buildOtherPages(); });
    }
}
