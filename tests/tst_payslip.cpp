// The payslip screen without a server: month list, delete, events and totals, kind
// selector, button rules and the back command.
#include "support/HeldTransaction.h"
#include "support/TestSupport.h"
#include "routines/FormatSettings.h"
#include "screens/FormHolerite.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QLineEdit>
#include <QListView>
#include <QTest>

using namespace zeltest;

namespace {

// One payslip line: employee, company, date, event, name, kind, P or D, amount.
struct Line {
    int emp;
    int codi;
    // The date is ISO text. pd is "P" for an earning and "D" for a deduction; the tests also use
    // "B", which counts as neither.
    const char *data;
    int evento;
    const char *nome;
    int tipo;
    const char *pd;
    double valor;
};

// Inserts each line through DM's DBZel connection with bound parameters. Dates and kinds are
// passed as Latin-1, event names as UTF-8 so accented names keep their letters.
void addLines(std::initializer_list<Line> lines)
{
    for (const Line &l : lines)
        DM->DBZel.exec(QStringLiteral("insert into olerite (i_empregados, codi_emp, data, i_eventos, nome_evento, "
                                      "tipo_proces, prov_desc, valor) values (:e, :c, :d, :ev, :n, :t, :pd, :v)"),
                       {{"e", l.emp}, {"c", l.codi}, {"d", QString::fromLatin1(l.data)}, {"ev", l.evento},
                        {"n", QString::fromUtf8(l.nome)}, {"t", l.tipo}, {"pd", QString::fromLatin1(l.pd)},
                        {"v", l.valor}});
}

// Adds a row to ass_holerite for one employee, company, date and kind. code is a QVariant so tests
// can store any value in ass_digital.
void addSignature(int emp, int codi, const char *data, int tipo, const QVariant &code)
{
    DM->DBZel.exec(QStringLiteral("insert into ass_holerite (i_empregado, codi_emp, data, tipo_proces, ass_digital) "
                                  "values (:e, :c, :d, :t, :a)"),
                   {{"e", emp}, {"c", codi}, {"d", QString::fromLatin1(data)}, {"t", tipo}, {"a", code}});
}

// Runs a single-value query on DM's connection; toInt gives 0 when the result is not a number.
int count(const QString &sql) { return DM->DBZel.scalar(sql).toInt(); }

// Processes events for up to 5 s until the screen reports no pending loaders. It returns false on
// timeout, which the calling QVERIFY turns into a failure.
bool settled(TFormHolerite *s)
{
    return QTest::qWaitFor([s] { return s->pendingLoads() == 0; }, 5000);
}

// The entries of a list as text: headings as "# text", others as "text|button|tagstring|tag".
QStringList entries(const TListViewZel *list)
{
    QStringList out;
    for (const TListItemZel &e : list->Items())
        out << (e.Heading ? QStringLiteral("# ") + e.Text
                          : QStringLiteral("%1|%2|%3|%4").arg(e.Text, e.ButtonText, e.TagString).arg(e.Tag));
    return out;
}

// Event entries as "text = detail", e.g. "1 - SALARIO BASE = 1.000,00".
QStringList details(const TListViewZel *list)
{
    QStringList out;
    for (const TListItemZel &e : list->Items())
        out << e.Text + QStringLiteral(" = ") + e.Detail;
    return out;
}

QStringList selectorItems(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Clicks the entry's centre inside the viewport, so the list's own mouse handling picks it.
void pick(TListViewZel *list, int position)
{
    QTest::mouseClick(list->entriesViewport(), Qt::LeftButton, {}, list->itemRect(position).center());
}

// Index of the month entry whose date starts its TagString.
int monthAt(const TListViewZel *list, const QString &date)
{
    const auto &items = list->Items();
    // TagString is the date followed by the company code, e.g. "2019-07-01" + "12", so a prefix
    // match finds the month whatever its company.
    for (int i = 0; i < items.size(); ++i)
        if (!items[i].Heading && items[i].TagString.startsWith(date))
            return i;
    return -1;
}

} // namespace

// One case: a private home, a dialog recorder and the program's modules.
struct Session {
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    Session()
    {
        // Brazilian formats are set before the application starts, so every screen built during
        // start-up sees them.
        zel::ResetFormatSettings(QLocale(QLocale::Portuguese, QLocale::Brazil));
        app.start();
        formPrincipal->TimeTestaConexao->stop(); // the tests decide the connected flag
    }
    // Restores the default formats, so the next test case starts from them.
    ~Session() { zel::ResetFormatSettings(); }

    // Calls the main window's menu handler directly and returns the hosted form, or null if
    // another form is active.
    TFormHolerite *open()
    {
        formPrincipal->lbiListaHoleritesClick(formPrincipal);
        return qobject_cast<TFormHolerite *>(formPrincipal->fActiveForm.data());
    }
};

// Each test builds its own Session, so no database rows, dialogs or window state carry from one
// test to the next.
class TestPayslip : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { configureTestApplication(); }

    void creationAndHosting();
    void monthListAcrossYears();
    void listsLoadWhileAWriteTransactionIsOpen();
    void monthEntryText_data();
    void monthEntryText();
    void emptyListAndEmptyingRefresh();
    void monthListQueryFailureKeepsEntries();
    void loadingIsDeferred();
    void loadersRunInStartOrder();
    void reloadOfTheSameMonth();
    void deleteMonth_data();
    void deleteMonth();
    void deleteFailureGoesToErrorReport();
    void deleteTakesTheMonthShownInTheQuestion();
    void deleteWaitsForADownloadWithoutFreezing();
    void eventsAndTotals_data();
    void eventsAndTotals();
    void kindSelector();
    void kindSelectorSkipsUnknownKinds();
    void singleKindHidesSelector();
    void previousSingleKindChoiceIsReplaced();
    void eventsQueryFailureKeepsWhatWasShown();
    void eventsOfDeletedPayslipEmpty();
    void anotherMonthOpensUnfiltered();
    void buttonRules();
    void pdfButtonFollowsConnection();
    void back_data();
    void back();
};

void TestPayslip::creationAndHosting()
{
    Session s;
    TFormHolerite *screen = s.open();
    QVERIFY(screen);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem1);
    // The screen's main layout is moved into the main window's container, so the screen shows
    // inside the main window.
    QCOMPARE(screen->MainLayout1->parentWidget(), formPrincipal->LayoutContainer);
    QCOMPARE(screen->vTipoProces(), 0);
    QVERIFY(screen->RotGer);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbMesAno);
    // The PDF, sign and delete buttons start disabled; delete is also hidden until a month is
    // picked.
    QVERIFY(!screen->btnGerarHolerite->isEnabled());
    QVERIFY(!screen->btnAssHolerite->isEnabled());
    QVERIFY(!screen->btnExcluir->isEnabled());
    QVERIFY(screen->btnExcluir->isHidden());
    QVERIFY(screen->rctTipoCalculo->isHidden());
    QCOMPARE(selectorItems(screen->cbxTipoCalculo), QStringList({"Todos"}));
    // Timer1 is already running at a 500 ms interval once the screen exists.
    QCOMPARE(screen->Timer1->interval(), 500);
    QVERIFY(screen->Timer1->isActive());
    QCOMPARE(screen->btnGerarHolerite->text(), QString("Gerar Holerite"));
    QCOMPARE(screen->btnAssHolerite->text(), QString("Assinar Holerite"));
    QCOMPARE(screen->btnExcluir->text(), QString("Excluir"));
    QCOMPARE(screen->btnAtualizar->text(), QString("Atualizar"));
    QCOMPARE(screen->Label1->text(), QString("Tipo do Calculo: "));
    QVERIFY(screen->lvListaMesAno->searchVisible());
    QVERIFY(screen->lvEventos->searchVisible());
    // The main window finds the named components.
    for (const char *name : {"MainLayout1", "btnVoltar", "btnAtualizar", "lvListaMesAno", "lvEventos",
                             "cbxTipoCalculo", "lbVenc", "lbDesc", "lbLiquid"})
        QVERIFY2(screen->FindComponent(QString::fromLatin1(name)), name);
    // Waits for the first opening's loads before asking again, so none are pending when the reuse
    // is checked.
    QVERIFY(settled(screen));
    // A second request reuses the screen.
    QCOMPARE(s.open(), screen);
    QVERIFY(settled(screen));
}

void TestPayslip::monthListAcrossYears()
{
    Session s;
    // The lines are given out of date order, over two years and two companies, so the list must
    // sort the dates falling under year headings.
    addLines({
        {123, 1, "2018-11-01", 1, "SALARIO", 11, "P", 900},
        {123, 12, "2019-07-01", 1, "SALARIO", 11, "P", 1000},
        {123, 1, "2018-12-20", 1, "13 SALARIO", 52, "P", 700},
        {123, 1, "2019-08-01", 1, "SALARIO", 11, "P", 1100},
        {123, 1, "2018-12-01", 1, "SALARIO", 11, "P", 950},
    });
    // Only August kind 11 has a signature row with a code. December's rows (one with an empty
    // code, one of kind 60 for a kind-11 date) leave those months unsigned, so a signature must
    // match date and kind.
    addSignature(123, 1, "2019-08-01", 11, "c0d1g0");
    addSignature(123, 1, "2018-12-20", 52, "");               // a row without a code
    addSignature(123, 1, "2018-12-01", 60, "outro-tipo");     // another kind of that date
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    // Each entry reads "MONTH - kind name |status|date+company|kind". December 2018 gets two
    // entries because its two dates differ; July's TagString names company 12.
    QCOMPARE(entries(screen->lvListaMesAno),
             QStringList({"# Ano: 2019",
                          "AGOSTO - FOLHA MENSAL |Assinado|2019-08-011|11",
                          "JULHO - FOLHA MENSAL |Não Ass.|2019-07-0112|11",
                          "# Ano: 2018",
                          "DEZEMBRO - 13º SALARIO  |Não Ass.|2018-12-201|52",
                          "DEZEMBRO - FOLHA MENSAL |Não Ass.|2018-12-011|11",
                          "NOVEMBRO - FOLHA MENSAL |Não Ass.|2018-11-011|11"}));
    // After loading, the first month entry below the 2019 heading is selected.
    QCOMPARE(screen->lvListaMesAno->ItemIndex(), 1);
    QVERIFY(s.dialogs.all().isEmpty());

    // Headings cannot be picked: a click on one leaves the month page in front.
    pick(screen->lvListaMesAno, 3);
    QCOMPARE(screen->lvListaMesAno->ItemIndex(), 1);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbMesAno);
    // No loader is pending, so a click on a heading starts no load.
    QCOMPARE(screen->pendingLoads(), 0);
}

void TestPayslip::monthEntryText_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // Kind names are padded to 13 characters after "MONTH - ". An unknown kind, such as 99, shows
    // its number without padding.
    QTest::newRow("january, monthly") << "2020-01-05" << 11 << "JANEIRO - FOLHA MENSAL ";
    QTest::newRow("february, termination") << "2020-02-01" << 42 << "FEVEREIRO - RECISAO      ";
    QTest::newRow("march, 13th advance") << "2020-03-01" << 51 << "MARÇO - ADIANT. 13º  ";
    QTest::newRow("april, 13th salary") << "2020-04-01" << 52 << "ABRIL - 13º SALARIO  ";
    QTest::newRow("may, vacation") << "2020-05-01" << 60 << "MAIO - FERIAS       ";
    QTest::newRow("june, unknown kind") << "2020-06-01" << 99 << "JUNHO - 99";
    QTest::newRow("september") << "2020-09-01" << 11 << "SETEMBRO - FOLHA MENSAL ";
    QTest::newRow("october") << "2020-10-01" << 11 << "OUTUBRO - FOLHA MENSAL ";
}

void TestPayslip::monthEntryText()
{
    QFETCH(QString, date);
    QFETCH(int, kind);
    QFETCH(QString, text);
    Session s;
    // No event name is given, so the entry text depends only on date and kind. Company 3 makes the
    // TagString the date followed by "3".
    DM->DBZel.exec("insert into olerite (i_empregados, codi_emp, data, i_eventos, tipo_proces, prov_desc, valor) "
                   "values (1, 3, :d, 1, :t, 'P', 10)",
                   {{"d", date}, {"t", kind}});
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    // One year heading plus one month entry make 2.
    QCOMPARE(screen->lvListaMesAno->Count(), 2);
    const TListItemZel &e = screen->lvListaMesAno->Item(1);
    QCOMPARE(e.Text, text);
    QCOMPARE(e.Tag, kind);
    QCOMPARE(e.TagString, date + "3");
    if (kind != 99)
        QCOMPARE(TFormHolerite::NomeTipoProces(kind).size(), 13);
}

void TestPayslip::emptyListAndEmptyingRefresh()
{
    Session s;
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    QCOMPARE(screen->lvListaMesAno->Count(), 0);
    QCOMPARE(screen->lvListaMesAno->ItemIndex(), -1);
    QVERIFY(s.dialogs.all().isEmpty());

    // A refresh that finds no rows any more empties the list.
    addLines({{1, 1, "2019-07-01", 1, "SALARIO", 11, "P", 10}});
    // The button's click goes through its signal. The load is deferred, so settled is needed
    // before counting.
    screen->btnAtualizar->click();
    QVERIFY(settled(screen));
    QCOMPARE(screen->lvListaMesAno->Count(), 2);
    DM->DBZel.exec("delete from olerite");
    screen->btnAtualizar->click();
    QVERIFY(settled(screen));
    QCOMPARE(screen->lvListaMesAno->Count(), 0);
    QCOMPARE(screen->lvListaMesAno->ItemIndex(), -1);
    QVERIFY(s.dialogs.all().isEmpty());
}

void TestPayslip::monthListQueryFailureKeepsEntries()
{
    Session s;
    addLines({{1, 1, "2019-07-01", 1, "SALARIO", 11, "P", 10}, {1, 1, "2019-06-01", 1, "SALARIO", 11, "P", 10}});
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    const QStringList before = entries(screen->lvListaMesAno);
    // Position 2 is the second month entry (June). The failing refresh moves the selection back to
    // 1, as the comment on the last check says.
    screen->lvListaMesAno->setItemIndex(2);
    // Renaming the table makes the month-list query fail on the next refresh.
    DM->DBZel.exec("alter table olerite rename to olerite_antigo");
    screen->btnAtualizarClick(screen);
    QVERIFY(settled(screen));
    // Exactly one error box is shown, with the screen's text before the SQLite error.
    QCOMPARE(s.dialogs.messages().size(), 1);
    const QString message = s.dialogs.messages().first();
    QVERIFY2(message.startsWith("Erro ao Abrir Lista Mes / Ano !!! no such table: olerite"), qPrintable(message));
    QCOMPARE(entries(screen->lvListaMesAno), before);
    QCOMPARE(screen->lvListaMesAno->ItemIndex(), 1); // the final step still selects position 1
}

void TestPayslip::loadingIsDeferred()
{
    Session s;
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    addLines({{1, 1, "2019-07-01", 1, "SALARIO", 11, "P", 10}});
    screen->btnAtualizarClick(screen);
    // The handler has returned; the body waits for the user-interface thread.
    QCOMPARE(screen->pendingLoads(), 1);
    // The row exists, but the list is still empty because the deferred load has not run yet.
    QCOMPARE(screen->lvListaMesAno->Count(), 0);
    QVERIFY(settled(screen));
    QCOMPARE(screen->lvListaMesAno->Count(), 2);

    // A pick starts three loaders and brings the events page at once.
    pick(screen->lvListaMesAno, 1);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbEventos);
    // A month pick starts three loaders; the page switch happens before any of them runs.
    QCOMPARE(screen->pendingLoads(), 3);
    QCOMPARE(screen->lvEventos->Count(), 0);
    QVERIFY(settled(screen));
    // Once settled, the single line of that month shows as one event entry.
    QCOMPARE(screen->lvEventos->Count(), 1);
}

void TestPayslip::loadersRunInStartOrder()
{
    Session s;
    addLines({{123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000}});
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    DM->DBZel.exec("alter table olerite rename to olerite_antigo");
    // Each message box runs its own event loop for a while, as a real one does.
    s.dialogs.onMessage = [](const QString &) { QTest::qWait(30); };
    screen->btnAtualizarClick(screen);
    // Called right after the refresh handler, so four loaders are queued: one for the month list
    // and three for the events.
    screen->lvListaMesAnoItemClick(screen->lvListaMesAno);
    QVERIFY(settled(screen));
    QStringList kinds;
    for (const QString &m : s.dialogs.messages())
        kinds << m.section(" !!! ", 0, 0);
    QCOMPARE(kinds, QStringList({"Erro ao Abrir Lista Mes / Ano", "Erro ao Abrir Eventos", "Erro ao Abrir Eventos",
                                 "Erro ao Abrir Eventos"}));
}

void TestPayslip::reloadOfTheSameMonth()
{
    Session s;
    addLines({{123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000}, {123, 1, "2019-07-01", 800, "VALE", 11, "D", 10}});
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    screen->lvListaMesAnoItemClick(screen->lvListaMesAno);
    QVERIFY(settled(screen));
    // A deduction shows negative: VALE, kind D, 10, gives -10,00.
    QCOMPARE(details(screen->lvEventos), QStringList({"1 - SALARIO BASE = 1.000,00", "800 - VALE = -10,00"}));

    // Nothing changed: the same entries, the first one selected again.
    screen->lvEventos->setItemIndex(1);
    // Reloading the same month selects the first event again, although position 1 was selected
    // before.
    screen->lvListaMesAnoItemClick(screen->lvListaMesAno);
    QVERIFY(settled(screen));
    QCOMPARE(details(screen->lvEventos), QStringList({"1 - SALARIO BASE = 1.000,00", "800 - VALE = -10,00"}));
    QCOMPARE(screen->lvEventos->ItemIndex(), 0);

    // A line written through the other connection shows, and counts in the totals.
    addLines({{123, 1, "2019-07-01", 2, "HORAS EXTRAS", 11, "P", 250}});
    screen->lvListaMesAnoItemClick(screen->lvListaMesAno);
    QVERIFY(settled(screen));
    QCOMPARE(details(screen->lvEventos).size(), 3);
    // Earnings are now 1000 + 250 = 1250, so the reload read the new row. "\r" separates the
    // caption from the amount in the label.
    QCOMPARE(screen->lbVenc->text(), QString("Vencim. \r1.250,00"));

    // Other separators write the same amounts anew.
    zel::SetDecimalSeparator(QLatin1Char('.'));
    // This reload runs with a point as decimal separator, and the thousands grouping becomes a
    // comma.
    screen->lvListaMesAnoItemClick(screen->lvListaMesAno);
    QVERIFY(settled(screen));
    // The formats are reset before the checks, so the texts written during the reload keep the
    // point format afterwards.
    zel::ResetFormatSettings();
    QVERIFY(details(screen->lvEventos).contains("2 - HORAS EXTRAS = 250.00"));
    QCOMPARE(screen->lbVenc->text(), QString("Vencim. \r1,250.00"));
    QVERIFY(s.dialogs.all().isEmpty());
}

void TestPayslip::deleteMonth_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("fromKey");
    // mrCancel stands for a closed box. Three answers go through the delete button and one through
    // the Delete key on the month list.
    QTest::newRow("yes, delete button") << int(zel::mrYes) << false;
    QTest::newRow("no, delete button") << int(zel::mrNo) << false;
    QTest::newRow("closed, delete button") << int(zel::mrCancel) << false;
    QTest::newRow("yes, delete key on the month list") << int(zel::mrYes) << true;
}

void TestPayslip::deleteMonth()
{
    QFETCH(int, answer);
    QFETCH(bool, fromKey);
    Session s;
    // 2019-07-01: company 12 with two kinds.
    addLines({
        {123, 12, "2019-07-01", 1, "SALARIO", 11, "P", 1000},
        {123, 12, "2019-07-01", 60, "FERIAS", 60, "P", 500},
        {123, 1, "2019-06-01", 1, "SALARIO", 11, "P", 900},
        {123, 1, "2019-07-02", 1, "SALARIO", 11, "P", 800},
    });
    // A signature row for company 12's July payslip. The delete below leaves ass_holerite
    // untouched.
    addSignature(123, 12, "2019-07-01", 11, "assinado");
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    // July is entered from company 12's rows, as its TagString "2019-07-0112" shows. 2019-07-02 is
    // a separate month entry.
    const int july = monthAt(screen->lvListaMesAno, "2019-07-01");
    QCOMPARE(screen->lvListaMesAno->Item(july).TagString, QString("2019-07-0112"));
    // A line of company 1 on the same date, added once the entry names company 12.
    addLines({{123, 1, "2019-07-01", 1, "SALARIO", 11, "P", 700}});
    pick(screen->lvListaMesAno, july);
    QVERIFY(settled(screen));
    // Queues the reply for the next question box.
    s.dialogs.answerNext(answer);
    if (fromKey) {
        // The key path goes back to the month page and focuses the list view, so the Delete key
        // reaches the list.
        screen->actTabMesAno->trigger();
        screen->lvListaMesAno->listView()->setFocus();
        QTest::keyClick(screen->lvListaMesAno->listView(), Qt::Key_Delete);
    } else {
        QVERIFY(screen->btnExcluir->isVisible());
        QTest::mouseClick(screen->btnExcluir, Qt::LeftButton);
    }
    QCOMPARE(s.dialogs.questions(), QStringList({"Confirma Excluir o Holerite ???"}));
    QVERIFY(settled(screen));
    if (answer == zel::mrYes) {
        // Yes removes only company 12's rows of that date, both kinds: 5 - 2 = 3 rows remain, and
        // company 1's row of the same date is kept.
        QCOMPARE(count("select count(*) from olerite where data = '2019-07-01' and codi_emp = 12"), 0);
        QCOMPARE(count("select count(*) from olerite where data = '2019-07-01' and codi_emp = 1"), 1);
        QCOMPARE(count("select count(*) from olerite"), 3);
        QCOMPARE(count("select count(*) from ass_holerite"), 1);
        // After the refresh, the remaining 2019-07-01 rows belong to company 1, so the entry's
        // TagString names it.
        QCOMPARE(screen->lvListaMesAno->Item(monthAt(screen->lvListaMesAno, "2019-07-01")).TagString,
                 QString("2019-07-011"));
        // Still four entries (heading, two July dates, June), the first selected, the month page
        // in front and delete hidden.
        QCOMPARE(screen->lvListaMesAno->Count(), 4);
        QCOMPARE(screen->lvListaMesAno->ItemIndex(), 1);
        QCOMPARE(screen->TabControl1->currentWidget(), screen->tbMesAno);
        QVERIFY(screen->btnExcluir->isHidden());
    } else {
        QCOMPARE(count("select count(*) from olerite"), 5);
        QCOMPARE(screen->lvListaMesAno->Count(), 4);
        // No or a closed box deletes nothing. The screen stays on the page the command came from:
        // the month list for the key, the events page for the button.
        QCOMPARE(screen->TabControl1->currentWidget(), fromKey ? screen->tbMesAno : screen->tbEventos);
    }
    QVERIFY(s.dialogs.messages().isEmpty());
}

void TestPayslip::deleteFailureGoesToErrorReport()
{
    Session s;
    addLines({{123, 1, "2019-07-01", 1, "SALARIO", 11, "P", 1000}});
    // The trigger aborts every delete on olerite with its own text, which becomes the whole error
    // message, with no prefix.
    DM->DBZel.exec("create trigger bloqueia before delete on olerite begin select raise(abort, 'exclusao bloqueada'); end");
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    pick(screen->lvListaMesAno, 1);
    QVERIFY(settled(screen));
    s.dialogs.answerNext(zel::mrYes);
    screen->btnExcluir->click();
    // The error is shown before click() returns; a refresh and page change do not follow the
    // failure.
    QCOMPARE(s.dialogs.messages(), QStringList({"exclusao bloqueada"}));
    // Neither the refresh nor the page change ran.
    QCOMPARE(screen->pendingLoads(), 0);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbEventos);
    QCOMPARE(count("select count(*) from olerite"), 1);
}

void TestPayslip::deleteTakesTheMonthShownInTheQuestion()
{
    Session s;
    addLines({
        {123, 1, "2019-08-01", 1, "SALARIO", 11, "P", 1000},
        {123, 1, "2019-07-01", 1, "SALARIO", 11, "P", 900},
        {123, 1, "2019-06-01", 1, "SALARIO", 11, "P", 800},
    });
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    const int june = monthAt(screen->lvListaMesAno, "2019-06-01");
    pick(screen->lvListaMesAno, june);
    QVERIFY(settled(screen));
    screen->actTabMesAno->trigger();
    // Going back to the month page keeps June selected.
    QCOMPARE(screen->lvListaMesAno->ItemIndex(), june);
    // A refresh is pending when the question opens; it runs while the box is open and
    // selects the first month, as a real box's event loop lets it.
    screen->btnAtualizarClick(screen);
    s.dialogs.answerNext(zel::mrYes);
    // Runs while the question box is open: the pending refresh finishes and selects the first
    // month, August. The counts below show June was deleted, so the month was taken before the
    // question opened.
    s.dialogs.onQuestion = [&](const QString &) {
        QVERIFY(settled(screen));
        QCOMPARE(screen->lvListaMesAno->ItemIndex(), 1);
    };
    screen->lvListaMesAno->listView()->setFocus();
    QTest::keyClick(screen->lvListaMesAno->listView(), Qt::Key_Delete);
    // Cleared so that no later question runs these checks.
    s.dialogs.onQuestion = nullptr;
    QCOMPARE(s.dialogs.questions(), QStringList({"Confirma Excluir o Holerite ???"}));
    QVERIFY(settled(screen));
    QCOMPARE(count("select count(*) from olerite where data = '2019-06-01'"), 0);
    QCOMPARE(count("select count(*) from olerite where data = '2019-08-01'"), 1);
    QCOMPARE(count("select count(*) from olerite"), 2);
}

void TestPayslip::eventsAndTotals_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("commaDecimal");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("totals");
    // In the third row the system formats are American but the separator was set to a comma, and
    // the expected grouping switches to a point with it.
    QTest::newRow("brazilian settings") << "pt_BR" << false
        << QStringList({"1 - SALARIO BASE = 1.000,00", "5 - HORAS EXTRAS = 250,00", "900 - INSS = -80,00"})
        << QStringList({"Vencim. \r1.250,00", "Desc.   \r80,00", "Líquid. \r1.170,00"});
    QTest::newRow("american settings") << "en_US" << false
        << QStringList({"1 - SALARIO BASE = 1,000.00", "5 - HORAS EXTRAS = 250.00", "900 - INSS = -80.00"})
        << QStringList({"Vencim. \r1,250.00", "Desc.   \r80.00", "Líquid. \r1,170.00"});
    QTest::newRow("american settings, comma set by another screen") << "en_US" << true
        << QStringList({"1 - SALARIO BASE = 1.000,00", "5 - HORAS EXTRAS = 250,00", "900 - INSS = -80,00"})
        << QStringList({"Vencim. \r1.250,00", "Desc.   \r80,00", "Líquid. \r1.170,00"});
}

void TestPayslip::eventsAndTotals()
{
    QFETCH(QString, locale);
    QFETCH(bool, commaDecimal);
    QFETCH(QStringList, events);
    QFETCH(QStringList, totals);
    Session s;
    // Set after Session, whose constructor installs Brazilian formats.
    zel::ResetFormatSettings(QLocale(locale));
    if (commaDecimal)
        zel::SetDecimalSeparator(QLatin1Char(','));
    // The "B" line and the June line must stay out of the totals: earnings 1000 + 250 = 1250,
    // deductions 80, net 1250 - 80 = 1170.
    addLines({
        {123, 1, "2019-07-01", 900, "INSS", 11, "D", 80},
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 5, "HORAS EXTRAS", 11, "P", 250},
        {123, 1, "2019-07-01", 700, "INFORMATIVO", 11, "B", 55},   // neither earning nor deduction
        {123, 1, "2019-06-01", 1, "SALARIO BASE", 11, "P", 999},
    });
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-07-01"));
    QVERIFY(settled(screen));
    QStringList shown = details(screen->lvEventos);
    // Earnings first, then deductions; no order inside each group.
    QCOMPARE(shown.size(), 3);
    // The deduction must come last. Only the earnings are sorted before comparing, so any order
    // within that group passes.
    QCOMPARE(shown.last(), events.last());
    std::sort(shown.begin(), shown.end() - 1);
    QCOMPARE(shown, events);
    QCOMPARE(screen->lbVenc->text(), totals[0]);
    QCOMPARE(screen->lbDesc->text(), totals[1]);
    QCOMPARE(screen->lbLiquid->text(), totals[2]);
    QCOMPARE(screen->lvEventos->ItemIndex(), 0);
    const TListItemZel &first = screen->lvEventos->Item(0);
    // Event entries carry the employee (123) in Tag and the event number, the text before " - ",
    // in TagString.
    QCOMPARE(first.Tag, 123);
    QCOMPARE(first.TagString, first.Text.section(" - ", 0, 0));
    // The month has a single kind (11), so the kind selector stays hidden.
    QVERIFY(screen->rctTipoCalculo->isHidden());
    QVERIFY(s.dialogs.all().isEmpty());
}

void TestPayslip::kindSelector()
{
    Session s;
    addLines({
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 900, "INSS", 11, "D", 80},
        {123, 1, "2019-07-01", 60, "FERIAS", 60, "P", 400},
        {123, 1, "2019-07-01", 910, "IRRF FERIAS", 60, "D", 30},
        // The same event with the same amount in both kinds shows once, counts twice.
        {123, 1, "2019-07-01", 800, "VALE", 11, "D", 10},
        {123, 1, "2019-07-01", 800, "VALE", 60, "D", 10},
    });
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    QCOMPARE(screen->lvListaMesAno->Count(), 2); // one entry for the date's two kinds
    pick(screen->lvListaMesAno, 1);
    QVERIFY(settled(screen));
    QVERIFY(!screen->rctTipoCalculo->isHidden());
    QCOMPARE(selectorItems(screen->cbxTipoCalculo), QStringList({"TODOS ", "FOLHA MENSAL ", "FERIAS       "}));
    QCOMPARE(screen->cbxTipoCalculo->currentIndex(), 0);
    QCOMPARE(screen->vTipoProces(), 0);
    // Six lines give five entries because the two equal VALE lines merge. The totals still count
    // both: earnings 1000 + 400 = 1400, deductions 80 + 30 + 10 + 10 = 130.
    QCOMPARE(screen->lvEventos->Count(), 5);
    QCOMPARE(screen->lbVenc->text(), QString("Vencim. \r1.400,00"));
    QCOMPARE(screen->lbDesc->text(), QString("Desc.   \r130,00"));

    // Choosing the vacation entry: one reload, whatever events report the choice.
    screen->cbxTipoCalculo->setCurrentIndex(2);
    // Changing the index alone starts two loaders. The popup-close and exit handlers called next
    // add none.
    QCOMPARE(screen->pendingLoads(), 2);
    screen->cbxTipoCalculoClosePopup(screen->cbxTipoCalculo);
    screen->cbxTipoCalculoExit(screen->cbxTipoCalculo);
    QCOMPARE(screen->pendingLoads(), 2);
    QCOMPARE(screen->vTipoProces(), 60);
    QVERIFY(settled(screen));
    QStringList shown = details(screen->lvEventos);
    std::sort(shown.begin(), shown.end());
    // Kind 60 alone: FERIAS 400 earned, IRRF 30 plus VALE 10 deducted, so 40 in deductions and 400
    // - 40 = 360 net.
    QCOMPARE(shown, QStringList({"60 - FERIAS = 400,00", "800 - VALE = -10,00", "910 - IRRF FERIAS = -30,00"}));
    QCOMPARE(screen->lbVenc->text(), QString("Vencim. \r400,00"));
    QCOMPARE(screen->lbDesc->text(), QString("Desc.   \r40,00"));
    QCOMPARE(screen->lbLiquid->text(), QString("Líquid. \r360,00"));

    // Back to all kinds.
    screen->cbxTipoCalculo->setCurrentIndex(0);
    // Choosing index 0 sets the kind back to 0 at once. The net is then 1400 - 130 = 1270.
    QCOMPARE(screen->vTipoProces(), 0);
    QVERIFY(settled(screen));
    QCOMPARE(screen->lvEventos->Count(), 5);
    QCOMPARE(screen->lbLiquid->text(), QString("Líquid. \r1.270,00"));
    QVERIFY(s.dialogs.all().isEmpty());
}

void TestPayslip::kindSelectorSkipsUnknownKinds()
{
    Session s;
    addLines({
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 2, "OUTRO", 99, "P", 10},
    });
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    pick(screen->lvListaMesAno, 1);
    QVERIFY(settled(screen));
    QVERIFY(!screen->rctTipoCalculo->isHidden());
    // Kind 99 has no name, so it gets no selector item, though its line still shows among the two
    // events.
    QCOMPARE(selectorItems(screen->cbxTipoCalculo), QStringList({"TODOS ", "FOLHA MENSAL "}));
    QCOMPARE(screen->lvEventos->Count(), 2);
}

void TestPayslip::singleKindHidesSelector()
{
    Session s;
    addLines({
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 60, "FERIAS", 60, "P", 400},
        {123, 1, "2019-06-01", 1, "SALARIO BASE", 11, "P", 900},
    });
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-07-01"));
    QVERIFY(settled(screen));
    QVERIFY(!screen->rctTipoCalculo->isHidden());
    screen->actTabMesAno->trigger();
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-06-01"));
    QVERIFY(settled(screen));
    // June has one kind, so the selector hides again; it does not keep July's state.
    QVERIFY(screen->rctTipoCalculo->isHidden());
    QCOMPARE(details(screen->lvEventos), QStringList({"1 - SALARIO BASE = 900,00"}));
    QCOMPARE(screen->lvEventos->ItemIndex(), 0);
}

void TestPayslip::previousSingleKindChoiceIsReplaced()
{
    // A single kind chosen for July: picking June (one kind, no selector) ends
    // showing all of June, not June's lines of July's chosen kind.
    Session s;
    addLines({
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 60, "FERIAS", 60, "P", 400},
        {123, 1, "2019-06-01", 1, "SALARIO BASE", 11, "P", 900},
        {123, 1, "2019-06-01", 900, "INSS", 11, "D", 90},
    });
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    // The July-then-June sequence is repeated five times, each round starting from the state the
    // previous one left.
    for (int round = 0; round < 5; ++round) {
        screen->actTabMesAno->trigger();
        pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-07-01"));
        QVERIFY(settled(screen));
        screen->cbxTipoCalculo->setCurrentIndex(2);
        QVERIFY(settled(screen));
        QCOMPARE(details(screen->lvEventos), QStringList({"60 - FERIAS = 400,00"}));
        screen->actTabMesAno->trigger();
        pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-06-01"));
        QVERIFY(settled(screen));
        // Picking June resets the kind to 0 although July had kind 60 chosen, so June shows both
        // its lines: 900 - 90 = 810 net.
        QCOMPARE(screen->vTipoProces(), 0);
        QCOMPARE(details(screen->lvEventos), QStringList({"1 - SALARIO BASE = 900,00", "900 - INSS = -90,00"}));
        QCOMPARE(screen->lbLiquid->text(), QString("Líquid. \r810,00"));
    }
}

void TestPayslip::eventsQueryFailureKeepsWhatWasShown()
{
    Session s;
    addLines({
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 60, "FERIAS", 60, "P", 400},
    });
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    pick(screen->lvListaMesAno, 1);
    QVERIFY(settled(screen));
    const QStringList events = details(screen->lvEventos);
    const QString venc = screen->lbVenc->text();
    DM->DBZel.exec("alter table olerite rename to olerite_antigo");
    screen->actTabMesAno->trigger();
    pick(screen->lvListaMesAno, 1);
    QVERIFY(settled(screen));
    const QStringList messages = s.dialogs.messages();
    // Each of the three event loaders reports the failure. The events, totals and three-item
    // selector stay as July's first load left them.
    QCOMPARE(messages.size(), 3);
    for (const QString &m : messages)
        QVERIFY2(m.startsWith("Erro ao Abrir Eventos !!! no such table: olerite"), qPrintable(m));
    QCOMPARE(details(screen->lvEventos), events);
    QCOMPARE(screen->lbVenc->text(), venc);
    QVERIFY(!screen->rctTipoCalculo->isHidden());
    QCOMPARE(selectorItems(screen->cbxTipoCalculo).size(), 3);
}

void TestPayslip::anotherMonthOpensUnfiltered()
{
    Session s;
    addLines({
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 900, "INSS", 11, "D", 80},
        {123, 1, "2019-06-01", 1, "SALARIO BASE", 11, "P", 900},
        {123, 1, "2019-06-01", 900, "INSS", 11, "D", 70},
    });
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-07-01"));
    QVERIFY(settled(screen));
    // Typing into the event search box filters the view to the single INSS row.
    QTest::keyClicks(screen->lvEventos->searchBox(), "INSS");
    QCOMPARE(screen->lvEventos->model()->rowCount(), 1);
    screen->actTabMesAno->trigger();
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-06-01"));
    QVERIFY(settled(screen));
    // Picking another month clears the search text, so both of June's events are visible.
    QCOMPARE(screen->lvEventos->searchBox()->text(), QString());
    QCOMPARE(screen->lvEventos->model()->rowCount(), 2);
}

void TestPayslip::eventsOfDeletedPayslipEmpty()
{
    Session s;
    addLines({
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 60, "FERIAS", 60, "P", 400},
        {123, 1, "2019-06-01", 1, "SALARIO BASE", 11, "P", 900},
    });
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-07-01"));
    QVERIFY(settled(screen));
    QCOMPARE(screen->lvEventos->Count(), 2);
    // June's lines go behind the screen's back; picking June shows nothing of July.
    DM->DBZel.exec("delete from olerite where data = '2019-06-01'");
    screen->actTabMesAno->trigger();
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-06-01"));
    QVERIFY(settled(screen));
    // The events list empties, the totals read 0,00 and the selector is hidden; nothing of July
    // remains.
    QCOMPARE(screen->lvEventos->Count(), 0);
    QCOMPARE(screen->lbVenc->text(), QString("Vencim. \r0,00"));
    QCOMPARE(screen->lbDesc->text(), QString("Desc.   \r0,00"));
    QCOMPARE(screen->lbLiquid->text(), QString("Líquid. \r0,00"));
    QVERIFY(screen->rctTipoCalculo->isHidden());
    QVERIFY(s.dialogs.all().isEmpty());
}

void TestPayslip::buttonRules()
{
    Session s;
    addLines({
        {123, 1, "2019-08-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
    });
    addSignature(123, 1, "2019-08-01", 11, "assinado");
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-08-01"));
    // The states are checked right after each pick, before the loads settle. A signed month
    // disables signing but enables and shows delete.
    QVERIFY(!screen->btnAssHolerite->isEnabled());
    QVERIFY(screen->btnExcluir->isEnabled());
    QVERIFY(screen->btnExcluir->isVisible());
    QVERIFY(settled(screen));
    screen->actTabMesAno->trigger();
    // Going back to the month page disables and hides delete again.
    QVERIFY(!screen->btnExcluir->isEnabled());
    QVERIFY(screen->btnExcluir->isHidden());
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-07-01"));
    // An unsigned month enables the sign button; returning to the month page disables it.
    QVERIFY(screen->btnAssHolerite->isEnabled());
    QVERIFY(settled(screen));
    screen->actTabMesAno->trigger();
    QVERIFY(!screen->btnAssHolerite->isEnabled());
    QVERIFY(screen->btnExcluir->isHidden());
}

void TestPayslip::pdfButtonFollowsConnection()
{
    Session s;
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    QVERIFY(!screen->btnGerarHolerite->isEnabled());
    // Session stopped the connection-check timer, so only these calls change the flag. The PDF
    // button follows within a second each way.
    DM->setvConectado(true);
    QTRY_VERIFY_WITH_TIMEOUT(screen->btnGerarHolerite->isEnabled(), 1000);
    DM->setvConectado(false);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->btnGerarHolerite->isEnabled(), 1000);
}

void TestPayslip::back_data()
{
    QTest::addColumn<QString>("page");     // "months", "signed", "unsigned"
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("backKey");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("screenPage"); // page of the screen afterwards
    QTest::addColumn<QString>("windowPage"); // page of the main window afterwards
    // From the month list, going back leaves to the main window's home page without asking. From a
    // signed payslip it returns to the months. An unsigned one asks first: No returns to the
    // months, and a closed box keeps the events page.
    QTest::newRow("month list") << "months" << 0 << false << false << "tbMesAno" << "tabPrincipal";
    QTest::newRow("month list, back key") << "months" << 0 << true << false << "tbMesAno" << "tabPrincipal";
    QTest::newRow("signed") << "signed" << 0 << false << false << "tbMesAno" << "TabItem1";
    QTest::newRow("unsigned, no") << "unsigned" << int(zel::mrNo) << false << true << "tbMesAno" << "TabItem1";
    QTest::newRow("unsigned, closed") << "unsigned" << int(zel::mrCancel) << false << true << "tbEventos" << "TabItem1";
    // Yes signs: the signing command first brings the web-page area.
    QTest::newRow("unsigned, yes, back key") << "unsigned" << int(zel::mrYes) << true << true << "tbMesAno" << "TabItem2";
}

void TestPayslip::back()
{
    QFETCH(QString, page);
    QFETCH(int, answer);
    QFETCH(bool, backKey);
    QFETCH(bool, asks);
    QFETCH(QString, screenPage);
    QFETCH(QString, windowPage);
    Session s;
    addLines({
        {123, 1, "2019-08-01", 1, "SALARIO BASE", 11, "P", 1000},
        {123, 1, "2019-07-01", 1, "SALARIO BASE", 11, "P", 1000},
    });
    addSignature(123, 1, "2019-08-01", 11, "assinado");
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    if (page != "months") {
        pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, page == "signed" ? "2019-08-01" : "2019-07-01"));
        QVERIFY(settled(screen));
    }
    // ModalResult is cleared so the final check shows the back command set it to 1 in every row.
    screen->ModalResult = 0;
    s.dialogs.answerNext(answer);
    if (backKey) {
        // Focus is taken off the month list before the Backspace key is sent to the main window.
        screen->lvListaMesAno->listView()->clearFocus();
        QTest::keyClick(formPrincipal, Qt::Key_Backspace);
    } else {
        QTest::mouseClick(screen->btnVoltar, Qt::LeftButton);
    }
    // The sign question comes only from an unsigned payslip's events page.
    QCOMPARE(s.dialogs.questions(), asks ? QStringList({"Deseja assinar o Holerite ???"}) : QStringList());
    QCOMPARE(screen->TabControl1->currentWidget()->objectName(), screenPage);
    QCOMPARE(formPrincipal->TabControl1->currentWidget()->objectName(), windowPage);
    QCOMPARE(screen->ModalResult, 1);
    QVERIFY(settled(screen));
    QVERIFY(s.dialogs.messages().isEmpty());
}

void TestPayslip::listsLoadWhileAWriteTransactionIsOpen()
{
    Session s;
    addLines({{123, 1, "2019-07-01", 1, "SALARIO", 11, "P", 1000}, {123, 1, "2019-07-01", 2, "INSS", 11, "D", 80}});
    // A download holds its transaction with lines not committed yet, one of them of the
    // month shown.
    HeldTransaction download("insert into olerite (i_empregados, codi_emp, data, i_eventos, nome_evento, tipo_proces, "
                             "prov_desc, valor) values (123, 1, '2019-08-01', 1, 'SALARIO', 11, 'P', 1100), "
                             "(123, 1, '2019-07-01', 3, 'HORA EXTRA', 11, 'P', 50)");
    TFormHolerite *screen = s.open();
    QVERIFY(screen);
    // The loads must finish while the transaction is still open; the 40 s limit leaves room for a
    // lock wait before that.
    QVERIFY(QTest::qWaitFor([screen] { return screen->pendingLoads() == 0; }, 40000));
    QVERIFY(download.isOpen());
    // Only committed rows are read: no August entry from the held insert.
    QCOMPARE(entries(screen->lvListaMesAno),
             QStringList({"# Ano: 2019", "JULHO - FOLHA MENSAL |Não Ass.|2019-07-011|11"}));
    pick(screen->lvListaMesAno, 1);
    QVERIFY(QTest::qWaitFor([screen] { return screen->pendingLoads() == 0; }, 40000));
    QVERIFY(download.isOpen());
    // July shows its two committed events, not the held third one.
    QCOMPARE(details(screen->lvEventos).size(), 2);
    QVERIFY(s.dialogs.all().isEmpty());
}

// The delete waits for a download's transaction off the window's thread: the window
// keeps turning and drops input meanwhile; the month goes once the download is over.
void TestPayslip::deleteWaitsForADownloadWithoutFreezing()
{
    Session s;
    addLines({{123, 1, "2019-07-01", 1, "SALARIO", 11, "P", 1000}, {123, 1, "2019-06-01", 1, "SALARIO", 11, "P", 900}});
    TFormHolerite *screen = s.open();
    QVERIFY(settled(screen));
    pick(screen->lvListaMesAno, monthAt(screen->lvListaMesAno, "2019-07-01"));
    QVERIFY(settled(screen));
    // The download keeps an uncommitted insert open, so the delete has to wait for its
    // transaction.
    auto download = std::make_unique<HeldTransaction>(
        "insert into olerite (i_empregados, codi_emp, data, i_eventos, nome_evento, tipo_proces, prov_desc, valor) "
        "values (123, 1, '2019-08-01', 1, 'SALARIO', 11, 'P', 1100)");
    CommandWaitProbe probe;
    // The probe counts event-loop ticks while the command waits, and releases the download on tick
    // 100, so the wait lasts at least 100 ticks.
    probe.onTick = [&](int tick) {
        if (tick == 100)
            download->release();
    };
    s.dialogs.answerNext(zel::mrYes);
    QTest::mouseClick(screen->btnExcluir, Qt::LeftButton);
    // The probe sent input during the wait, the loop kept turning for at least 100 ticks, and a
    // busy indicator was shown.
    QVERIFY(probe.inputSent());
    QVERIFY2(probe.ticksWhileWaiting() >= 100, qPrintable(QString::number(probe.ticksWhileWaiting())));
    QVERIFY(probe.indicatorShown());
    // Backspace mid-wait would have asked to sign the month shown.
    QCOMPARE(s.dialogs.questions(), QStringList({"Confirma Excluir o Holerite ???"}));
    QVERIFY(settled(screen));
    // July's line is gone once the wait ends.
    QCOMPARE(count("select count(*) from olerite where data = '2019-07-01'"), 0);
    QCOMPARE(count("select count(*) from olerite"), 1);   // the download rolled back
    // After the delete, the month page is in front and the list holds the 2019 heading and June.
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbMesAno);
    QCOMPARE(screen->lvListaMesAno->Count(), 2);
    QVERIFY(s.dialogs.messages().isEmpty());
}

QTEST_MAIN(TestPayslip)
#include "tst_payslip.moc"
