#pragma once
// The salary advances screen: the advances of ADT_SALARIO under a heading per due
// month, latest due date first; the button of an entry shows the advance on a card
// that fades in over a dimmed background, and a tap on either closes it.
#include "shell/FormPadrao.h"
#include "shell/ListViewZel.h"
#include "store/Database.h"

#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

class QGraphicsOpacityEffect;

class TFormListaAdiantamentos : public TFormPadrao {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFormListaAdiantamentos(QWidget *parent = nullptr);
    ~TFormListaAdiantamentos() override;
    QWidget *initialFocus() const override;

    QToolButton *btnAtualizar = nullptr;
    QStackedWidget *TabControl1 = nullptr;
    QWidget *tbListaAdt = nullptr;
    TListViewZel *lvListaAdt = nullptr;

    // The card and the dimmed background behind it; both float over MainLayout1.
    QFrame *rctFundoAdt = nullptr;
    QFrame *rctAdt = nullptr;
    QLabel *lbDtLanc = nullptr;
    QLabel *lbFilial = nullptr;
    QLabel *lbDtVenc = nullptr;
    QLabel *lbHistorico1 = nullptr;
    QLabel *lbHistorico = nullptr;
    QLabel *lbHistorico2 = nullptr;
    QLabel *lbNumVale = nullptr;
    QLabel *lbValor = nullptr;
    QTimer *Timer1 = nullptr;

    // Opacity of the background and of the card (0 to 1).
    qreal fundoOpacity() const;
    qreal cardOpacity() const;

public Q_SLOTS:
    void btnVoltarClick(QObject *sender) override;
    // Starts the deferred reload of the list and returns at once.
    void btnAtualizarClick(QObject *sender);
    // Shows the card of the entry at this position.
    void lvListaAdtButtonClick(int index);
    void rctFundoAdtClick(QObject *sender);
    void Timer1Timer();

Q_SIGNALS:
    // Emitted when a reload of the list has run (whatever its outcome).
    void listLoaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void buildCard();
    void placeCard();
    void layoutCardLabels();
    void CarregaAdiantamentos();
    // The list's entries from the rows of the advances query; expected is about how
    // many there will be.
    static QVector<TListItemZel> readList(zel::Cursor &rows, qsizetype expected);

    QGraphicsOpacityEffect *m_fundoEffect = nullptr;
    QGraphicsOpacityEffect *m_cardEffect = nullptr;
};
