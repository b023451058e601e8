// The registration screen against the reference server: the user record written from
// the server's answer, the refusals, the faults, and the way back to the login page.
#include "support/TestSupport.h"
#include "screens/FormEnvCPFEmail.h"
#include "server/CM.h"
#include "server/DataSets.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "tests/support/DevServer.h"
#include "tests/support/HeldTransaction.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrl>

using namespace zeltest;

namespace {
// Tests compare whole message lists against these texts, so each must match exactly, including the
// embedded \r, the inner quotes and the trailing spaces.
const QString kSuccess = QStringLiteral("Cadastro efetuado com Sucesso !!! \rSua senha inicial é \"KELMOR\" ");
const QString kNotConnected = QStringLiteral("Verifique a conexão com a internet !!! ");
const QString kNotFound = QStringLiteral("CPF ou e-mail não encontrado !!! ");
// Unlike the other three, this text has no trailing space: writeFailureKeepsNothing appends the
// database's error text straight after it, with no separator.
const QString kWriteFailed = QStringLiteral("Erro ao Gravar Usuário !!!");

// The body of a RecebeCPF answer holding the given datasets.
QString answerBody(const QList<TFDJSONDataSet> &sets)
{
    // Each dataset is added in the given order and the list is encoded once, then wrapped as
    // {"result":[encoded]}. An empty list still yields a result holding one encoded value, which
    // is how the "no dataset" case is built.
    TFDJSONDataSets list;
    for (const auto &set : sets)
        list.add(set);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"result", QJsonArray{DataSetCodec::encode(list)}}})
                                 .toJson(QJsonDocument::Compact));
}

// The columns are declared in the order each row's values are given positionally. Passing ftString
// for matricula lets a row carry text that cannot become an integer, which makes the local insert
// fail.
TFDJSONDataSet employees(const QList<QVector<QVariant>> &rows, TFieldType matricula = TFieldType::ftInteger)
{
    TFDJSONDataSet set;
    set.addField("codfilial", TFieldType::ftInteger)
        .addField("matricula", matricula)
        .addField("nome", TFieldType::ftString)
        .addField("admissao", TFieldType::ftDateTime)
        .addField("situacao", TFieldType::ftString)
        .addField("usuariobd", TFieldType::ftString);
    for (const auto &row : rows)
        set.addRow(row);
    return set;
}
} // namespace

class TestAccountRegistration : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and kept for the whole run; init resets it before every test,
    // so its configuration and recorded calls never carry over.
    DevServer server;
    // The three fixtures are rebuilt in init in the order home, dialogs, app, and cleanup destroys
    // them in reverse, so the application shuts down before its recorder and its temporary home go
    // away.
    std::unique_ptr<TempHome> home;
    std::unique_ptr<DialogRecorder> dialogs;
    std::unique_ptr<AppFixture> app;

    // The server then answers RecebeCPF with this body verbatim instead of doing its own lookup.
    void rawAnswer(const QString &body)
    {
        server.setConfig({{"rawAnswer", QJsonObject{{"method", "RecebeCPF"}, {"body", body}}}});
    }
    // Every column of USUARIO as stored (dates as their text), in row order.
    QList<QStringList> storedUsers()
    {
        QList<QStringList> out;
        // typeof exposes the storage class, so an integer and its text form stay distinguishable.
        // Concatenating dtadmissao with '' yields the date as it is stored, e.g. "2019-03-11".
        // Every cell goes through toString.
        const auto rs = DM->DBZel.query(
            "select codfilial, typeof(codfilial), matricula, typeof(matricula), nome, cpf, "
            "       dtadmissao || '', typeof(dtadmissao), situacao, usuario, senha, email "
            "  from usuario order by rowid");
        for (const auto &row : rs.rows) {
            QStringList cells;
            for (const auto &v : row)
                cells << v.toString();
            out << cells;
        }
        return out;
    }
    // Returns nullptr unless the login button offers registration (no user stored yet) and the
    // click brings TabItem1 to the front. The screen itself is read from the main form's active
    // form.
    TformEnvCPFEmail *openRegistration()
    {
        if (formPrincipal->btnEntrar->text() != "CADASTRAR")
            return nullptr;
        QTest::mouseClick(formPrincipal->btnEntrar, Qt::LeftButton);
        if (formPrincipal->TabControl1->currentWidget() != formPrincipal->TabItem1)
            return nullptr;
        return qobject_cast<TformEnvCPFEmail *>(formPrincipal->fActiveForm.data());
    }
    // Both fields are cleared before typing, because a screen reopened after back or cancel still
    // holds its earlier text.
    TformEnvCPFEmail *fillIn(const QString &cpf, const QString &email)
    {
        TformEnvCPFEmail *s = openRegistration();
        if (!s)
            return nullptr;
        s->EdCPF->setFocus(Qt::OtherFocusReason);
        s->EdCPF->clear();
        typeText(s->EdCPF, cpf);
        s->EdEmail->clear();
        typeText(s->EdEmail, email);
        return s;
    }
    // Confirmar is clicked only when the screen opened; callers check the returned pointer.
    TformEnvCPFEmail *registerWith(const QString &cpf, const QString &email)
    {
        TformEnvCPFEmail *s = fillIn(cpf, email);
        if (s)
            QTest::mouseClick(s->btnConfirmar, Qt::LeftButton);
        return s;
    }
    // Nothing written, the screen still in front, the login page still offering registration.
    void verifyNothingStored()
    {
        QCOMPARE(DM->DBZel.scalar("select count(*) from usuario").toInt(), 0);
        QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem1);
        QCOMPARE(formPrincipal->btnEntrar->text(), QString("CADASTRAR"));
        // An open transaction here would mean a failed write was never rolled back or committed.
        QVERIFY(!DM->DBZel.inTransaction());
    }

private Q_SLOTS:
    void initTestCase()
    {
        configureTestApplication();
        // On a start failure the server's own error text becomes the failure message.
        QVERIFY2(server.start(), qPrintable(server.errorString()));
    }
    void init()
    {
        // Clears the configuration and the call log left by the previous test.
        server.reset();
        home = std::make_unique<TempHome>();
        dialogs = std::make_unique<DialogRecorder>();
        app = std::make_unique<AppFixture>();
        app->start();
        // CM must exist once the app has started, because the next line points its REST connection
        // at the local server.
        QVERIFY(CM);
        server.configure(CM->DSRestConnection1);
        // Marks the app online so the connection check passes; notConnected clears this again.
        DM->setvConectado(true);
    }
    void cleanup()
    {
        app.reset();
        dialogs.reset();
        home.reset();
    }

    void screenLayout();
    void registersKnownEmployee_data();
    void registersKnownEmployee();
    void unknownCpfOrEmail_data();
    void unknownCpfOrEmail();
    void notConnected();
    void serverFailureReachesErrorReport();
    void answerNotOneDataset_data();
    void answerNotOneDataset();
    void twoRowsStoredTogether();
    void writeFailureKeepsNothing_data();
    void writeFailureKeepsNothing();
    void waitsWithoutFreezing();
    void backAndCancel_data();
    void backAndCancel();
};

void TestAccountRegistration::screenLayout()
{
    TformEnvCPFEmail *s = openRegistration();
    QVERIFY(s);
    // The registration screen is embedded in the main form's container rather than shown in a
    // window of its own.
    QCOMPARE(s->MainLayout1->parentWidget(), formPrincipal->LayoutContainer);
    QCOMPARE(s->ListBoxGroupFooter1->text(), QString("Cadastrar ( CPF / E-Mail )"));
    QCOMPARE(s->Label1->text(), QString("CPF nº: "));
    QCOMPARE(s->Label2->text(), QString("E-Mail: "));
    QCOMPARE(s->EdCPF->placeholderText(), QString("Digite somente os numeros ... "));
    QCOMPARE(s->EdEmail->placeholderText(), QString("Digite um e-mail válido ..."));
    QVERIFY(s->EdCPF->inputMethodHints() & Qt::ImhDigitsOnly);
    QVERIFY(s->EdEmail->inputMethodHints() & Qt::ImhEmailCharactersOnly);
    QCOMPARE(s->btnConfirmar->text(), QString("Confirmar"));
    // Four list rows, each checked below to be 60 pixels high.
    QCOMPARE(s->ListBox1->count(), 4);
    for (int i = 0; i < s->ListBox1->count(); ++i)
        QCOMPARE(s->ListBox1->visualItemRect(s->ListBox1->item(i)).height(), 60);
    QVERIFY(s->btnVoltar->isVisible());
    QVERIFY(s->btnCancelar->isVisible());
    // Voltar sits to the left of Cancelar.
    QVERIFY(s->btnVoltar->geometry().center().x() < s->btnCancelar->geometry().center().x());
    QVERIFY(dialogs->all().isEmpty());
}

// A slow server, then a download's transaction holding the database: the window keeps
// turning and drops input through both waits, and the record is stored as usual.
void TestAccountRegistration::waitsWithoutFreezing()
{
    // RecebeCPF is answered only after a 600 ms delay.
    server.setConfig({{"delayMs", 600}, {"delayMethod", "RecebeCPF"}});
    TformEnvCPFEmail *s = fillIn(DevServer::demoCpf(), DevServer::demoEmail());
    QVERIFY(s);
    std::unique_ptr<HeldTransaction> download;
    CommandWaitProbe probe;
    // The server's answer comes after about 120 ticks; the download ends much later.
    probe.duringWait = [&] { download = std::make_unique<HeldTransaction>("insert into pedidos values (1, 1, 1, '2019-01-01', 1)"); };
    // Releasing at tick 300 lets the write go ahead, so at least 300 ticks counted while waiting
    // shows the event loop kept running through both waits.
    probe.onTick = [&](int tick) {
        if (tick == 300 && download)
            download->release();
    };
    QTest::mouseClick(s->btnConfirmar, Qt::LeftButton);
    QVERIFY(probe.inputSent());
    QVERIFY2(probe.ticksWhileWaiting() >= 300, qPrintable(QString::number(probe.ticksWhileWaiting())));
    QVERIFY(probe.indicatorShown());
    QCOMPARE(dialogs->messages(), QStringList({kSuccess}));
    QCOMPARE(storedUsers().size(), 1);
    QCOMPARE(DM->DBZel.scalar("select count(*) from pedidos").toInt(), 0);   // rolled back
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
}

void TestAccountRegistration::registersKnownEmployee_data()
{
    QTest::addColumn<QString>("cpf");
    QTest::addColumn<QString>("email");
    QTest::newRow("as the server holds them") << DevServer::demoCpf() << DevServer::demoEmail();
    // Sent and stored as typed; the server itself ignores punctuation and case.
    QTest::newRow("punctuated CPF, e-mail in upper case") << "529.982.247-25" << "MARIA.SILVA@Tivoran.com.br";
}

void TestAccountRegistration::registersKnownEmployee()
{
    QFETCH(QString, cpf);
    QFETCH(QString, email);
    TformEnvCPFEmail *s = registerWith(cpf, email);
    QVERIFY(s);
    // QTRY keeps processing events until the success dialog is recorded.
    QTRY_COMPARE(dialogs->messages(), QStringList({kSuccess}));

    QCOMPARE(server.calls(), QStringList({"RecebeCPF"}));
    // The request target is percent-decoded, so a punctuated CPF or an upper-case e-mail compares
    // as typed. CPF and e-mail are path segments followed by a trailing slash.
    const QString target = QUrl::fromPercentEncoding(server.lastRequest().value("target").toString().toUtf8());
    QCOMPARE(target, QString("/datasnap/rest/TSM/RecebeCPF/%1/%2/").arg(cpf, email));

    // The CPF and e-mail columns come from the typed input, not from the server. codfilial and
    // matricula are stored as integers, the admission date as date-only text, and senha holds the
    // initial password from the success message.
    const QList<QStringList> expected{{"1", "integer", "1001", "integer", "MARIA APARECIDA DA SILVA", cpf,
                                       "2019-03-11", "text", "A", "MARIA", "KELMOR", email}};
    QCOMPARE(storedUsers(), expected);
    QVERIFY(!DM->DBZel.inTransaction());

    // Back on the login page, in login mode, with the new record loaded.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
    QCOMPARE(formPrincipal->btnEntrar->text(), QString("ENTRAR"));
    QVERIFY(formPrincipal->LaySenha->isVisible());
    // The label reads matricula, a hyphen, then the usuario column of the stored row.
    QCOMPARE(formPrincipal->lbUsuario->text(), QString("1001-MARIA"));
    QVERIFY(formPrincipal->lbUsuario->isVisible());
    QCOMPARE(DM->vCPF(), cpf);
    QCOMPARE(s->ModalResult, 1);

    // The initial password logs in typed in lower case.
    formPrincipal->EdSenha->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(formPrincipal->EdSenha->hasFocus());
    QTest::keyClicks(formPrincipal->EdSenha, "kelmor");
    QTest::keyClick(formPrincipal->EdSenha, Qt::Key_Return);
    // Reaching tabPrincipal means the login succeeded; the unchanged dialog list shows no further
    // message was raised.
    QTRY_COMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
    QCOMPARE(dialogs->messages(), QStringList({kSuccess}));
}

void TestAccountRegistration::unknownCpfOrEmail_data()
{
    QTest::addColumn<QString>("cpf");
    QTest::addColumn<QString>("email");
    QTest::newRow("unknown CPF") << "11111111111" << DevServer::demoEmail();
    QTest::newRow("known CPF, other e-mail") << DevServer::demoCpf() << "outra@tivoran.com.br";
    // Even with both fields empty, the request still goes to the server, and it is the server that
    // refuses.
    QTest::newRow("nothing typed") << "" << "";
}

void TestAccountRegistration::unknownCpfOrEmail()
{
    QFETCH(QString, cpf);
    QFETCH(QString, email);
    TformEnvCPFEmail *s = registerWith(cpf, email);
    QVERIFY(s);
    QTRY_COMPARE(dialogs->messages(), QStringList({kNotFound}));
    QCOMPARE(server.calls(), QStringList({"RecebeCPF"}));
    verifyNothingStored();
    // After a refusal the typed texts stay in place for correction.
    QCOMPARE(s->EdCPF->text(), cpf);
    QCOMPARE(s->EdEmail->text(), email);
}

void TestAccountRegistration::notConnected()
{
    // Stops the periodic connection check so it cannot mark the app online again during the test.
    formPrincipal->TimeTestaConexao->stop();
    DM->setvConectado(false);
    TformEnvCPFEmail *s = registerWith(DevServer::demoCpf(), DevServer::demoEmail());
    QVERIFY(s);
    QTRY_COMPARE(dialogs->messages(), QStringList({kNotConnected}));
    // Offline, no request is sent at all.
    QVERIFY(server.calls().isEmpty());
    verifyNothingStored();
}

void TestAccountRegistration::serverFailureReachesErrorReport()
{
    server.setConfig({{"failMethod", "RecebeCPF"}});
    TformEnvCPFEmail *s = registerWith(DevServer::demoCpf(), DevServer::demoEmail());
    QVERIFY(s);
    // The server's error text is shown verbatim in a single dialog.
    QTRY_COMPARE(dialogs->messages(), QStringList({"Internal Server Error:\nFalha simulada em TSM.RecebeCPF"}));
    verifyNothingStored();

    // A refused connection as well: the error's own text, nothing written.
    dialogs->clear();
    // Port 1 makes the connection get refused. The same screen is still in front, so Confirmar can
    // be clicked again.
    CM->DSRestConnection1->setPort(1);
    QTest::mouseClick(s->btnConfirmar, Qt::LeftButton);
    QTRY_COMPARE(dialogs->messages().size(), 1);
    QVERIFY(!dialogs->messages().first().isEmpty());
    // The dialog is none of the fixed messages, so it must be the connection error's own text.
    QVERIFY(!QStringList({kSuccess, kNotFound, kNotConnected}).contains(dialogs->messages().first()));
    verifyNothingStored();
}

void TestAccountRegistration::answerNotOneDataset_data()
{
    QTest::addColumn<QString>("body");   // empty: the server's two-datasets switch
    QTest::newRow("two datasets") << QString();
    QTest::newRow("no dataset") << answerBody({});
    QTest::newRow("no value") << QString("{\"result\":[null]}");
}

void TestAccountRegistration::answerNotOneDataset()
{
    QFETCH(QString, body);
    // An empty body selects the server's built-in two-dataset answer instead of a raw body.
    if (body.isEmpty())
        server.setConfig({{"twoDatasets", "RecebeCPF"}});
    else
        rawAnswer(body);
    TformEnvCPFEmail *s = registerWith(DevServer::demoCpf(), DevServer::demoEmail());
    QVERIFY(s);
    QTRY_COMPARE(dialogs->messages().size(), 1);
    const QString text = dialogs->messages().first();
    // The dialog must begin with an assertion text that names the screen's unit.
    QVERIFY2(text.startsWith("Assertion failure") && text.contains("Zel.formEnvCPFEmail"), qPrintable(text));
    verifyNothingStored();
}

void TestAccountRegistration::twoRowsStoredTogether()
{
    // Two rows with different branches and matricula values; midnight UTC dates store as plain
    // dates with no shift.
    rawAnswer(answerBody({employees({
        {3, 2001, "ANA PAULA SOUZA", QDateTime(QDate(2024, 2, 1), QTime(0, 0), Qt::UTC), "A", "ANA"},
        {1, 1003, "ANA PAULA SOUZA", QDateTime(QDate(2021, 5, 17), QTime(0, 0), Qt::UTC), "D", "ANA.S"},
    })}));
    TformEnvCPFEmail *s = registerWith("39053344705", "ana.souza@tivoran.com.br");
    QVERIFY(s);
    QTRY_COMPARE(dialogs->messages(), QStringList({kSuccess}));
    const QList<QStringList> expected{
        {"3", "integer", "2001", "integer", "ANA PAULA SOUZA", "39053344705", "2024-02-01", "text", "A", "ANA",
         "KELMOR", "ana.souza@tivoran.com.br"},
        {"1", "integer", "1003", "integer", "ANA PAULA SOUZA", "39053344705", "2021-05-17", "text", "D", "ANA.S",
         "KELMOR", "ana.souza@tivoran.com.br"}};
    // Both rows are written, in answer order by rowid, and each carries the typed CPF and e-mail.
    QCOMPARE(storedUsers(), expected);
    // The login page uses the first row.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
    QCOMPARE(formPrincipal->lbUsuario->text(), QString("2001-ANA"));
}

void TestAccountRegistration::writeFailureKeepsNothing_data()
{
    QTest::addColumn<QString>("body");   // empty: the server's duplicate-rows switch
    QTest::addColumn<QString>("error");
    // The server's duplicate rows repeat the branch code, so the second insert hits the UNIQUE
    // constraint.
    QTest::newRow("same branch code twice") << QString() << "UNIQUE constraint failed: USUARIO.CODFILIAL";
    // The first row is written before the second fails.
    QTest::newRow("second row not a number")
        << answerBody({employees({{1, "1001", "MARIA", QDateTime(QDate(2019, 3, 11), QTime(0, 0), Qt::UTC), "A", "MARIA"},
                                  {2, "1o02", "X", QVariant(), "A", "X"}},
                                 TFieldType::ftString)})
        << "Could not convert value '1o02' of field 'matricula' to an integer";
}

void TestAccountRegistration::writeFailureKeepsNothing()
{
    QFETCH(QString, body);
    QFETCH(QString, error);
    if (body.isEmpty())
        server.setConfig({{"duplicateRows", "RecebeCPF"}});
    else
        rawAnswer(body);
    TformEnvCPFEmail *s = registerWith(DevServer::demoCpf(), DevServer::demoEmail());
    QVERIFY(s);
    // The dialog shows kWriteFailed with the database error appended directly.
    QTRY_COMPARE(dialogs->messages(), QStringList({kWriteFailed + error}));
    // The row written before the failure is gone as well, so both inserts share one transaction.
    verifyNothingStored();
}

void TestAccountRegistration::backAndCancel_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("back") << "btnVoltar";
    QTest::newRow("cancel") << "btnCancelar";
}

void TestAccountRegistration::backAndCancel()
{
    QFETCH(QString, button);
    // QPointer turns null if the screen is deleted, so the later comparison would catch a
    // destroyed screen.
    QPointer<TformEnvCPFEmail> s = fillIn("123", "a@b");
    QVERIFY(s);
    // The button is looked up by its object name taken from the data row.
    auto *b = qobject_cast<QAbstractButton *>(s->FindComponent(button));
    QVERIFY(b);

    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
    // The login page still offers registration, since no user was written.
    QCOMPARE(formPrincipal->btnEntrar->text(), QString("CADASTRAR"));
    QCOMPARE(s->ModalResult, 1);
    QVERIFY(server.calls().isEmpty());

    // "CADASTRAR" again: the same screen, the typed texts still there.
    QCOMPARE(openRegistration(), s.data());
    QCOMPARE(s->EdCPF->text(), QString("123"));
    QCOMPARE(s->EdEmail->text(), QString("a@b"));

    // Leaving reloads the user record: one written meanwhile shows on the login page.
    DM->DBZel.exec("insert into usuario (codfilial, matricula, usuario, cpf, senha) values (1, 77, 'ZE', '1', 'X')");
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
    // Leaving the screen again reloads the user record, so the login page switches to login mode
    // and shows this row.
    QCOMPARE(formPrincipal->btnEntrar->text(), QString("ENTRAR"));
    QCOMPARE(formPrincipal->lbUsuario->text(), QString("77-ZE"));
    QVERIFY(dialogs->all().isEmpty());
}

QTEST_MAIN(TestAccountRegistration)
#include "tst_account_registration.moc"
