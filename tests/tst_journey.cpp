// The whole journey of an employee, through the widgets, against the reference server:
// registration, login, synchronisation, payslips (PDF and signing), advances, orders,
// password change, back keys and the exit question; then a second start of the program
// on the same files, without a server. With ZEL_TEST_TLS=1 (tst_journey_tls) the same
// journey runs over HTTPS, with a certificate made for the run.
#include "support/DevServer.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"
#include "screens/FormEnvCPFEmail.h"
#include "screens/FormHolerite.h"
#include "screens/FormListaAdiantamentos.h"
#include "screens/FormListaPedidos.h"
#include "screens/FormTrocaSenha.h"
#include "server/CM.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zeltest;

namespace {

const QString kSuccess = QStringLiteral("Cadastro efetuado com Sucesso !!! ") + QStringLiteral("\r")
    + QStringLiteral("Sua senha inicial é \"KELMOR\" ");
const QString kExitQuestion = QStringLiteral("Deseja realmente fechar a aplicação ???");
const QString kSignQuestion = QStringLiteral("Deseja assinar o Holerite ???");
const QString kPasswordUpdated = QStringLiteral("Senha atualizada com sucesso ... ");
const QString kWrongPassword = QStringLiteral("Senha invádida !!!");
// The payslip date that carries a monthly and a vacation payslip, unsigned on the server.
const QString kTwoKinds = QStringLiteral("2025-07-01");

QWidget *currentPage() { return formPrincipal->TabControl1->currentWidget(); }

QString brl(double value) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(value, 'f', 2); }

// The entries of a list as "H:text" for headings and "text" otherwise.
QStringList texts(const TListViewZel *list)
{
    QStringList out;
    for (const TListItemZel &item : list->Items())
        out << (item.Heading ? QStringLiteral("H:") + item.Text : item.Text);
    return out;
}

// A two-line label's caption and value.
QStringList lines(const QLabel *label)
{
    return label->text().split(QRegularExpression("\r\n|\r|\n"));
}

QStringList headings(const TListViewZel *list)
{
    QStringList out;
    for (const TListItemZel &item : list->Items())
        if (item.Heading)
            out << item.Text;
    return out;
}

QStringList buttonTexts(const TListViewZel *list)
{
    QStringList out;
    for (const TListItemZel &item : list->Items())
        if (!item.Heading)
            out << item.ButtonText;
    return out;
}

int positionOf(const TListViewZel *list, const std::function<bool(const TListItemZel &)> &match)
{
    const auto &items = list->Items();
    for (int i = 0; i < items.size(); ++i)
        if (!items[i].Heading && match(items[i]))
            return i;
    return -1;
}

// A press gives a button the focus before its click, as the mouse does.
bool press(QAbstractButton *button)
{
    if (!button->isVisible() || !button->isEnabled())
        return false;
    button->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Focuses a button (as Tab would) and presses a key there; the window gets what the
// button does not use.
bool keyOnButton(QAbstractButton *button, Qt::Key key)
{
    if (!button->isVisible())
        return false;
    button->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([button] { return button->hasFocus(); }, 1000))
        return false;
    QTest::keyClick(button, key);
    return true;
}

// A key pressed on whatever holds the focus (the window itself when nothing does).
void keyOnFocus(Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    QTest::keyClick(target ? target : formPrincipal, key);
}

// Opens the drawer with its button on the home page and picks a menu item.
bool fromMenu(QPushButton *item)
{
    if (currentPage() != formPrincipal->tabPrincipal || formPrincipal->drawerOpen())
        return false;
    QTest::mouseClick(formPrincipal->MasterButton, Qt::LeftButton);
    if (!formPrincipal->drawerOpen() || !item->isVisible() || !item->isEnabled())
        return false;
    QTest::mouseClick(item, Qt::LeftButton);
    return !formPrincipal->drawerOpen();
}

void clickEntry(TListViewZel *list, int position)
{
    QTest::mouseClick(list->entriesViewport(), Qt::LeftButton, {}, list->itemRect(position).center());
}

void clickEntryButton(TListViewZel *list, int position)
{
    QTest::mouseClick(list->entriesViewport(), Qt::LeftButton, {}, list->buttonRect(position).center());
}

// Types into a field that gets the focus first; the text replaces what it held.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    typeText(edit, text);
}

bool settled(TFormHolerite *s)
{
    return QTest::qWaitFor([s] { return s->pendingLoads() == 0; }, 5000);
}

template <class Screen> Screen *hosted() { return qobject_cast<Screen *>(formPrincipal->fActiveForm.data()); }

} // namespace

class TestJourney : public QObject {
    Q_OBJECT

    TestCertificates certs;
    DevServer server;
    std::unique_ptr<TempHome> home;
    std::unique_ptr<DialogRecorder> dialogs;
    std::unique_ptr<UrlRecorder> urls;
    std::unique_ptr<TerminateRecorder> terminate;
    std::unique_ptr<AppFixture> app;

    // What the screens showed with the server, to compare after the second start.
    QStringList monthsSeen, advancesSeen, ordersSeen, itemsSeen;
    QString signedKind;

    QJsonArray serverRows(const QString &sql)
    {
        return server.sql(sql, {{"cpf", DevServer::demoCpf()}}).value("rows").toArray();
    }

    // Logs in on the login page: typed password, then Enter.
    void login(const QString &typed)
    {
        QCOMPARE(currentPage(), formPrincipal->tabLogin);
        QVERIFY(formPrincipal->LaySenha->isVisible());
        typeInto(formPrincipal->EdSenha, typed);
        QTest::keyClick(formPrincipal->EdSenha, Qt::Key_Return);
    }

    TFormHolerite *openPayslips()
    {
        if (!fromMenu(formPrincipal->lbiListaHolerites))
            return nullptr;
        auto *s = hosted<TFormHolerite>();
        if (!s || currentPage() != formPrincipal->TabItem1 || !settled(s))
            return nullptr;
        return s;
    }

    // Picks the month of kTwoKinds on the month list; the events page comes.
    bool pickTwoKindsMonth(TFormHolerite *s)
    {
        const int pos = positionOf(s->lvListaMesAno, [](const TListItemZel &i) { return i.TagString.startsWith(kTwoKinds); });
        if (pos < 0)
            return false;
        clickEntry(s->lvListaMesAno, pos);
        return settled(s) && s->TabControl1->currentWidget() == s->tbEventos && s->lvListaMesAno->ItemIndex() == pos;
    }

    template <class Screen> Screen *openList(QPushButton *item)
    {
        if (!fromMenu(item))
            return nullptr;
        auto *s = hosted<Screen>();
        if (!s)
            return nullptr;
        // The refresh runs deferred: it has not run yet when the menu command returns.
        QSignalSpy loaded(s, &Screen::listLoaded);
        if (!loaded.wait(5000))
            return nullptr;
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        configureTestApplication();
        if (qEnvironmentVariableIntValue("ZEL_TEST_TLS")) {
            QVERIFY2(certs.make(), qPrintable(certs.errorString()));
            server.setTls(certs.certFile(TestCertificates::Good), certs.keyFile(), certs.caFile());
        }
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        home = std::make_unique<TempHome>();
        dialogs = std::make_unique<DialogRecorder>();
        urls = std::make_unique<UrlRecorder>();
        terminate = std::make_unique<TerminateRecorder>();
        app = std::make_unique<AppFixture>();
        app->start(true, server);
    }

    void cleanupTestCase()
    {
        app.reset();
        terminate.reset();
        urls.reset();
        dialogs.reset();
        home.reset();
    }

    void registration();
    void loginWithInitialPassword();
    void synchronisation();
    void payslips();
    void advances();
    void orders();
    void changePassword();
    void exitQuestion();
    void secondStartWithoutServer();
};

void TestJourney::registration()
{
    auto *f = formPrincipal;
    QCOMPARE(currentPage(), f->tabLogin);
    QCOMPARE(f->btnEntrar->text(), QString("CADASTRAR"));
    QVERIFY(!f->LaySenha->isVisible());
    QCOMPARE(CM->DSRestConnection1->Protocol(), server.tls() ? QString("https") : QString("http"));
    // The connection watch finds the server.
    QTRY_VERIFY_WITH_TIMEOUT(DM->vConectado(), 3000);

    QVERIFY(press(f->btnEntrar));
    auto *s = hosted<TformEnvCPFEmail>();
    QVERIFY(s);
    QCOMPARE(currentPage(), f->TabItem1);
    QVERIFY(s->EdCPF->isVisible());

    // Backspace in a field edits it; with the button focused it leaves the screen.
    typeInto(s->EdCPF, "123");
    QTest::keyClick(s->EdCPF, Qt::Key_Backspace);
    QCOMPARE(s->EdCPF->text(), QString("12"));
    QCOMPARE(currentPage(), f->TabItem1);
    QVERIFY(keyOnButton(s->btnConfirmar, Qt::Key_Backspace));
    QCOMPARE(currentPage(), f->tabLogin);
    QCOMPARE(f->btnEntrar->text(), QString("CADASTRAR"));

    // Again, for real: the same screen comes back.
    QVERIFY(press(f->btnEntrar));
    QCOMPARE(hosted<TformEnvCPFEmail>(), s);
    QCOMPARE(currentPage(), f->TabItem1);
    typeInto(s->EdCPF, DevServer::demoCpf());
    QTest::keyClick(s->EdCPF, Qt::Key_Tab);
    QVERIFY(s->EdEmail->hasFocus());
    typeText(s->EdEmail, DevServer::demoEmail());
    QCOMPARE(s->EdCPF->text(), DevServer::demoCpf());
    QCOMPARE(s->EdEmail->text(), DevServer::demoEmail());
    QCOMPARE(s->btnConfirmar->text(), QString("Confirmar"));
    QVERIFY(dialogs->all().isEmpty());
    QVERIFY(press(s->btnConfirmar));

    QCOMPARE(dialogs->messages(), QStringList({kSuccess}));
    QCOMPARE(currentPage(), f->tabLogin);
    QCOMPARE(f->btnEntrar->text(), QString("ENTRAR"));
    QVERIFY(f->LaySenha->isVisible());
    QCOMPARE(f->lbUsuario->text(), QString("1001-MARIA"));
    QCOMPARE(DM->vCPF(), DevServer::demoCpf());
    QVERIFY(server.calls().contains("RecebeCPF"));
    dialogs->clear();
}

void TestJourney::loginWithInitialPassword()
{
    login("kelmor");
    QTRY_COMPARE(currentPage(), formPrincipal->tabPrincipal);
    QCOMPARE(formPrincipal->lbVersao1->text(), QString("Versão: 1.14"));
    QVERIFY(dialogs->all().isEmpty());
}

void TestJourney::synchronisation()
{
    auto *f = formPrincipal;
    QTRY_VERIFY_WITH_TIMEOUT(f->lbiSincronizar->isEnabled(), 3000);
    QVERIFY(!f->AniIndicator1->isVisible());
    QSignalSpy finished(f, &TformPrincipal::syncFinished);
    QVERIFY(fromMenu(f->lbiSincronizar));
    // The run is under way: the indicator turns over the home page.
    QVERIFY(f->AniIndicator1->isVisible());
    QCOMPARE(f->Label9->text(), QString("Sincronizando Aguarde ... "));
    QVERIFY(finished.wait(30000));
    QTRY_VERIFY(!f->AniIndicator1->isVisible());
    QCOMPARE(currentPage(), f->tabPrincipal);
    QVERIFY2(dialogs->all().isEmpty(), qPrintable(dialogs->all().join('|')));
    QVERIFY(f->TimeTestaConexao->isActive());
}

void TestJourney::payslips()
{
    auto *f = formPrincipal;
    TFormHolerite *s = openPayslips();
    QVERIFY(s);
    QCOMPARE(s->TabControl1->currentWidget(), s->tbMesAno);

    // Three years, newest first; the entry below the first heading is selected.
    QCOMPARE(headings(s->lvListaMesAno), QStringList({"Ano: 2026", "Ano: 2025", "Ano: 2024"}));
    QCOMPARE(s->lvListaMesAno->ItemIndex(), 1);
    const auto &months = s->lvListaMesAno->Items();
    QCOMPARE(months[1].Text, QString("DEZEMBRO - 13º SALARIO  "));
    QCOMPARE(months[1].TagString, QString("2026-12-201"));
    // The 2024 monthly and vacation payslips come signed from the server; the others not.
    for (const TListItemZel &m : months) {
        if (m.Heading)
            continue;
        const bool signedOnServer = m.TagString < "2025" && (m.Tag == 11 || m.Tag == 60);
        QCOMPARE(m.ButtonText, signedOnServer ? QString("Assinado") : QString("Não Ass."));
    }
    monthsSeen = texts(s->lvListaMesAno);

    // A month with two kinds: the selector offers both, all kinds shown.
    QVERIFY(pickTwoKindsMonth(s));
    const TListItemZel *month = s->lvListaMesAno->Selected();
    QVERIFY(month->Text.startsWith("JULHO - "));
    QCOMPARE(month->ButtonText, QString("Não Ass."));
    QVERIFY(s->rctTipoCalculo->isVisible());
    QStringList choices;
    for (int i = 0; i < s->cbxTipoCalculo->count(); ++i)
        choices << s->cbxTipoCalculo->itemText(i);
    QCOMPARE(choices, QStringList({"TODOS ", "FOLHA MENSAL ", "FERIAS       "}));
    QCOMPARE(s->cbxTipoCalculo->currentText(), QString("TODOS "));
    QCOMPARE(s->vTipoProces(), 0);
    QCOMPARE(s->lvEventos->Count(), 8); // five monthly events and three vacation events
    QVERIFY(s->btnAssHolerite->isEnabled());
    QVERIFY(s->btnExcluir->isVisible());

    // The vacation payslip alone, chosen with the keyboard.
    s->cbxTipoCalculo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(s->cbxTipoCalculo->hasFocus());
    QTest::keyClick(s->cbxTipoCalculo, Qt::Key_Down);
    QTest::keyClick(s->cbxTipoCalculo, Qt::Key_Down);
    QVERIFY(settled(s));
    QCOMPARE(s->cbxTipoCalculo->currentText(), QString("FERIAS       "));
    QCOMPARE(s->vTipoProces(), 60);
    const QJsonArray ferias = serverRows(
        "select i_eventos, nome_evento, prov_desc, valor from olerite "
        " where cpf = :cpf and data = '2025-07-01' and tipo_proces = 60 order by prov_desc desc, i_eventos");
    QCOMPARE(ferias.size(), 3);
    QStringList expectedEvents;
    double earnings = 0, deductions = 0;
    for (const QJsonValue &v : ferias) {
        const QJsonArray r = v.toArray();
        const bool earning = r[2].toString() == "P";
        (earning ? earnings : deductions) += r[3].toDouble();
        expectedEvents << QStringLiteral("%1 - %2|%3").arg(r[0].toInteger()).arg(r[1].toString(),
                                                                                   (earning ? "" : "-") + brl(r[3].toDouble()));
    }
    QStringList shownEvents;
    for (const TListItemZel &e : s->lvEventos->Items())
        shownEvents << e.Text + "|" + e.Detail;
    QCOMPARE(shownEvents.last(), expectedEvents.last()); // the deduction comes last
    shownEvents.sort();
    expectedEvents.sort();
    QCOMPARE(shownEvents, expectedEvents);
    QCOMPARE(lines(s->lbVenc), QStringList({"Vencim. ", brl(earnings)}));
    QCOMPARE(lines(s->lbDesc), QStringList({"Desc.   ", brl(deductions)}));
    QCOMPARE(lines(s->lbLiquid), QStringList({"Líquid. ", brl(earnings - deductions)}));

    // "Gerar Holerite": the server's PDF lands in the documents folder and goes to the system.
    QTRY_VERIFY_WITH_TIMEOUT(s->btnGerarHolerite->isEnabled(), 2000);
    QCOMPARE(s->btnGerarHolerite->text(), QString("Gerar Holerite"));
    QVERIFY(press(s->btnGerarHolerite));
    const QString pdf = home->documentsDir() + "123-2025-07-01-60.pdf";
    QFile file(pdf);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(pdf));
    QVERIFY(file.readAll().startsWith("%PDF"));
    QCOMPARE(urls->urls, QList<QUrl>({QUrl::fromLocalFile(pdf)}));
    QCOMPARE(currentPage(), f->TabItem2);
    QVERIFY(dialogs->all().isEmpty());

    // The hardware back key from the web-page area: on its way down it offers to sign
    // the unsigned payslip (No: the month list), on its way up it leaves the screen.
    // The panes never keep the focus that the hidden button passed on: the key acts at once.
    keyOnFocus(Qt::Key_Back);
    QCOMPARE(dialogs->questions(), QStringList({kSignQuestion}));
    QCOMPARE(s->TabControl1->currentWidget(), s->tbMesAno);
    QCOMPARE(currentPage(), f->tabPrincipal);
    QVERIFY(!server.calls().contains("AssHolerite"));
    dialogs->clear();

    // Back to the month, and sign it with the button.
    QCOMPARE(openPayslips(), s);
    QCOMPARE(s->TabControl1->currentWidget(), s->tbMesAno);
    QVERIFY(pickTwoKindsMonth(s));
    QCOMPARE(s->vTipoProces(), 0);
    QCOMPARE(s->btnAssHolerite->text(), QString("Assinar Holerite"));
    signedKind = QString::number(s->lvListaMesAno->Selected()->Tag);
    QVERIFY(signedKind == "11" || signedKind == "60");
    server.clearCalls();
    QVERIFY(press(s->btnAssHolerite));
    QCOMPARE(server.calls().count("AssHolerite"), 1);
    QVERIFY(settled(s));
    QCOMPARE(s->lvListaMesAno->Selected()->TagString.left(10), kTwoKinds);
    QCOMPARE(s->lvListaMesAno->Selected()->ButtonText, QString("Assinado"));
    QCOMPARE(currentPage(), f->TabItem2);
    QCOMPARE(dialogs->all(), QStringList({"Holerite assinado com sucesso !!! "}));
    QVERIFY(!s->btnAssHolerite->isEnabled());
    dialogs->clear();
    // The server holds the signature of the month entry's kind; the local copy has its code.
    const QJsonArray signatures = serverRows(
        "select tipo_proces, ass_digital from ass_holerite where cpf = :cpf and data = '2025-07-01'");
    QCOMPARE(signatures.size(), 1);
    QCOMPARE(QString::number(signatures[0].toArray()[0].toInteger()), signedKind);
    const QString code = signatures[0].toArray()[1].toString();
    QVERIFY(!code.isEmpty());
    QCOMPARE(DM->DBZel.scalar("select ass_digital from ass_holerite where data = '2025-07-01' and tipo_proces = " + signedKind)
                 .toString(),
             code);

    // Backspace: the events page is left without a question (the month is signed), then
    // the screen.
    keyOnFocus(Qt::Key_Backspace);
    QVERIFY(dialogs->questions().isEmpty());
    QCOMPARE(s->TabControl1->currentWidget(), s->tbMesAno);
    keyOnFocus(Qt::Key_Backspace);
    QCOMPARE(currentPage(), f->tabPrincipal);
    QVERIFY(dialogs->messages().isEmpty());
    QCOMPARE(server.calls().count("AssHolerite"), 1);
    dialogs->clear();
    // The month list now shows the signature.
    monthsSeen = texts(s->lvListaMesAno);
}

void TestJourney::advances()
{
    auto *s = openList<TFormListaAdiantamentos>(formPrincipal->lbiListaAdt);
    QVERIFY(s);
    QCOMPARE(currentPage(), formPrincipal->TabItem1);

    // The employee's advances by due month, latest first; the cancelled one was pruned.
    QStringList expected;
    QString heading;
    for (const QJsonValue &v : serverRows("select dtvenc, historico1, numvale from adiantamentos "
                                          " where cpf = :cpf and cancelado = 0 order by dtvenc desc")) {
        const QJsonArray r = v.toArray();
        const QDate due = QDate::fromString(r[0].toString().left(10), Qt::ISODate);
        const QString h = "H:Mês/Ano: " + due.toString("MM/yyyy");
        if (h != heading)
            expected << (heading = h);
        expected << r[1].toString();
    }
    QCOMPARE(texts(s->lvListaAdt), expected);
    QCOMPARE(buttonTexts(s->lvListaAdt), QStringList({"9002", "9001", "8003", "8002", "8002", "8001"}));
    QCOMPARE(s->lvListaAdt->ItemIndex(), 1);
    advancesSeen = texts(s->lvListaAdt);

    // The card of an advance fades in, then a tap closes it.
    const int pos = positionOf(s->lvListaAdt, [](const TListItemZel &i) { return i.ButtonText == "9002"; });
    QVERIFY(pos > 0);
    QCOMPARE(s->lvListaAdt->Item(pos).Detail, QString("VALE ADIANTAMENTO - R$: 56,52"));
    clickEntryButton(s->lvListaAdt, pos);
    QVERIFY(s->rctAdt->isVisible());
    QVERIFY(s->rctFundoAdt->isVisible());
    QCOMPARE(s->lbValor->text(), QString("Valor R$   \r56,52"));
    QCOMPARE(s->lbNumVale->text(), QString("Nº Vale    \r9002"));
    QCOMPARE(s->lbHistorico1->text(), QString("FARMACIA"));
    QTRY_VERIFY(!s->Timer1->isActive());
    QCOMPARE(s->cardOpacity(), 1.0);
    QCOMPARE(s->fundoOpacity(), 0.5);
    QTest::mouseClick(s->rctAdt, Qt::LeftButton);
    QVERIFY(!s->rctAdt->isVisible());
    QVERIFY(!s->rctFundoAdt->isVisible());

    // The hardware back key leaves the screen.
    QVERIFY(keyOnButton(s->btnAtualizar, Qt::Key_Back));
    QCOMPARE(currentPage(), formPrincipal->tabPrincipal);
    QVERIFY(dialogs->all().isEmpty());
}

void TestJourney::orders()
{
    auto *s = openList<TformListaPedidos>(formPrincipal->lbiListaPedidos);
    QVERIFY(s);
    QCOMPARE(s->TabControl1->currentWidget(), s->tbPedidos);

    // Highest order number first, under their months; the cancelled order was pruned.
    QStringList numbers;
    QStringList expectedHeadings;
    QString heading;
    for (const QJsonValue &v : serverRows("select numped, data from pedidos "
                                          " where cpf = :cpf and cancelado = 0 order by numped desc")) {
        const QJsonArray r = v.toArray();
        numbers << QString::number(r[0].toInteger());
        const QString h = "Mês/Ano: " + QDate::fromString(r[1].toString().left(10), Qt::ISODate).toString("MM/yyyy");
        if (h != heading)
            expectedHeadings << (heading = h);
    }
    QCOMPARE(numbers, QStringList({"306", "304", "303", "302", "301"}));
    QStringList shown;
    for (const TListItemZel &i : s->lvListaPedidos->Items())
        if (!i.Heading)
            shown << i.TagString;
    QCOMPARE(shown, numbers);
    QCOMPARE(headings(s->lvListaPedidos), expectedHeadings);
    QCOMPARE(s->lvListaPedidos->Selected()->Text, QString("1 - 306 - R$: 52,38"));
    ordersSeen = texts(s->lvListaPedidos);

    // An order's items.
    const int pos = positionOf(s->lvListaPedidos, [](const TListItemZel &i) { return i.TagString == "303"; });
    QVERIFY(pos > 0);
    clickEntry(s->lvListaPedidos, pos);
    QCOMPARE(s->TabControl1->currentWidget(), s->tbitemPedidos);
    QCOMPARE(texts(s->lvItensPedido),
             QStringList({"H:Nº Ped.: 303", "ARROZ TIPO 1 5KG", "FEIJAO CARIOCA 1KG", "OLEO DE SOJA 900ML"}));
    QCOMPARE(s->lvItensPedido->Item(2).Detail, QString("Qtd.: 4,00 - R$: 8,99"));
    QCOMPARE(s->lvItensPedido->Item(2).ButtonText, QString("3002"));
    itemsSeen = texts(s->lvItensPedido);

    // Backspace on the item page: the order list.
    QVERIFY(keyOnButton(s->btnAtualizar, Qt::Key_Backspace));
    QCOMPARE(s->TabControl1->currentWidget(), s->tbPedidos);
    QCOMPARE(currentPage(), formPrincipal->TabItem1);
    // The hardware back key on the item page: down, the order list; up, the home page.
    clickEntry(s->lvListaPedidos, pos);
    QCOMPARE(s->TabControl1->currentWidget(), s->tbitemPedidos);
    QVERIFY(keyOnButton(s->btnVoltar, Qt::Key_Back));
    QCOMPARE(s->TabControl1->currentWidget(), s->tbPedidos);
    QCOMPARE(currentPage(), formPrincipal->tabPrincipal);
    QVERIFY(dialogs->all().isEmpty());
}

void TestJourney::changePassword()
{
    QVERIFY(fromMenu(formPrincipal->lbiTrocarSenha));
    auto *s = hosted<TFormTrocarSenha>();
    QVERIFY(s);
    QCOMPARE(currentPage(), formPrincipal->TabItem1);
    QCOMPARE(s->vSenha(), QString("KELMOR"));

    // Backspace with the button focused leaves the screen; typed text stays for next time.
    typeInto(s->EdSenha, "kelmor");
    QVERIFY(keyOnButton(s->btnConfirmar, Qt::Key_Backspace));
    QCOMPARE(currentPage(), formPrincipal->tabPrincipal);
    QVERIFY(fromMenu(formPrincipal->lbiTrocarSenha));
    QCOMPARE(hosted<TFormTrocarSenha>(), s);
    QCOMPARE(s->EdSenha->text(), QString("kelmor"));

    typeInto(s->EdNovaSenha1, "nova123");
    QTest::keyClick(s->EdNovaSenha1, Qt::Key_Tab);
    QTRY_COMPARE(s->vSenha1(), QString("NOVA123"));
    QVERIFY(s->EdNovaSenha2->hasFocus());
    typeText(s->EdNovaSenha2, "nova123");
    QVERIFY(press(s->btnConfirmar));
    QTRY_COMPARE(dialogs->messages(), QStringList({kPasswordUpdated}));
    QCOMPARE(currentPage(), formPrincipal->tabPrincipal);
    QCOMPARE(DM->DBZel.scalar("select senha from usuario").toString(), QString("NOVA123"));
    dialogs->clear();
}

void TestJourney::exitQuestion()
{
    auto *f = formPrincipal;
    QCOMPARE(currentPage(), f->tabPrincipal);
    QVERIFY(press(f->btnSair)); // no answer scripted: No
    QCOMPARE(dialogs->questions(), QStringList({kExitQuestion}));
    QCOMPARE(terminate->count(), 0);
    QCOMPARE(currentPage(), f->tabPrincipal);
    dialogs->answerNext(zel::mrYes);
    QVERIFY(fromMenu(f->lbiSair));
    QCOMPARE(dialogs->questions(), QStringList({kExitQuestion, kExitQuestion}));
    QCOMPARE(terminate->count(), 1);
    dialogs->clear();
}

void TestJourney::secondStartWithoutServer()
{
    app->stop();
    server.stop();
    app->start(true, AppFixture::kNoServerPort);
    auto *f = formPrincipal;
    QCOMPARE(currentPage(), f->tabLogin);
    QCOMPARE(f->btnEntrar->text(), QString("ENTRAR"));
    QCOMPARE(f->lbUsuario->text(), QString("1001-MARIA"));

    // The initial password no longer opens; the new one does, in any case of its letters.
    login("kelmor");
    QTRY_COMPARE(dialogs->messages(), QStringList({kWrongPassword}));
    QCOMPARE(currentPage(), f->tabLogin);
    dialogs->clear();
    login("Nova123");
    QTRY_COMPARE(currentPage(), f->tabPrincipal);
    QVERIFY(dialogs->all().isEmpty());
    QVERIFY(!DM->vConectado());

    // The same payslip months, the signature included, from the local copy.
    TFormHolerite *s = openPayslips();
    QVERIFY(s);
    QCOMPARE(texts(s->lvListaMesAno), monthsSeen);
    QVERIFY(pickTwoKindsMonth(s));
    QCOMPARE(s->lvListaMesAno->Selected()->ButtonText, QString("Assinado"));
    QCOMPARE(QString::number(s->lvListaMesAno->Selected()->Tag), signedKind);
    QCOMPARE(s->lvEventos->Count(), 8);
    QVERIFY(!s->btnGerarHolerite->isEnabled()); // no server
    QVERIFY(keyOnButton(s->btnVoltar, Qt::Key_Backspace));
    QCOMPARE(s->TabControl1->currentWidget(), s->tbMesAno);
    QVERIFY(keyOnButton(s->btnVoltar, Qt::Key_Backspace));
    QCOMPARE(currentPage(), f->tabPrincipal);

    auto *adt = openList<TFormListaAdiantamentos>(f->lbiListaAdt);
    QVERIFY(adt);
    QCOMPARE(texts(adt->lvListaAdt), advancesSeen);
    QVERIFY(keyOnButton(adt->btnAtualizar, Qt::Key_Backspace));
    QCOMPARE(currentPage(), f->tabPrincipal);

    auto *ped = openList<TformListaPedidos>(f->lbiListaPedidos);
    QVERIFY(ped);
    QCOMPARE(texts(ped->lvListaPedidos), ordersSeen);
    const int pos = positionOf(ped->lvListaPedidos, [](const TListItemZel &i) { return i.TagString == "303"; });
    QVERIFY(pos > 0);
    clickEntry(ped->lvListaPedidos, pos);
    QCOMPARE(texts(ped->lvItensPedido), itemsSeen);
    QVERIFY(dialogs->all().isEmpty());
}

int main(int argc, char *argv[])
{
    zel::prepareApplication();
    QApplication app(argc, argv);
    TestJourney test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_journey.moc"
