#pragma once
// The payslip screen: the month list (one entry per payslip date, under a heading per
// year), the events page of the picked month with its totals and the kind selector,
// and the commands that reach the server: the PDF of a payslip and its signing.
//
// The list loaders run deferred: starting one queues its body to the user-interface
// thread's event loop, so it runs after the starting handler has returned; bodies run
// one after another in the order they were started, never inside one another.
#include "routines/RotinasGerais.h"
#include "shell/FormPadrao.h"
#include "shell/ListViewZel.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <memory>
#include <optional>

class TFormHolerite : public TFormPadrao {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFormHolerite(QWidget *parent = nullptr);
    ~TFormHolerite() override;
    QWidget *initialFocus() const override;

    // Texts shown by the screen.
    static const QString kAssinado;     // "Assinado"
    static const QString kNaoAssinado;  // "Não Ass."
    static const QString kTodos;        // "TODOS "
    // Name of a kind of calculation (13 characters); the bare code outside the table.
    static QString NomeTipoProces(qint64 code);
    // Month name by number 1 to 12; empty otherwise.
    static QString NomeMes(int month);

    int vTipoProces() const { return FvTipoProces; }
    void setvTipoProces(int value) { FvTipoProces = value; }
    QString vCPF() const { return FvCPF; }
    void setvCPF(const QString &value) { FvCPF = value; }
    QString vData() const { return FvData; }
    void setvData(const QString &value) { FvData = value; }

    std::unique_ptr<TRotinasGerais> RotGer;

    QToolButton *btnAtualizar = nullptr;
    QStackedWidget *TabControl1 = nullptr;
    QWidget *tbMesAno = nullptr;
    QWidget *tbEventos = nullptr;
    QAction *actTabMesAno = nullptr;
    QAction *actTabEventos = nullptr;
    TListViewZel *lvListaMesAno = nullptr;
    QFrame *rctTipoCalculo = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *cbxTipoCalculo = nullptr;
    TListViewZel *lvEventos = nullptr;
    QWidget *LayTotais = nullptr;
    QLabel *lbVenc = nullptr;
    QLabel *lbDesc = nullptr;
    QLabel *lbLiquid = nullptr;
    QPushButton *btnGerarHolerite = nullptr;
    QToolButton *btnExcluir = nullptr;
    QPushButton *btnAssHolerite = nullptr;
    QTimer *Timer1 = nullptr;

    // Loader bodies started and not yet run.
    int pendingLoads() const { return int(m_pending.size()); }

Q_SIGNALS:
    // Emitted when every loader body waiting to run has run.
    void loadersDone();

public Q_SLOTS:
    void btnVoltarClick(QObject *sender) override;
    void btnAtualizarClick(QObject *sender);
    void btnExcluirClick(QObject *sender);
    void btnGerarHoleriteClick(QObject *sender);
    void btnAssHoleriteClick(QObject *sender);
    void lvListaMesAnoItemClick(QObject *sender);
    void lvListaMesAnoDeleteItem(QObject *sender);
    void cbxTipoCalculoChange(QObject *sender);
    void cbxTipoCalculoClosePopup(QObject *sender);
    void cbxTipoCalculoExit(QObject *sender);
    void TabControl1Change();
    void Timer1Timer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Loader = void (TFormHolerite::*)();

    void buildLayout();
    void FormCreate();
    void CarregaMesAno();
    void CarregaEventos();
    // The event entries of that date (and of the kind vTipoProces); raises on failure.
    QVector<TListItemZel> lerEventos(const QString &data) const;
    void CarregaTotais();
    void CarregaTipoProces();
    void ExcluirHolerite();

    // Starts a loader: its body runs later on the user-interface thread.
    void startLoader(Loader body);
    void runPendingLoaders();

    // The selected month entry, or nullptr.
    const TListItemZel *mesSelecionado() const;
    // The kind selector's handler, run once per choice whichever event reports it.
    void tipoCalculoEscolhido();
    // Employee number of the payslip of that date and company: the selected event
    // entry's when it belongs to that date, else the payslip's own lines.
    std::optional<QString> numeroEmpregado(const QString &data, const QString &codiEmp) const;

    int FvTipoProces = 0;
    QString FvCPF;
    QString FvData;

    std::deque<Loader> m_pending;
    bool m_running = false;
    // Date whose events lvEventos shows; empty when it shows none.
    QString m_eventsDate;
    // Selector state last handled (index and text); none after the selector was refilled.
    std::optional<QPair<int, QString>> m_handledChoice;
    // What the events list and the totals last loaded without error: a reload of the
    // same is left out (its final step still runs).
    struct Loaded {
        QString date;
        int tipoProces = 0;
        QPair<qint64, qint64> version;
        QChar decimal, thousands;
        bool operator==(const Loaded &) const = default;
    };
    Loaded loadedNow(const QString &date);
    std::optional<Loaded> m_eventsLoaded;
    std::optional<Loaded> m_totalsLoaded;
};
