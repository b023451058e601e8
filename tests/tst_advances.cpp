// The advances screen: the month-grouped list, the detail card with its fade-in and
// closing, the program-wide decimal comma, query failures and the back command.
#include "routines/FormatSettings.h"
#include "screens/FormListaAdiantamentos.h"
#include "shell/FormPrincipal.h"
#include "support/HeldTransaction.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zeltest;

namespace {

// init and cleanup both restore these Brazilian format settings, so a locale set by one test never
// reaches the next.
const QLocale kBrazil(QLocale::Portuguese, QLocale::Brazil);
const QLocale kUnitedStates(QLocale::English, QLocale::UnitedStates);

// recnum, codfilial, dtlanc, historico, historico1, historico2, dtvenc, numvale, valor
const char *kThreeAdvances =
    "insert into adt_salario values (1, 1, '2019-07-01', 'ADIANTAMENTO SALARIAL', 'VALE QUINZENA', 'PAGO', '2019-07-20', 4711, 450);"
    "insert into adt_salario values (2, 3, '2019-07-05', 'COMPRA NA LOJA', 'VALE MERCADORIA', 'PARCELA 1/2', '2019-07-15', 4712, 1256.52);"
    "insert into adt_salario values (3, 1, '2019-06-03', 'ADIANTAMENTO', 'VALE JUNHO', '', '2019-06-20', 4690, 56.52);";

// Members are built in order (home, dialogs, app) and destroyed in reverse. sql writes straight
// into the database file inside the temporary home, underneath the running app.
struct Session {
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    Session() { app.start(); }
    void sql(const QString &text) { execSql(home.dbDir() + "Ryl.db", text); }
};

// Headings get an "H:" prefix so group headers can be told apart from entries in one string list.
QStringList texts(const TListViewZel *list)
{
    QStringList out;
    for (const TListItemZel &item : list->Items())
        out << (item.Heading ? "H:" : "") + item.Text;
    return out;
}

} // namespace

class TestAdvances : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Session> s;

    // Opens the screen from the menu; the list is not loaded yet when this returns.
    TFormListaAdiantamentos *openFromMenu()
    {
        // Returns nullptr if the menu item opened some other kind of form.
        formPrincipal->lbiListaAdt->click();
        return qobject_cast<TFormListaAdiantamentos *>(formPrincipal->fActiveForm.data());
    }
    // Opens the screen and waits for its list.
    TFormListaAdiantamentos *openLoaded()
    {
        TFormListaAdiantamentos *screen = openFromMenu();
        if (screen) {
            QSignalSpy loaded(screen, &TFormListaAdiantamentos::listLoaded);
            if (!loaded.wait(5000))
                return nullptr;
        }
        return screen;
    }
    // The spy is created before the refresh starts, so the signal cannot be missed; false after 5
    // s without it.
    static bool refreshed(TFormListaAdiantamentos *screen)
    {
        QSignalSpy loaded(screen, &TFormListaAdiantamentos::listLoaded);
        screen->btnAtualizarClick(screen);
        return loaded.wait(5000);
    }
    static void pressButton(TFormListaAdiantamentos *screen, int index)
    {
        // Clicks the centre of the entry's button in viewport coordinates, so the list's own hit
        // testing picks the entry.
        QTest::mouseClick(screen->lvListaAdt->entriesViewport(), Qt::LeftButton, {},
                          screen->lvListaAdt->buttonRect(index).center());
    }

private Q_SLOTS:
    void initTestCase() { configureTestApplication(); }
    void init()
    {
        zel::ResetFormatSettings(kBrazil);
        s = std::make_unique<Session>();
        // Brings the main tab to the front before each test opens a screen from the menu.
        formPrincipal->actPrincipal->trigger();
    }
    void cleanup()
    {
        s.reset();
        zel::ResetFormatSettings(kBrazil);
        // Undoes the larger application font that cardTextsFit may set.
        QApplication::setFont(QFont());
    }

    void monthGroups_data();
    void monthGroups();
    void monthRuns_data();
    void monthRuns();
    void emptyResultEmptiesList();
    void decimalComma_data();
    void decimalComma();
    void card();
    void cardOfPressedEntry();
    void installmentsOfOneVoucher();
    void cardTextsFit_data();
    void cardTextsFit();
    void cardBindsRowKey();
    void fadeInSteps();
    void fadeInRunsOnTimer();
    void tapCloses_data();
    void tapCloses();
    void listQueryFailure();
    void cardQueryFailure();
    void back_data();
    void back();
    void screenReplacedBeforeLoading();
    void listLoadsWhileAWriteTransactionIsOpen();
};

void TestAdvances::monthGroups_data()
{
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QString>("july");
    QTest::addColumn<QString>("june");
    QTest::newRow("brazil") << kBrazil << "07/2019" << "06/2019";
    // The heading takes the system's date separator, here a dot, while keeping month before year.
    QTest::newRow("date separator dot") << QLocale(QLocale::German, QLocale::Germany) << "07.2019" << "06.2019";
}

void TestAdvances::monthGroups()
{
    QFETCH(QLocale, system);
    QFETCH(QString, july);
    QFETCH(QString, june);
    zel::ResetFormatSettings(system);
    s->sql(kThreeAdvances);
    auto *screen = openFromMenu();
    QVERIFY(screen);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem1);
    // The refresh returns before the list is built.
    QSignalSpy loaded(screen, &TFormListaAdiantamentos::listLoaded);
    // Zero entries right after opening, which shows the list is built later.
    QCOMPARE(screen->lvListaAdt->Count(), 0);
    QVERIFY(loaded.wait(5000));

    const TListViewZel *list = screen->lvListaAdt;
    // Groups run from the latest due month down, and entries inside a month also run by due date,
    // latest first: the one due 20/07 comes before the one due 15/07.
    QCOMPARE(texts(list), QStringList({"H:Mês/Ano: " + july, "VALE QUINZENA", "VALE MERCADORIA",
                                       "H:Mês/Ano: " + june, "VALE JUNHO"}));
    // Detail is historico, " - R$: " and the amount with a dot for thousands and a comma for
    // decimals.
    QCOMPARE(list->Item(1).Detail, QString("ADIANTAMENTO SALARIAL - R$: 450,00"));
    QCOMPARE(list->Item(1).ButtonText, QString("4711"));
    QCOMPARE(list->Item(2).ButtonText, QString("4712"));
    QCOMPARE(list->Item(4).ButtonText, QString("4690"));
    // Each entry keeps its own row's key.
    QCOMPARE(list->Item(1).TagString, QString("1"));
    QCOMPARE(list->Item(2).TagString, QString("2"));
    QCOMPARE(list->Item(4).TagString, QString("3"));
    // Index 1, the first entry below the first heading, is selected after loading.
    QCOMPARE(list->ItemIndex(), 1);
    QCOMPARE(list->detailMode(), TListViewZel::DetailBelow);
    QVERIFY(list->searchVisible());
    QVERIFY(s->dialogs.all().isEmpty());

    // Each opening rebuilds the list from the table.
    s->sql("delete from adt_salario where recnum = 1");
    // Reopening reuses the same screen instance and rebuilds its list.
    QVERIFY(openLoaded() == screen);
    QCOMPARE(texts(list), QStringList({"H:Mês/Ano: " + july, "VALE MERCADORIA", "H:Mês/Ano: " + june, "VALE JUNHO"}));
}

void TestAdvances::monthRuns_data()
{
    QTest::addColumn<QStringList>("dueDates");   // one advance each, in list order (latest first)
    QTest::addColumn<QStringList>("shape");      // the list, each advance shown as "*"
    // Due dates with a time of day (stored so by the download) belong to their month too.
    QTest::newRow("three, one and two in a month")
        << QStringList{"2019-07-31", "2019-07-20 10:30:00.000", "2019-07-01", "2019-06-15", "2019-05-31 18:00:00.000",
                       "2019-05-02"}
        << QStringList{"H:Mês/Ano: 07/2019", "*", "*", "*", "H:Mês/Ano: 06/2019", "*", "H:Mês/Ano: 05/2019", "*", "*"};
    QTest::newRow("the same month a year before")
        << QStringList{"2019-07-20", "2018-07-20", "2018-07-05"}
        << QStringList{"H:Mês/Ano: 07/2019", "*", "H:Mês/Ano: 07/2018", "*", "*"};
}

void TestAdvances::monthRuns()
{
    QFETCH(QStringList, dueDates);
    QFETCH(QStringList, shape);
    // Row i gets recnum i+1, historico1 "VALE i" and voucher 5000+i; only the due date varies.
    QString rows;
    for (int i = 0; i < dueDates.size(); ++i)
        rows += QString("insert into adt_salario values (%1, 1, '2019-01-02', 'ADIANTAMENTO', 'VALE %2', '', '%3', %4, 10);")
                    .arg(i + 1)
                    .arg(i)
                    .arg(dueDates[i])
                    .arg(5000 + i);
    s->sql(rows);
    auto *screen = openLoaded();
    QVERIFY(screen);
    QStringList got;
    QStringList vouchers;
    for (const TListItemZel &item : screen->lvListaAdt->Items()) {
        got << (item.Heading ? "H:" + item.Text : "*");
        if (!item.Heading)
            vouchers << item.ButtonText;
    }
    QCOMPARE(got, shape);
    QStringList expectedVouchers;
    for (int i = 0; i < dueDates.size(); ++i)
        expectedVouchers << QString::number(5000 + i);
    // Vouchers come out in insertion order, since each data row lists its due dates latest first.
    QCOMPARE(vouchers, expectedVouchers);
}

void TestAdvances::emptyResultEmptiesList()
{
    auto *screen = openLoaded();
    QVERIFY(screen);
    // With an empty table the list is empty and nothing is selected.
    QCOMPARE(screen->lvListaAdt->Count(), 0);
    QCOMPARE(screen->lvListaAdt->ItemIndex(), -1);

    s->sql(kThreeAdvances);
    QVERIFY(refreshed(screen));
    // Five items: two month headings plus three entries.
    QCOMPARE(screen->lvListaAdt->Count(), 5);

    // Every advance pruned: the list follows the table.
    s->sql("delete from adt_salario");
    QVERIFY(refreshed(screen));
    QCOMPARE(screen->lvListaAdt->Count(), 0);
    QCOMPARE(screen->lvListaAdt->ItemIndex(), -1);
    QVERIFY(s->dialogs.all().isEmpty());
}

void TestAdvances::decimalComma_data()
{
    QTest::addColumn<QLocale>("system");
    QTest::newRow("brazil") << kBrazil;
    // Even under a decimal-point locale, amounts are still shown with a decimal comma.
    QTest::newRow("decimal point") << kUnitedStates;
}

void TestAdvances::decimalComma()
{
    QFETCH(QLocale, system);
    zel::ResetFormatSettings(system);
    s->sql(kThreeAdvances);
    auto *screen = openLoaded();
    QVERIFY(screen);
    const TListViewZel *list = screen->lvListaAdt;
    // 1256.52 is shown as "1.256,52".
    QCOMPARE(list->Item(2).Detail, QString("COMPRA NA LOJA - R$: 1.256,52"));
    QCOMPARE(list->Item(4).Detail, QString("ADIANTAMENTO - R$: 56,52"));
    // The comma stays for every later amount, on any screen.
    QCOMPARE(zel::formatSettings().DecimalSeparator, QChar(','));
    // Format patterns here put a dot every three digits and use two decimals after the comma.
    QCOMPARE(zel::FormatFloat("###,##0.00", 1250.5), QString("1.250,50"));
    QCOMPARE(zel::FormatFloat("-###,##0.00", 80), QString("-80,00"));

    // The card sets the comma itself as well.
    zel::ResetFormatSettings(system);
    pressButton(screen, 4);
    QVERIFY(screen->rctAdt->isVisible());
    QCOMPARE(screen->lbValor->text(), QString("Valor R$   \r56,52"));
}

void TestAdvances::card()
{
    s->sql(kThreeAdvances);
    auto *screen = openLoaded();
    QVERIFY(screen);
    // Before any press, the background and card are hidden and the fade timer is idle.
    QVERIFY(!screen->rctFundoAdt->isVisible());
    QVERIFY(!screen->rctAdt->isVisible());
    QVERIFY(!screen->Timer1->isActive());

    // Index 2 is the second July entry, recnum 2.
    pressButton(screen, 2);
    QCOMPARE(screen->lvListaAdt->ItemIndex(), 2);
    QVERIFY(screen->rctFundoAdt->isVisible());
    QVERIFY(screen->rctAdt->isVisible());
    // Each caption is padded to a fixed width, then \r, then the value; dates are shown as
    // dd/mm/yyyy.
    QCOMPARE(screen->lbDtLanc->text(), QString("Dt. Lanc.  \r05/07/2019"));
    QCOMPARE(screen->lbFilial->text(), QString("Cod. Filial\r3"));
    QCOMPARE(screen->lbDtVenc->text(), QString("Dt. Venc.  \r15/07/2019"));
    QCOMPARE(screen->lbHistorico1->text(), QString("VALE MERCADORIA"));
    QCOMPARE(screen->lbHistorico->text(), QString("COMPRA NA LOJA"));
    QCOMPARE(screen->lbHistorico2->text(), QString("PARCELA 1/2"));
    QCOMPARE(screen->lbNumVale->text(), QString("Nº Vale    \r4712"));
    QCOMPARE(screen->lbValor->text(), QString("Valor R$   \r1.256,52"));
    QVERIFY(s->dialogs.all().isEmpty());

    // A new card starts transparent and fades in on a 20 ms timer.
    QCOMPARE(screen->fundoOpacity(), 0.0);
    QCOMPARE(screen->cardOpacity(), 0.0);
    QVERIFY(screen->Timer1->isActive());
    QCOMPARE(screen->Timer1->interval(), 20);

    // The background covers the whole screen, the card is centred 10 from the sides.
    const QRect area = screen->MainLayout1->rect();
    QCOMPARE(screen->rctFundoAdt->geometry(), area);
    const QRect card = screen->rctAdt->geometry();
    // The card is 283 high and 10 in from each side, so its width is the area's width minus 20.
    QCOMPARE(card.height(), 283);
    QCOMPARE(card.left(), 10);
    QCOMPARE(card.width(), area.width() - 20);
    // Vertical centring is allowed one pixel of rounding.
    QVERIFY(qAbs(card.center().y() - area.center().y()) <= 1);
    // The card lies above the background, which lies above the list.
    QWidget *atCard = screen->MainLayout1->childAt(card.center());
    QVERIFY(atCard == screen->rctAdt || screen->rctAdt->isAncestorOf(atCard));
    // Five pixels below the top lies outside the card, so the background is hit there.
    QCOMPARE(screen->MainLayout1->childAt(QPoint(area.width() / 2, 5)), static_cast<QWidget *>(screen->rctFundoAdt));
    // Rows of 50 from 15 below the top edge.
    QCOMPARE(screen->lbDtLanc->geometry(), QRect(10, 15, 111, 50));
    // The right-hand labels start at width-115 and are 105 wide, which leaves a 10-pixel right
    // margin.
    QCOMPARE(screen->lbDtVenc->geometry(), QRect(card.width() - 115, 15, 105, 50));
    QCOMPARE(screen->lbHistorico1->geometry(), QRect(10, 65, card.width() - 20, 50));
    QCOMPARE(screen->lbHistorico2->geometry(), QRect(10, 165, card.width() - 20, 50));
    QCOMPARE(screen->lbNumVale->geometry(), QRect(10, 215, 111, 50));
    QCOMPARE(screen->lbValor->geometry(), QRect(card.width() - 115, 215, 105, 50));
    // The branch label is centred horizontally on the card.
    QVERIFY(qAbs(screen->lbFilial->geometry().center().x() - card.width() / 2) <= 1);
}

void TestAdvances::cardOfPressedEntry()
{
    s->sql(kThreeAdvances);
    auto *screen = openLoaded();
    QVERIFY(screen);
    QCOMPARE(screen->lvListaAdt->ItemIndex(), 1);
    // The card shows the entry whose button was pressed, not the one selected before.
    screen->lvListaAdtButtonClick(4);
    QCOMPARE(screen->lbNumVale->text(), QString("Nº Vale    \r4690"));
    QCOMPARE(screen->lbHistorico1->text(), QString("VALE JUNHO"));
    // An empty historico2 in the row shows as empty text.
    QCOMPARE(screen->lbHistorico2->text(), QString(""));
    QCOMPARE(screen->lbValor->text(), QString("Valor R$   \r56,52"));
}

void TestAdvances::installmentsOfOneVoucher()
{
    // Two installments of one voucher, due in July and in August.
    s->sql("insert into adt_salario values (10, 1, '2025-06-20', 'COMPRA NA LOJA', 'VALE MERCADORIA', 'PARCELA 1/2', '2025-07-10', 5001, 100);"
           "insert into adt_salario values (11, 1, '2025-06-20', 'COMPRA NA LOJA', 'VALE MERCADORIA', 'PARCELA 2/2', '2025-08-10', 5001, 150.5);");
    auto *screen = openLoaded();
    QVERIFY(screen);
    const TListViewZel *list = screen->lvListaAdt;
    // August comes first because it is due later, so index 1 is the August installment and index 3
    // the July one.
    QCOMPARE(texts(list), QStringList({"H:Mês/Ano: 08/2025", "VALE MERCADORIA", "H:Mês/Ano: 07/2025", "VALE MERCADORIA"}));
    struct Expected {
        int index;
        QString dtVenc, parcela, valor;
    };
    // Each entry opens its own installment, whichever was opened before.
    const Expected cards[] = {{3, "10/07/2025", "PARCELA 1/2", "100,00"},
                              {1, "10/08/2025", "PARCELA 2/2", "150,50"},
                              {3, "10/07/2025", "PARCELA 1/2", "100,00"}};
    for (const Expected &e : cards) {
        pressButton(screen, e.index);
        QVERIFY(screen->rctAdt->isVisible());
        QCOMPARE(screen->lbNumVale->text(), QString("Nº Vale    \r5001"));
        QCOMPARE(screen->lbDtVenc->text(), "Dt. Venc.  \r" + e.dtVenc);
        QCOMPARE(screen->lbHistorico2->text(), e.parcela);
        QCOMPARE(screen->lbValor->text(), "Valor R$   \r" + e.valor);
        // Closes the card through the background's handler before the next press.
        screen->rctFundoAdtClick(screen->rctAdt);
    }
    QVERIFY(s->dialogs.all().isEmpty());
}

void TestAdvances::cardTextsFit_data()
{
    QTest::addColumn<QString>("dtLanc");
    QTest::addColumn<QString>("dtVenc");
    QTest::addColumn<double>("valor");
    QTest::addColumn<int>("fontSize"); // points; 0 keeps the system's font
    QTest::addColumn<QString>("lanc");
    QTest::addColumn<QString>("venc");
    QTest::addColumn<QString>("valorText");
    // A launch date stored with a time of day must still show as a bare date.
    QTest::newRow("launched at a time of day")
        << "2026-11-10 14:35:00" << "2026-12-10" << 450.0 << 0 << "10/11/2026" << "10/12/2026" << "450,00";
    QTest::newRow("due at a time of day, large amount")
        << "2026-11-10" << "2026-12-10 08:00:00" << 1234567.89 << 0 << "10/11/2026" << "10/12/2026" << "1.234.567,89";
    QTest::newRow("large font")
        << "2026-11-10 14:35:00" << "2026-12-10 23:59:59" << 1234567.89 << 14 << "10/11/2026" << "10/12/2026"
        << "1.234.567,89";
}

void TestAdvances::cardTextsFit()
{
    QFETCH(QString, dtLanc);
    QFETCH(QString, dtVenc);
    QFETCH(double, valor);
    QFETCH(int, fontSize);
    QFETCH(QString, lanc);
    QFETCH(QString, venc);
    QFETCH(QString, valorText);
    // A nonzero size enlarges the whole application font for this row; cleanup restores it.
    if (fontSize > 0) {
        QFont font = QApplication::font();
        font.setPointSize(fontSize);
        QApplication::setFont(font);
    }
    // The amount is written with two decimals, e.g. 1234567.89.
    s->sql(QString("insert into adt_salario values (7, 12, '%1', 'ADIANTAMENTO SALARIAL', 'VALE QUINZENA', 'PAGO', '%2', 4711, %3);")
               .arg(dtLanc, dtVenc)
               .arg(valor, 0, 'f', 2));
    auto *screen = openLoaded();
    QVERIFY(screen);
    // The single entry sits at index 1, below its month heading.
    pressButton(screen, 1);
    QVERIFY(screen->rctAdt->isVisible());
    // Dates as dates, never with a time of day.
    QCOMPARE(screen->lbDtLanc->text(), "Dt. Lanc.  \r" + lanc);
    QCOMPARE(screen->lbDtVenc->text(), "Dt. Venc.  \r" + venc);
    QCOMPARE(screen->lbValor->text(), "Valor R$   \r" + valorText);

    // Every line of every label fits its label whole: nothing is cut short.
    const QList<QLabel *> labels = {screen->lbDtLanc,     screen->lbFilial,  screen->lbDtVenc,
                                    screen->lbHistorico1, screen->lbHistorico, screen->lbHistorico2,
                                    screen->lbNumVale,    screen->lbValor};
    // Each label must lie inside the card's height, each \r-separated line must fit the label's
    // width, and all the lines together must fit its height.
    for (QLabel *label : labels) {
        const QFontMetrics fm(label->font());
        QVERIFY(label->geometry().bottom() < screen->rctAdt->height());
        const QStringList lines = label->text().split('\r');
        for (const QString &line : lines)
            QVERIFY2(fm.horizontalAdvance(line) <= label->contentsRect().width(),
                     qPrintable(label->objectName() + ": " + line));
        QVERIFY2(fm.lineSpacing() * lines.size() <= label->contentsRect().height(), qPrintable(label->objectName()));
    }
    // Labels of one row never overlap, and all stay on the card.
    QVERIFY(screen->lbDtLanc->geometry().right() < screen->lbFilial->geometry().left());
    QVERIFY(screen->lbFilial->geometry().right() < screen->lbDtVenc->geometry().left());
    QVERIFY(screen->lbNumVale->geometry().right() < screen->lbValor->geometry().left());
    QVERIFY(screen->lbDtLanc->geometry().left() >= 0);
    QVERIFY(screen->lbDtVenc->geometry().right() < screen->rctAdt->width());
    QVERIFY(screen->lbValor->geometry().right() < screen->rctAdt->width());
}

void TestAdvances::cardBindsRowKey()
{
    s->sql(kThreeAdvances);
    auto *screen = openLoaded();
    QVERIFY(screen);
    // A key that would read as SQL is only ever compared as a value; an advance no
    // longer in the table shows the captions alone.
    TListItemZel odd;
    odd.Text = "VALE";
    odd.ButtonText = "1";
    odd.TagString = "0' or '1' = '1";
    // Add appends the entry and returns its index.
    const int index = screen->lvListaAdt->Add(odd);
    screen->lvListaAdtButtonClick(index);
    QVERIFY(s->dialogs.all().isEmpty());
    QVERIFY(screen->rctAdt->isVisible());
    QCOMPARE(screen->lbDtLanc->text(), QString("Dt. Lanc.  \r"));
    QCOMPARE(screen->lbFilial->text(), QString("Cod. Filial\r"));
    QCOMPARE(screen->lbDtVenc->text(), QString("Dt. Venc.  \r"));
    QCOMPARE(screen->lbHistorico1->text(), QString());
    QCOMPARE(screen->lbHistorico->text(), QString());
    QCOMPARE(screen->lbHistorico2->text(), QString());
    QCOMPARE(screen->lbNumVale->text(), QString("Nº Vale    \r"));
    // With no matching row every value is empty, except the amount, which formats as "0,00".
    QCOMPARE(screen->lbValor->text(), QString("Valor R$   \r0,00"));

    // Pruned after loading: same card.
    s->sql("delete from adt_salario where numvale = 4711");
    screen->lvListaAdtButtonClick(1);
    QCOMPARE(screen->lbHistorico1->text(), QString());
    QCOMPARE(screen->lbValor->text(), QString("Valor R$   \r0,00"));
}

void TestAdvances::fadeInSteps()
{
    s->sql(kThreeAdvances);
    auto *screen = openLoaded();
    QVERIFY(screen);
    screen->lvListaAdtButtonClick(1);
    QVERIFY(screen->Timer1->isActive());
    // No event is processed here, so only these calls move the fade.
    const double fundo[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    for (int step = 0; step < 10; ++step) {
        // Each tick raises the card by 0.1 and the background by 0.1 up to a cap of 0.5; after the
        // tenth tick the card is at 1.0 and the timer stops.
        screen->Timer1Timer();
        QCOMPARE(screen->fundoOpacity(), fundo[step]);
        QCOMPARE(screen->cardOpacity(), (step + 1) / 10.0);
        QCOMPARE(screen->Timer1->isActive(), step < 9);
    }
    // A new card fades in anew.
    screen->rctFundoAdtClick(screen->rctAdt);
    screen->lvListaAdtButtonClick(2);
    QCOMPARE(screen->cardOpacity(), 0.0);
    QCOMPARE(screen->fundoOpacity(), 0.0);
    QVERIFY(screen->Timer1->isActive());
}

void TestAdvances::fadeInRunsOnTimer()
{
    s->sql(kThreeAdvances);
    auto *screen = openLoaded();
    QVERIFY(screen);
    pressButton(screen, 1);
    // QTRY runs the event loop, so the 20 ms timer drives all ten steps.
    QTRY_COMPARE(screen->cardOpacity(), 1.0);
    QTRY_VERIFY(!screen->Timer1->isActive());
    QCOMPARE(screen->fundoOpacity(), 0.5);
    QVERIFY(screen->rctAdt->isVisible());
}

void TestAdvances::tapCloses_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("background") << "rctFundoAdt";
    QTest::newRow("card") << "rctAdt";
    QTest::newRow("label on the card") << "lbHistorico";
    QTest::newRow("background over an entry's button") << "button";
}

void TestAdvances::tapCloses()
{
    QFETCH(QString, target);
    s->sql(kThreeAdvances);
    auto *screen = openLoaded();
    QVERIFY(screen);
    pressButton(screen, 1);
    QTRY_VERIFY(!screen->Timer1->isActive());
    QVERIFY(screen->rctAdt->isVisible());

    QWidget *where = nullptr;
    QPoint point;
    // The button's global centre is mapped into the background, and the point is checked to lie
    // outside the card, so the tap lands on the background alone.
    if (target == "button") {
        // The background takes the tap; the entry's button underneath does not.
        const QRect button = screen->lvListaAdt->buttonRect(1);
        const QPoint global = screen->lvListaAdt->entriesViewport()->mapToGlobal(button.center());
        where = screen->rctFundoAdt;
        point = where->mapFromGlobal(global);
        QVERIFY(!screen->rctAdt->geometry().contains(screen->MainLayout1->mapFromGlobal(global)));
    } else if (target == "rctFundoAdt") {
        where = screen->rctFundoAdt;
        point = QPoint(where->width() / 2, 10);
    } else {
        where = qobject_cast<QWidget *>(screen->FindComponent(target));
        QVERIFY(where && where->isVisible());
        point = where->rect().center();
    }
    QTest::mouseClick(where, Qt::LeftButton, {}, point);
    QVERIFY(!screen->rctFundoAdt->isVisible());
    QVERIFY(!screen->rctAdt->isVisible());
    // Closing the card leaves the selection unchanged.
    QCOMPARE(screen->lvListaAdt->ItemIndex(), 1);

    // The list works again once the card is gone.
    pressButton(screen, 2);
    QVERIFY(screen->rctAdt->isVisible());
    QCOMPARE(screen->lbNumVale->text(), QString("Nº Vale    \r4712"));
}

void TestAdvances::listQueryFailure()
{
    s->sql(kThreeAdvances);
    auto *screen = openLoaded();
    QVERIFY(screen);
    // Selects another entry so that resetting the selection after the failure shows.
    screen->lvListaAdt->setItemIndex(4);
    s->sql("drop table adt_salario");
    QVERIFY(refreshed(screen));
    // The message is a fixed prefix followed by the database's error text.
    QCOMPARE(s->dialogs.messages(), QStringList({"Erro ao Abrir Adiantamentos !!! no such table: adt_salario"}));
    // The entries stay; the first advance is selected again.
    QCOMPARE(screen->lvListaAdt->Count(), 5);
    QCOMPARE(screen->lvListaAdt->ItemIndex(), 1);
    // The list must not be left in its updating state after the failed load.
    QVERIFY(!screen->lvListaAdt->IsUpdating());
}

void TestAdvances::cardQueryFailure()
{
    s->sql(kThreeAdvances);
    auto *screen = openLoaded();
    QVERIFY(screen);
    s->sql("drop table adt_salario");
    // When the query fails, the card is not shown and the fade never starts.
    pressButton(screen, 2);
    QCOMPARE(s->dialogs.messages(), QStringList({"Erro ao Abrir Adiantamentos !!! no such table: adt_salario"}));
    QVERIFY(!screen->rctFundoAdt->isVisible());
    QVERIFY(!screen->rctAdt->isVisible());
    QVERIFY(!screen->Timer1->isActive());
}

void TestAdvances::back_data()
{
    QTest::addColumn<bool>("key");
    QTest::newRow("back button") << false;
    // Backspace is sent to the main form, not to the screen.
    QTest::newRow("backspace") << true;
}

void TestAdvances::back()
{
    QFETCH(bool, key);
    auto *screen = openLoaded();
    QVERIFY(screen);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem1);
    // ModalResult is set to 0 first, so finding 1 afterwards proves the back command set it.
    screen->ModalResult = 0;
    if (key)
        QTest::keyClick(formPrincipal, Qt::Key_Backspace);
    else
        QTest::mouseClick(screen->btnVoltar, Qt::LeftButton);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
    QCOMPARE(screen->ModalResult, 1);
    // Going back keeps the screen as the active form.
    QCOMPARE(formPrincipal->fActiveForm.data(), screen);
}

void TestAdvances::screenReplacedBeforeLoading()
{
    s->sql(kThreeAdvances);
    // The QPointer turns null once the screen is deleted.
    QPointer<TFormListaAdiantamentos> screen = openFromMenu();
    QVERIFY(screen);
    // Another screen replaces it before its list is built: nothing is loaded into it.
    formPrincipal->lbiListaPedidos->click();
    QVERIFY(!screen);
    // Gives any pending load time to run; no dialog may come from it.
    QTest::qWait(100);
    QVERIFY(s->dialogs.all().isEmpty());
    QVERIFY(openLoaded());
}

void TestAdvances::listLoadsWhileAWriteTransactionIsOpen()
{
    s->sql(kThreeAdvances);
    // A download holds its transaction with a row not committed yet.
    HeldTransaction download("insert into adt_salario values (4, 1, '2019-08-01', 'ADIANTAMENTO', 'VALE AGOSTO', '', "
                             "'2019-08-20', 4720, 10)");
    auto *screen = openFromMenu();
    QVERIFY(screen);
    QSignalSpy loaded(screen, &TFormListaAdiantamentos::listLoaded);
    QVERIFY(loaded.wait(40000));
    // The list loaded while the transaction was open, with the committed rows only.
    QVERIFY(download.isOpen());
    QCOMPARE(texts(screen->lvListaAdt), QStringList({"H:Mês/Ano: 07/2019", "VALE QUINZENA", "VALE MERCADORIA",
                                                     "H:Mês/Ano: 06/2019", "VALE JUNHO"}));
    QVERIFY(s->dialogs.all().isEmpty());
}

QTEST_MAIN(TestAdvances)
#include "tst_advances.moc"
