#pragma once
// The orders screen: the orders of PEDIDOS, highest order number first, with a month
// heading wherever the order month changes; picking an order shows its items from
// ITEM_PEDIDOS on a second page.
#include "shell/FormPadrao.h"
#include "shell/ListViewZel.h"
#include "store/Database.h"

#include <QAction>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

class TformListaPedidos : public TFormPadrao {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TformListaPedidos(QWidget *parent = nullptr);
    QWidget *initialFocus() const override;

    QLabel *Label1 = nullptr;
    QToolButton *btnAtualizar = nullptr;
    QStackedWidget *TabControl1 = nullptr;
    QWidget *tbPedidos = nullptr;
    QWidget *tbitemPedidos = nullptr;
    QAction *actPedidos = nullptr;
    QAction *actItemPedidos = nullptr;
    TListViewZel *lvListaPedidos = nullptr;
    TListViewZel *lvItensPedido = nullptr;

public Q_SLOTS:
    void btnVoltarClick(QObject *sender) override;
    // Starts the deferred reload of the order list and returns at once.
    void btnAtualizarClick(QObject *sender);
    // Loads the items of the order at this position and brings the item page.
    void lvListaPedidosItemClick(int index);

Q_SIGNALS:
    // Emitted when a reload of the order list has run (whatever its outcome).
    void listLoaded();

private:
    void FormCreate();
    void CarregaPedidos();
    // The order list's entries from the rows of the orders query, written over the
    // entries of spare (a list shown before) to reuse their storage; expected is about
    // how many there will be.
    static QVector<TListItemZel> readOrders(zel::Cursor &rows, QVector<TListItemZel> spare, qsizetype expected);
    void CarregaItensPedido(const QString &vNumPed);

    // The entries the order list showed before its last reload.
    QVector<TListItemZel> m_replacedOrders;
};
