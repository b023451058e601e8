// The orders screen: order list with month headings, the items of a picked order,
// number formats, query failures and the two back paths.
#include "routines/FormatSettings.h"
#include "screens/FormListaPedidos.h"
#include "shell/FormPrincipal.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zeltest;

namespace {

// Brazil writes decimal commas with point grouping, and the United States the reverse. init and
// itemFormats reset the program's format settings from one of these.
const QLocale kBrazil(QLocale::Portuguese, QLocale::Brazil);
const QLocale kUnitedStates(QLocale::English, QLocale::UnitedStates);

// numtransvenda, codfilial, numped, data, total; items: numped, codprod, descricao, qt, pvenda
const char *kOrders =
    "insert into pedidos values (9001, 1, 105, '2019-08-12', 1310.4);"
    "insert into pedidos values (9002, 2, 104, '2019-07-30', 89.9);"
    "insert into pedidos values (9003, 1, 103, '2019-08-01', 2450);"
    "insert into item_pedidos values (105, 20, 'PARAFUSO', 2, 5.2);"
    "insert into item_pedidos values (105, 11, 'FURADEIRA', 1, 1250);"
    "insert into item_pedidos values (105, 35, 'BROCA', 1250, 0.04);"
    "insert into item_pedidos values (103, 7, 'MARTELO', 3, 39.9);";

// The members are built in declaration order, so the temporary home and the dialog recorder exist
// before the application starts, and they are destroyed in reverse.
struct Session {
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    Session() { app.start(); }
    // Writes straight into the Ryl.db file under the temporary home, behind the screen's back. The
    // tests then refresh or reopen the screen to see the change.
    void sql(const QString &text) { execSql(home.dbDir() + "Ryl.db", text); }
};

// Flattens a list into entry texts with headings marked "H:", so a single comparison checks order,
// kind and wording.
QStringList texts(const TListViewZel *list)
{
    QStringList out;
    for (const TListItemZel &item : list->Items())
        out << (item.Heading ? "H:" : "") + item.Text;
    return out;
}

} // namespace

class TestOrders : public QObject {
    Q_OBJECT

private:
    // Made anew in init and destroyed in cleanup, so every test function and data row starts with
    // an empty database and a fresh main window.
    std::unique_ptr<Session> s;

    // Clicks the main menu entry and returns the form the main window now hosts. qobject_cast
    // gives null if the active form is of another class.
    TformListaPedidos *openFromMenu()
    {
        formPrincipal->lbiListaPedidos->click();
        return qobject_cast<TformListaPedidos *>(formPrincipal->fActiveForm.data());
    }
    // The spy is created after the click. This works only because the list is built after
    // openFromMenu returns, as orderList asserts. Returns null if no load signal comes within 5 s.
    TformListaPedidos *openLoaded()
    {
        TformListaPedidos *screen = openFromMenu();
        if (screen) {
            QSignalSpy loaded(screen, &TformListaPedidos::listLoaded);
            if (!loaded.wait(5000))
                return nullptr;
        }
        return screen;
    }
    // Calls the refresh handler directly. Returns true only if listLoaded follows within 5 s.
    static bool refreshed(TformListaPedidos *screen)
    {
        QSignalSpy loaded(screen, &TformListaPedidos::listLoaded);
        screen->btnAtualizarClick(screen);
        return loaded.wait(5000);
    }
    // Picks the order entry at this position with the mouse.
    static void pick(TformListaPedidos *screen, int index)
    {
        // Clicks the centre of the entry's rectangle inside the viewport, so the list's own mouse
        // handling picks it rather than a direct ItemIndex change.
        QTest::mouseClick(screen->lvListaPedidos->entriesViewport(), Qt::LeftButton, {},
                          screen->lvListaPedidos->itemRect(index).center());
    }
    // Returns the position of the first non-heading entry whose TagString equals tag, or -1 if
    // there is none.
    static int positionOf(const TListViewZel *list, const QString &tag)
    {
        for (int i = 0; i < list->Count(); ++i)
            if (!list->Item(i).Heading && list->Item(i).TagString == tag)
                return i;
        return -1;
    }

private Q_SLOTS:
    void initTestCase() { configureTestApplication(); }
    // Brazilian formats are set before the session starts the application, and the home action
    // brings the main window to its start page.
    void init()
    {
        zel::ResetFormatSettings(kBrazil);
        s = std::make_unique<Session>();
        formPrincipal->actPrincipal->trigger();
    }
    void cleanup()
    {
        s.reset();
        // Resets the formats again after teardown, so a row that switched locale in itemFormats
        // does not carry over into the next test.
        zel::ResetFormatSettings(kBrazil);
    }

    void orderList();
    void monthRuns_data();
    void monthRuns();
    void emptyResultEmptiesList();
    void items();
    void itemFormats_data();
    void itemFormats();
    void orderWithoutItems_data();
    void orderWithoutItems();
    void orderQueryFailure();
    void itemQueryFailure();
    void back_data();
    void back();
    void reopeningReusesAndReloads();
    void refreshesOverChangedRows();
};

void TestOrders::orderList()
{
    s->sql(kOrders);
    auto *screen = openFromMenu();
    QVERIFY(screen);
    QSignalSpy loaded(screen, &TformListaPedidos::listLoaded);
    // Right after the menu click the list is still empty; waiting for listLoaded then brings the
    // entries.
    QCOMPARE(screen->lvListaPedidos->Count(), 0); // built after the refresh has returned
    QVERIFY(loaded.wait(5000));

    QCOMPARE(screen->Label1->text(), QString("Lista de Pedidos"));
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbPedidos);
    const TListViewZel *list = screen->lvListaPedidos;
    // A heading at every change of month between neighbouring orders.
    QCOMPARE(texts(list), QStringList({"H:Mês/Ano: 08/2019", "1 - 105 - R$: 1.310,40", "H:Mês/Ano: 07/2019",
                                       "2 - 104 - R$: 89,90", "H:Mês/Ano: 08/2019", "1 - 103 - R$: 2.450,00"}));
    // Order entries carry their order number (numped) in TagString. Headings sit at positions 0, 2
    // and 4 and carry none.
    QCOMPARE(list->Item(1).TagString, QString("105"));
    QCOMPARE(list->Item(3).TagString, QString("104"));
    QCOMPARE(list->Item(5).TagString, QString("103"));
    // After a load the first order entry, position 1 just below the first heading, is selected.
    QCOMPARE(list->ItemIndex(), 1);
    QVERIFY(list->accessoryVisible());
    QVERIFY(list->searchVisible());
    QVERIFY(s->dialogs.all().isEmpty());
}

void TestOrders::monthRuns_data()
{
    // One order per date, in the list's order. monthRuns gives the orders falling numbers so the
    // list keeps that order.
    QTest::addColumn<QStringList>("dates");   // one order each, in list order (numbers falling)
    QTest::addColumn<QStringList>("shape");   // the list, each order shown as "*"
    QTest::newRow("two in a month, then another")
        << QStringList{"2019-08-20", "2019-08-02", "2019-07-31"}
        << QStringList{"H:Mês/Ano: 08/2019", "*", "*", "H:Mês/Ano: 07/2019", "*"};
    QTest::newRow("three in a month between two others")
        << QStringList{"2019-09-01", "2019-08-31", "2019-08-15", "2019-08-01", "2019-07-31"}
        << QStringList{"H:Mês/Ano: 09/2019", "*", "H:Mês/Ano: 08/2019", "*", "*", "*", "H:Mês/Ano: 07/2019", "*"};
    // Numbers and dates need not fall together: a month that comes back starts a new run.
    QTest::newRow("a month coming back")
        << QStringList{"2019-08-20", "2019-08-12", "2019-07-30", "2019-08-01", "2019-08-01"}
        << QStringList{"H:Mês/Ano: 08/2019", "*", "*", "H:Mês/Ano: 07/2019", "*", "H:Mês/Ano: 08/2019", "*", "*"};
    // The same month number in an earlier year still gets its own heading, because the heading
    // shows both month and year.
    QTest::newRow("the same month a year before")
        << QStringList{"2019-08-20", "2018-08-20", "2018-08-03"}
        << QStringList{"H:Mês/Ano: 08/2019", "*", "H:Mês/Ano: 08/2018", "*", "*"};
}

void TestOrders::monthRuns()
{
    QFETCH(QStringList, dates);
    QFETCH(QStringList, shape);
    QString rows;
    for (int i = 0; i < dates.size(); ++i)
        rows += QString("insert into pedidos values (%1, 1, %2, '%3', 10);").arg(9100 + i).arg(200 - i).arg(dates[i]);
    s->sql(rows);
    auto *screen = openLoaded();
    QVERIFY(screen);
    QStringList got;
    QStringList tags;
    for (const TListItemZel &item : screen->lvListaPedidos->Items()) {
        got << (item.Heading ? "H:" + item.Text : "*");
        if (!item.Heading)
            tags << item.TagString;
    }
    QCOMPARE(got, shape);
    // Expected tags run 200, 199, 198, …, which shows that the list order follows the order
    // numbers even when the dates do not fall.
    QStringList expectedTags;
    for (int i = 0; i < dates.size(); ++i)
        expectedTags << QString::number(200 - i);
    QCOMPARE(tags, expectedTags);
}

// A refresh that returns no rows must clear the list and leave no selection (-1), not keep the six
// entries it showed before.
void TestOrders::emptyResultEmptiesList()
{
    auto *screen = openLoaded();
    QVERIFY(screen);
    QCOMPARE(screen->lvListaPedidos->Count(), 0);
    QCOMPARE(screen->lvListaPedidos->ItemIndex(), -1);
    s->sql(kOrders);
    QVERIFY(refreshed(screen));
    // kOrders gives three orders in three month runs: three headings plus three entries make 6.
    QCOMPARE(screen->lvListaPedidos->Count(), 6);
    s->sql("delete from pedidos");
    QVERIFY(refreshed(screen));
    QCOMPARE(screen->lvListaPedidos->Count(), 0);
    QCOMPARE(screen->lvListaPedidos->ItemIndex(), -1);
    QVERIFY(s->dialogs.all().isEmpty());
}

void TestOrders::items()
{
    s->sql(kOrders);
    auto *screen = openLoaded();
    QVERIFY(screen);
    // Picking position 1 (order 105) loads its items and switches the screen to the items page.
    pick(screen, 1);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbitemPedidos);
    const TListViewZel *items = screen->lvItensPedido;
    // Items come in description order, not insertion order. The heading carries the picked order
    // number.
    QCOMPARE(texts(items), QStringList({"H:Nº Ped.: 105", "BROCA", "FURADEIRA", "PARAFUSO"}));
    // The quantity has no thousands grouping (1250,00), while the price is grouped and rounded to
    // two decimals (1.250,00; 0,04).
    QCOMPARE(items->Item(1).Detail, QString("Qtd.: 1250,00 - R$: 0,04"));
    QCOMPARE(items->Item(2).Detail, QString("Qtd.: 1,00 - R$: 1.250,00"));
    QCOMPARE(items->Item(3).Detail, QString("Qtd.: 2,00 - R$: 5,20"));
    // The product code (codprod) shows on the entry's button and is also kept in TagString.
    QCOMPARE(items->Item(1).ButtonText, QString("35"));
    QCOMPARE(items->Item(1).TagString, QString("35"));
    QCOMPARE(items->Item(3).ButtonText, QString("20"));
    QCOMPARE(items->ItemIndex(), 1);
    QCOMPARE(items->detailMode(), TListViewZel::DetailBelow);

    // Another order replaces them.
    screen->actPedidos->trigger();
    // After returning to the list, picking order 103 replaces the item list; the earlier order's
    // items do not stay.
    pick(screen, 5);
    QCOMPARE(texts(items), QStringList({"H:Nº Ped.: 103", "MARTELO"}));
    QCOMPARE(items->Item(1).Detail, QString("Qtd.: 3,00 - R$: 39,90"));
    QVERIFY(s->dialogs.all().isEmpty());
}

// The US rows expect the same comma texts as Brazil: the screen writes its amounts with comma
// decimals whatever the system locale.
void TestOrders::itemFormats_data()
{
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<double>("qt");
    QTest::addColumn<double>("pvenda");
    QTest::addColumn<QString>("detail");
    QTest::newRow("brazil small") << kBrazil << 2.0 << 3.5 << "Qtd.: 2,00 - R$: 3,50";
    QTest::newRow("brazil thousands") << kBrazil << 1250.0 << 1250.0 << "Qtd.: 1250,00 - R$: 1.250,00";
    QTest::newRow("brazil millions") << kBrazil << 0.5 << 1234567.891 << "Qtd.: 0,50 - R$: 1.234.567,89";
    QTest::newRow("decimal point small") << kUnitedStates << 2.0 << 3.5 << "Qtd.: 2,00 - R$: 3,50";
    QTest::newRow("decimal point thousands") << kUnitedStates << 1250.0 << 1250.0 << "Qtd.: 1250,00 - R$: 1.250,00";
}

void TestOrders::itemFormats()
{
    QFETCH(QLocale, system);
    QFETCH(double, qt);
    QFETCH(double, pvenda);
    QFETCH(QString, detail);
    zel::ResetFormatSettings(system);
    // Amounts go into the SQL with a point and three decimals, so SQLite stores numbers whatever
    // the locale. The order total is pvenda, so the list text and the item detail show the same
    // amount; 1234567.891 becomes 1.234.567,89.
    s->sql(QString("insert into pedidos values (1, 1, 200, '2019-08-12', %1);"
                   "insert into item_pedidos values (200, 1, 'ITEM', %2, %3);")
               .arg(pvenda, 0, 'f', 3)
               .arg(qt, 0, 'f', 3)
               .arg(pvenda, 0, 'f', 3));
    auto *screen = openLoaded();
    QVERIFY(screen);
    // After the first refresh every amount, on any screen, uses the comma.
    QCOMPARE(zel::formatSettings().DecimalSeparator, QChar(','));
    // zel::FormatFloat with "###,##0.00" must give the price part of the expected detail, the text
    // after "R$: ", under the settings left by the first refresh.
    QCOMPARE(zel::FormatFloat("###,##0.00", pvenda), detail.section("R$: ", 1));
    QCOMPARE(screen->lvListaPedidos->Item(1).Text, "1 - 200 - R$: " + detail.section("R$: ", 1));
    // Calls the item handler directly with position 1 instead of a mouse click.
    screen->lvListaPedidosItemClick(1);
    QCOMPARE(screen->lvItensPedido->Item(1).Detail, detail);
}

void TestOrders::orderWithoutItems_data()
{
    QTest::addColumn<bool>("pickedBefore");
    // "after another order" first shows order 105's items, so the test can catch leftovers from an
    // earlier pick.
    QTest::newRow("after another order") << true;
    QTest::newRow("first pick") << false;
}

void TestOrders::orderWithoutItems()
{
    QFETCH(bool, pickedBefore);
    s->sql(kOrders);
    auto *screen = openLoaded();
    QVERIFY(screen);
    if (pickedBefore) {
        pick(screen, 1);
        QCOMPARE(screen->lvItensPedido->Count(), 4);
        QTest::mouseClick(screen->btnVoltar, Qt::LeftButton);
    }
    // Order 104's items are not here: its heading alone, never another order's items.
    pick(screen, positionOf(screen->lvListaPedidos, "104"));
    // Picking an order with no item rows still opens the items page.
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbitemPedidos);
    QCOMPARE(texts(screen->lvItensPedido), QStringList({"H:Nº Ped.: 104"}));
    // Only the heading is shown, and headings cannot be selected, so ItemIndex is -1.
    QCOMPARE(screen->lvItensPedido->ItemIndex(), -1);
    QVERIFY(s->dialogs.all().isEmpty());
}

void TestOrders::orderQueryFailure()
{
    s->sql(kOrders);
    auto *screen = openLoaded();
    QVERIFY(screen);
    // The selection is moved to position 5 before the failing refresh. Afterwards it is back at 1
    // while the six entries remain, so a refresh resets the selection even when its query fails.
    screen->lvListaPedidos->setItemIndex(5);
    s->sql("drop table pedidos");
    QVERIFY(refreshed(screen));
    // The error box joins the screen's text and the SQLite message with " !!! ".
    QCOMPARE(s->dialogs.messages(), QStringList({"Erro ao Abrir Pedidos !!! no such table: pedidos"}));
    QCOMPARE(screen->lvListaPedidos->Count(), 6);
    QCOMPARE(screen->lvListaPedidos->ItemIndex(), 1);
    // The list is no longer in update mode, so the error path still ends its batch update.
    QVERIFY(!screen->lvListaPedidos->IsUpdating());
}

void TestOrders::itemQueryFailure()
{
    s->sql(kOrders);
    auto *screen = openLoaded();
    QVERIFY(screen);
    pick(screen, 1);
    // Back to the order list with order 105's items loaded; the item table is then dropped before
    // order 103 is picked.
    screen->actPedidos->trigger();
    s->sql("drop table item_pedidos");
    pick(screen, 5);
    QCOMPARE(s->dialogs.messages(), QStringList({"Erro ao Abrir Item do Pedido !!! no such table: item_pedidos"}));
    // The item page comes anyway, with the previous order's items.
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbitemPedidos);
    // The failed load leaves order 105's heading and items in place instead of clearing the list.
    QCOMPARE(texts(screen->lvItensPedido), QStringList({"H:Nº Ped.: 105", "BROCA", "FURADEIRA", "PARAFUSO"}));
    QVERIFY(!screen->lvItensPedido->IsUpdating());
}

void TestOrders::back_data()
{
    QTest::addColumn<bool>("key");
    // One row goes back with the screen's button, the other with a Backspace key sent to the main
    // window.
    QTest::newRow("back button") << false;
    QTest::newRow("backspace") << true;
}

void TestOrders::back()
{
    QFETCH(bool, key);
    s->sql(kOrders);
    auto *screen = openLoaded();
    QVERIFY(screen);
    auto goBack = [&] {
        if (key)
            QTest::keyClick(formPrincipal, Qt::Key_Backspace);
        else
            QTest::mouseClick(screen->btnVoltar, Qt::LeftButton);
    };
    pick(screen, 1);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbitemPedidos);
    // ModalResult is cleared so the check after the first step shows that going back set it to 1.
    screen->ModalResult = 0;
    // Item page: back to the order list, still on the container page.
    goBack();
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbPedidos);
    // The main window stays on TabItem1, the page that hosts the screen, while the screen returns
    // to its order page.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem1);
    QCOMPARE(screen->ModalResult, 1);
    // Order list: back to the home page.
    goBack();
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
    // Leaving to the home page leaves the screen on its order page, ready for the next opening.
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbPedidos);
}

// Going home and opening again returns the same screen object. The reload shows the new September
// order 106 at the top and selects it, although order 105 had been picked.
void TestOrders::reopeningReusesAndReloads()
{
    s->sql(kOrders);
    auto *screen = openLoaded();
    QVERIFY(screen);
    pick(screen, 1);
    s->sql("insert into pedidos values (9004, 1, 106, '2019-09-02', 10);");
    formPrincipal->actPrincipal->trigger();
    QCOMPARE(openLoaded(), screen);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem1);
    QCOMPARE(screen->lvListaPedidos->Item(0).Text, QString("Mês/Ano: 09/2019"));
    QCOMPARE(screen->lvListaPedidos->Item(1).TagString, QString("106"));
    QCOMPARE(screen->lvListaPedidos->ItemIndex(), 1);
}

// Each refresh shows exactly the rows read then, entry by entry and field by field,
// whatever the list showed before; texts taken from an earlier list keep their value.
void TestOrders::refreshesOverChangedRows()
{
    // Writes every field of an entry, with null texts as "null" and empty ones quoted, so an entry
    // reused from the previous list that kept an old detail, button text or tag would show up.
    auto describe = [](const TListViewZel *list) {
        QStringList out;
        for (const TListItemZel &item : list->Items())
            out << QString("%1|%2|%3|%4|%5|%6")
                       .arg(item.Heading ? "H" : "-", item.Text,
                            item.Detail.isNull() ? "null" : "'" + item.Detail + "'",
                            item.ButtonText.isNull() ? "null" : "'" + item.ButtonText + "'")
                       .arg(item.Tag)
                       .arg(item.TagString.isNull() ? "null" : item.TagString);
        return out;
    };
    s->sql(kOrders);
    auto *screen = openLoaded();
    QVERIFY(screen);
    const TListViewZel *list = screen->lvListaPedidos;
    // Copies of entry 1's text and tag, taken before any refresh; each step checks them again.
    const QString heldText = list->Item(1).Text, heldTag = list->Item(1).TagString;
    // More rows, longer texts, other months.
    const QStringList longer{"delete from pedidos;"
        "insert into pedidos values (1, 12, 1234567, '2020-02-10', 9876543.21);"
        "insert into pedidos values (2, 3, 1234566, '2020-01-31', 0.5);"
        "insert into pedidos values (3, 3, 1234565, '2020-01-02', 12);"
        "insert into pedidos values (4, 1, 99, '2019-12-24', 7)",
        "H|Mês/Ano: 02/2020|null|null|0|null", "-|12 - 1234567 - R$: 9.876.543,21|null|null|0|1234567",
        "H|Mês/Ano: 01/2020|null|null|0|null", "-|3 - 1234566 - R$: 0,50|null|null|0|1234566",
        "-|3 - 1234565 - R$: 12,00|null|null|0|1234565", "H|Mês/Ano: 12/2019|null|null|0|null",
        "-|1 - 99 - R$: 7,00|null|null|0|99"};
    // Each step is the SQL to run, followed by the describe() lines the refresh must give. The
    // list grows, shrinks, moves headings onto former entry positions, empties, and then grows
    // again.
    const QStringList steps[] = {
        longer,
        // Fewer rows.
        {"delete from pedidos;"
         "insert into pedidos values (1, 5, 7, '2021-05-05', 1);"
         "insert into pedidos values (2, 5, 6, '2021-04-05', 2)",
         "H|Mês/Ano: 05/2021|null|null|0|null", "-|5 - 7 - R$: 1,00|null|null|0|7",
         "H|Mês/Ano: 04/2021|null|null|0|null", "-|5 - 6 - R$: 2,00|null|null|0|6"},
        // Headings where the list before last had entries, and the reverse.
        {"delete from pedidos;"
         "insert into pedidos values (9001, 1, 105, '2019-08-12', 1310.4);"
         "insert into pedidos values (9002, 2, 104, '2019-07-30', 89.9);"
         "insert into pedidos values (9003, 1, 103, '2019-08-01', 2450)",
         "H|Mês/Ano: 08/2019|null|null|0|null", "-|1 - 105 - R$: 1.310,40|null|null|0|105",
         "H|Mês/Ano: 07/2019|null|null|0|null", "-|2 - 104 - R$: 89,90|null|null|0|104",
         "H|Mês/Ano: 08/2019|null|null|0|null", "-|1 - 103 - R$: 2.450,00|null|null|0|103"},
        {"delete from pedidos"},
        // The first again, over entries of another shape.
        longer,
    };
    for (const QStringList &step : steps) {
        s->sql(step.first());
        QVERIFY(refreshed(screen));
        // The whole list must equal the expected lines after each refresh, whatever it showed
        // before.
        QCOMPARE(describe(list), step.mid(1));
        QCOMPARE(heldText, QString("1 - 105 - R$: 1.310,40"));
        QCOMPARE(heldTag, QString("105"));
    }
    QVERIFY(s->dialogs.all().isEmpty());
}

// QTEST_MAIN starts a full application, since the screens are widgets.
QTEST_MAIN(TestOrders)
#include "tst_orders.moc"

