/*
 * Builds the orders screen as two stacked pages: a list of orders with a month heading wherever
 * the month changes, and a list of the items of one order. A refresh click queues CarregaPedidos,
 * which reads the orders query through zel::RebuildList and readOrders and emits listLoaded
 * however it ends. A click on an order entry passes the order number kept in its TagString to
 * CarregaItensPedido, then triggers actItemPedidos to bring the items page forward. Back returns
 * from the items page to the orders page, and from the orders page to the main screen.
 * m_replacedOrders carries the entries shown before a reload into the next read so their storage
 * is reused.
 */
#include "screens/FormListaPedidos.h"

#include "routines/FormatSettings.h"
#include "routines/Seams.h"
#include "screens/ListScreenSupport.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

TformListaPedidos::TformListaPedidos(QWidget *parent)
    : TFormPadrao(parent)
{
    // Title in the middle of the top bar, refresh at its right.
    while (Layout1Box->count() > 1)
        delete Layout1Box->takeAt(1);
    Label1 = new QLabel(QStringLiteral("Lista de Pedidos"), Layout1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: bold;"));
    Layout1Box->addWidget(Label1, 1);
    btnAtualizar = zel::MakeRefreshButton(Layout1);
    Layout1Box->addWidget(btnAtualizar);

    TabControl1 = new QStackedWidget(MainLayout1);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    tbPedidos = new QWidget(TabControl1);
    tbPedidos->setObjectName(QStringLiteral("tbPedidos"));
    lvListaPedidos = zel::MakeListPage(tbPedidos, QStringLiteral("lvListaPedidos"));
    // The orders page shows one line per entry with no button; the month headings and the order
    // lines are told apart only by the Heading flag.
    lvListaPedidos->setDetailMode(TListViewZel::DetailNone);
    lvListaPedidos->setButtonVisible(false);
    lvListaPedidos->setAccessoryVisible(true);
    tbitemPedidos = new QWidget(TabControl1);
    tbitemPedidos->setObjectName(QStringLiteral("tbitemPedidos"));
    lvItensPedido = zel::MakeListPage(tbitemPedidos, QStringLiteral("lvItensPedido"));
    lvItensPedido->setDetailMode(TListViewZel::DetailBelow);
    lvItensPedido->setButtonVisible(true);
    lvItensPedido->setButtonClickable(false); // the product code is shown, not a command
    TabControl1->addWidget(tbPedidos);
    TabControl1->addWidget(tbitemPedidos);
    Content->addWidget(TabControl1, 1);

    // Each action brings its page forward and then moves the focus to the list of that page, which
    // initialFocus picks from the page now current.
    auto makeAction = [this](const QString &name, QWidget *page) {
        auto *action = new QAction(this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, page] {
            TabControl1->setCurrentWidget(page);
            focusInitial();
        });
        return action;
    };
    actPedidos = makeAction(QStringLiteral("actPedidos"), tbPedidos);
    actItemPedidos = makeAction(QStringLiteral("actItemPedidos"), tbitemPedidos);

    // The list click goes through zel::Guarded, so an exception thrown while loading an order's
    // items is handled there instead of leaving the signal.
    connect(btnAtualizar, &QToolButton::clicked, this, [this] { btnAtualizarClick(this); });
    connect(lvListaPedidos, &TListViewZel::itemClick, this, [this](int index) {
        zel::Guarded([this, index] { lvListaPedidosItemClick(index); });
    });

    FormCreate();
}

QWidget *TformListaPedidos::initialFocus() const
{
    return (TabControl1->currentWidget() == tbitemPedidos ? lvItensPedido : lvListaPedidos)->listView();
}

void TformListaPedidos::FormCreate()
{
    TabControl1->setCurrentWidget(tbPedidos);
}

void TformListaPedidos::btnVoltarClick(QObject *sender)
{
    TFormPadrao::btnVoltarClick(sender);
    // On the items page, Back only returns to the order list; the main screen is reached only from
    // the order list.
    if (TabControl1->currentWidget() == tbitemPedidos)
        actPedidos->trigger();
    else if (formPrincipal)
        formPrincipal->actPrincipal->trigger();
}

void TformListaPedidos::btnAtualizarClick(QObject *)
{
    // The decimal separator is set to a comma before the reload is queued, so the amounts are
    // formatted with it.
    zel::SetDecimalSeparator(QLatin1Char(','));
    QPointer<TformListaPedidos> self(this);
    // The reload runs later from the event loop; the QPointer and the MainLayout1 check drop it if
    // the screen was destroyed or its layout is gone by then.
    zel::RunDeferred(this, [self] {
        if (self && self->MainLayout1)
            self->CarregaPedidos();
    });
}

void TformListaPedidos::CarregaPedidos()
{
    // listLoaded is emitted on both paths, before the exception goes on when the rebuild throws,
    // so a waiter is released either way.
    try {
        zel::RebuildList(lvListaPedidos, [this] {
            QString sql;
            sql += QStringLiteral("select p.* ");
            sql += QStringLiteral("  from pedidos p ");
            sql += QStringLiteral(" order by numped desc ");
            // On failure the list keeps its entries.
            QVector<TListItemZel> items;
            if (zel::ReadLocalQuery(sql, {}, QStringLiteral("Erro ao Abrir Pedidos !!! "), [&](zel::Cursor &rows) {
                    // The previously replaced entries are handed over as spare storage and
                    // m_replacedOrders is left empty; SetItems is then given its address to
                    // receive the entries it replaces.
                    items = readOrders(rows, std::exchange(m_replacedOrders, {}), lvListaPedidos->Count());
                }))
                lvListaPedidos->SetItems(std::move(items), &m_replacedOrders);
        });
    } catch (...) {
        emit listLoaded();
        throw;
    }
    emit listLoaded();
}

QVector<TListItemZel> TformListaPedidos::readOrders(zel::Cursor &rows, QVector<TListItemZel> spare, qsizetype expected)
{
    const int cData = rows.column(QStringLiteral("data"));
    const int cNumPed = rows.column(QStringLiteral("numped"));
    const int cCodFilial = rows.column(QStringLiteral("codfilial"));
    const int cTotal = rows.column(QStringLiteral("total"));
    const zel::FormatSettings settings = zel::formatSettings();
    const zel::NumberFormat amount(QStringLiteral("###,##0.00"));
    const QString separator = QStringLiteral(" - ");
    const QString amountLabel = QStringLiteral(" - R$: ");
    // The spare vector is written over from position 0 by count; the resize at the end drops any
    // spare entries past the last one written.
    QVector<TListItemZel> items = std::move(spare);
    items.reserve(expected);
    qsizetype count = 0;
    zel::NumberFormat::Text text;
    QString heading;
    // Julian days of the month of the last heading, [first, last]; empty at the start.
    qint64 monthFirst = 1, monthLast = 0;
    for (bool first = true; rows.next(); first = false) {
        // The month text is the same for every day of a month.
        const QDate date = rows.date(cData);
        const qint64 day = date.isValid() ? date.toJulianDay() : 0;
        // A date inside [monthFirst, monthLast] is in the month of the last heading, so the month
        // text is not built again. For a 30-day month, monthLast = monthFirst + 29. A row with an
        // invalid date always rebuilds the text.
        if (first || !date.isValid() || day < monthFirst || day > monthLast) {
            const QString month = zel::MonthYearText(date, settings);
            // Rows come in order-number order, not date order, so a month that comes back after
            // another month gets a new heading of its own.
            if (first || month != heading) {
                heading = month;
                TListItemZel &item = TListItemZel::reuse(items, count++);
                const QString title = QStringLiteral("Mês/Ano: ") + heading;
                TListItemZel::setText(item.Text, title.constData(), title.size());
                // Headings have an empty TagString; the click handler also rejects them by their
                // Heading flag.
                item.TagString = QString();
                item.Heading = true;
            }
            if (date.isValid()) {
                const QDate start(date.year(), date.month(), 1);
                monthFirst = start.toJulianDay();
                monthLast = monthFirst + start.daysInMonth() - 1;
            } else {
                // After an invalid date the range is set empty again, so the next row builds its
                // month text again.
                monthFirst = 1;
                monthLast = 0;
            }
        }
        // The entry's text is put together in a buffer and made a string once.
        text.clear();
        zel::AppendFieldText(text, rows, cCodFilial);
        text.append(separator.constData(), separator.size());
        // The order number's start and length in the buffer are recorded so the same characters
        // can become the entry's TagString without being read twice.
        const qsizetype numPedStart = text.size();
        zel::AppendFieldText(text, rows, cNumPed);
        const qsizetype numPedSize = text.size() - numPedStart;
        text.append(amountLabel.constData(), amountLabel.size());
        amount.appendTo(text, zel::FieldNumber(rows, cTotal), settings);
        TListItemZel &item = TListItemZel::reuse(items, count++);
        TListItemZel::setText(item.Text, text.constData(), text.size());
        // TagString keeps only the order number text, which CarregaItensPedido then uses as the
        // :vNumPed parameter.
        TListItemZel::setText(item.TagString, text.constData() + numPedStart, numPedSize);
    }
    items.resize(count);
    return items;
}

void TformListaPedidos::lvListaPedidosItemClick(int index)
{
    // Positions out of range and month headings open nothing.
    if (index < 0 || index >= lvListaPedidos->Count() || lvListaPedidos->Item(index).Heading)
        return;
    lvItensPedido->searchBox()->clear();   // an order's items open unfiltered
    CarregaItensPedido(lvListaPedidos->Item(index).TagString);
    actItemPedidos->trigger();
}

void TformListaPedidos::CarregaItensPedido(const QString &vNumPed)
{
    // vNumPed is captured by reference; that holds because RebuildList calls the fill function
    // before it returns.
    zel::RebuildList(lvItensPedido, [this, &vNumPed] {
        QString sql;
        sql += QStringLiteral("select i.* ");
        sql += QStringLiteral("  from item_pedidos i ");
        sql += QStringLiteral(" where 1 = 1 ");
        sql += QStringLiteral("   and i.numped = :vNumPed ");
        sql += QStringLiteral(" order by i.descricao ");
        QVector<TListItemZel> items;
        const bool read = zel::ReadLocalQuery(sql, {{QStringLiteral("vNumPed"), vNumPed}},
                                              QStringLiteral("Erro ao Abrir Item do Pedido !!! "), [&](zel::Cursor &rows) {
            const int cDescricao = rows.column(QStringLiteral("descricao"));
            const int cQt = rows.column(QStringLiteral("qt"));
            const int cPVenda = rows.column(QStringLiteral("pvenda"));
            const int cCodProd = rows.column(QStringLiteral("codprod"));
            const zel::FormatSettings settings = zel::formatSettings();
            // An order whose items are not here yet shows its heading alone.
            TListItemZel heading;
            // The heading is appended before any row is read, so it is always the first entry of
            // the items page.
            heading.Text = QString::fromUtf8("Nº Ped.: ") + vNumPed;
            heading.Heading = true;
            items.append(std::move(heading));
            while (rows.next()) {
                TListItemZel item;
                item.Text = zel::FieldText(rows, cDescricao);
                // Detail reads "Qtd.: <qt> - R$: <pvenda>". Quantity has no thousands grouping and
                // price does, both with two decimals under the current format settings.
                item.Detail = QStringLiteral("Qtd.: ")
                    + zel::FormatFloat(QStringLiteral("###0.00"), zel::FieldNumber(rows, cQt), settings)
                    + QStringLiteral(" - R$: ")
                    + zel::FormatFloat(QStringLiteral("###,##0.00"), zel::FieldNumber(rows, cPVenda), settings);
                item.ButtonText = zel::FieldText(rows, cCodProd);
                // The product code is kept both as the button text and as the TagString.
                item.TagString = item.ButtonText;
                items.append(std::move(item));
            }
        });
        if (read) // on failure the page keeps the previous order's items
            lvItensPedido->SetItems(std::move(items));
    });
}
