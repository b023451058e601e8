// The incremental downloads of the data module against the reference server: download
// keys, first and later runs, stored forms, the rollback of a run at a duplicate row,
// the signature refresh, a whole synchronisation on the demo data, and the message of
// a failed order-line run shown while the user-interface thread uses the database.
#include "server/CM.h"
#include "store/DM.h"
#include "tests/support/SyncFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThreadPool>
#include <QtTest>
#include <atomic>

using namespace zeltest;

namespace {

// An employee of the reference server that only these tests use.
const QString kCpf = QStringLiteral("00000000191");
// A CPF the server knows nothing of: every download answers an empty dataset.
const QString kUnknownCpf = QStringLiteral("00000000272");

} // namespace

// Each test starts from a server whose test employee has just been reset by init, and builds its
// own LocalStore. The server and the ServerModule built from it are shared by every test of the
// run.
class TestSync : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and reset before each test. Its request log is what targetsOf
    // and lastRequest read, so each test clears it before the run it checks.
    DevServer server;
    // Built only after server.start() has succeeded, from that server, and released in
    // cleanupTestCase.
    std::unique_ptr<ServerModule> module;

    // Runs statements on the server's data; ":cpf" stands for the test employee.
    void serverSql(const QString &statements) { server.sqlBatch(QString(statements).replace(":cpf", "'" + kCpf + "'")); }

    // The request targets of one method since the log was last cleared.
    QStringList targetsOf(const QString &method)
    {
        // Collects in log order; it stays empty when the method was never called.
        QStringList out;
        for (const QJsonValue &r : server.requests()) {
            const QString target = r.toObject().value("target").toString();
            // The slashes on both sides keep a method from matching another whose name merely
            // begins with it.
            if (target.contains("/TSM/" + method + "/"))
                out << target;
        }
        // A list of one element therefore means exactly one request of that method since the last
        // clearRequests.
        return out;
    }

private slots:
    void initTestCase()
    {
        // Runs before the server starts, so the server and every later store see the test
        // application settings.
        configureTestApplication();
        // If the server cannot start, QVERIFY2 ends initTestCase here with the server's error, and
        // the module is never built.
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The module is kept for the whole run.
        module = std::make_unique<ServerModule>(server);
    }

    // Releases the module before the server member is torn down.
    void cleanupTestCase() { module.reset(); }

    void init()
    {
        // Brings the server back to its starting state before the test employee's rows are
        // rebuilt.
        server.reset();
        // Child tables are emptied first. Order lines are found through their order's cpf, so they
        // must go before pedidos, or the subquery finds nothing. The employee row is then
        // reinserted with fixed values that storedForms expects: 'EMPRESA TESTE', department 1, 2,
        // 3, 'CARGO TESTE', 123456, and a NULL admission.
        serverSql("delete from olerite where cpf = :cpf;"
                  "delete from ass_holerite where cpf = :cpf;"
                  "delete from adiantamentos where cpf = :cpf;"
                  "delete from item_pedidos where numped in (select numped from pedidos where cpf = :cpf);"
                  "delete from pedidos where cpf = :cpf;"
                  "delete from empregados where cpf = :cpf;"
                  "insert into empregados (cpf, email, codfilial, matricula, nome, admissao, situacao, usuariobd,"
                  "  i_empregados, codi_emp, nome_empr, i_depto, i_cargos, i_filiais, nome_cargo, cbo_2002, salario)"
                  " values (:cpf, 'teste@tivoran.com.br', 9, 9001, 'TESTE', NULL, 'A', 'TESTE',"
                  "  900, 9, 'EMPRESA TESTE', 1, 2, 3, 'CARGO TESTE', 123456, 1000);");
        // Leaves the log empty, so the first request a test sees is its own.
        server.clearRequests();
    }

    // ------------------------------------------------------------ download keys

    void downloadKeys_data()
    {
        // The name of the data module operation to run, looked up through operation().
        QTest::addColumn<QString>("op");
        // SQL run on the local store before the download; empty means the table stays empty.
        QTest::addColumn<QString>("localRows");
        // The one request the operation must send, whose last segment is the download key.
        QTest::addColumn<QString>("expectedTarget");

        // This CPF makes every answer empty, so only the request and the untouched store are
        // checked.
        const QString c = kUnknownCpf;
        // With no local payslips the key falls back to 1900-01-01.
        QTest::newRow("payslips, empty") << "RecebeOlerite" << ""
                                         << "/datasnap/rest/TSM/RecebeOlerite/" + c + "/1900-01-01/";
        // The key is the latest stored date: 2019-05-01 is later than 2018-12-20.
        QTest::newRow("payslips, filled")
            << "RecebeOlerite"
            << "insert into olerite (codi_emp, data, tipo_proces, i_eventos) values (1, '2018-12-20', 52, 1), (1, '2019-05-01', 11, 1)"
            << "/datasnap/rest/TSM/RecebeOlerite/" + c + "/2019-05-01/";
        // Signatures fall back to the same 1900-01-01 key.
        QTest::newRow("signatures, empty") << "RecebeAssHolerite" << ""
                                           << "/datasnap/rest/TSM/RecebeAssHolerite/" + c + "/1900-01-01/";
        // The key is again the latest date, 2019-05-01, whatever the order of insertion.
        QTest::newRow("signatures, filled")
            << "RecebeAssHolerite"
            << "insert into ass_holerite (codi_emp, data, tipo_proces) values (1, '2019-05-01', 11), (1, '2019-04-01', 11)"
            << "/datasnap/rest/TSM/RecebeAssHolerite/" + c + "/2019-05-01/";
        // The refresh calls GetAssHolerite with the CPF only and sends no key segment.
        QTest::newRow("all signatures, no key") << "AtuaAssHolerite" << ""
                                                << "/datasnap/rest/TSM/GetAssHolerite/" + c + "/";
        // Advances with no local rows send 0.
        QTest::newRow("advances, empty") << "RecebeAdiantamentos" << ""
                                         << "/datasnap/rest/TSM/RecebeCorren/" + c + "/0/";
        // The key is the largest recnum, 1234 rather than 99.
        QTest::newRow("advances, filled")
            << "RecebeAdiantamentos" << "insert into adt_salario (recnum) values (99), (1234)"
            << "/datasnap/rest/TSM/RecebeCorren/" + c + "/1234/";
        // Orders with no local rows send 0.
        QTest::newRow("orders, empty") << "RecebePedidos" << ""
                                       << "/datasnap/rest/TSM/RecebePedidos/" + c + "/0/";
        // Order numbers bound as text are stored as numbers: 500 is above 99.
        QTest::newRow("orders, filled")
            << "RecebePedidos" << "insert into pedidos (numtransvenda, numped) values (1, '99'), (2, '500')"
            << "/datasnap/rest/TSM/RecebePedidos/" + c + "/500/";
        // Order lines with no local rows send 0.
        QTest::newRow("order lines, empty") << "RecebeItemPedidos" << ""
                                            << "/datasnap/rest/TSM/RecebeItem_Pedidos/" + c + "/0/";
        // The key is 480, not '99': the order numbers are compared as numbers, although as text
        // '99' would sort after '480'.
        QTest::newRow("order lines, filled")
            << "RecebeItemPedidos" << "insert into item_pedidos (numped, codprod) values ('480', '1'), ('99', '1')"
            << "/datasnap/rest/TSM/RecebeItem_Pedidos/" + c + "/480/";
    }

    void downloadKeys()
    {
        QFETCH(QString, op);
        QFETCH(QString, localRows);
        QFETCH(QString, expectedTarget);
        // The store belongs to the unknown CPF, so the server answers nothing.
        LocalStore store(kUnknownCpf);
        // The empty-table rows run with no SQL at all.
        if (!localRows.isEmpty())
            store.db().exec(localRows);
        // Taken after the local rows exist, so the comparison below covers only what the download
        // changes.
        const QString before = storeSnapshot(store.db());

        (store.dm().*operation(op))();

        // Takes the method out of the expected target. For "/datasnap/rest/TSM/RecebeOlerite/…",
        // section 0 is the empty text before the first slash and section 4 is "RecebeOlerite". For
        // AtuaAssHolerite it yields GetAssHolerite, the method actually called.
        const QString method = expectedTarget.section('/', 4, 4);
        // Exactly one request of that method, carrying exactly that key.
        QCOMPARE(targetsOf(method), QStringList{expectedTarget});
        QCOMPARE(storeSnapshot(store.db()), before);   // nothing came back
        // Even an empty run must leave no transaction open behind it.
        QVERIFY(!store.db().inTransaction());
        // An empty answer raises no message of any kind.
        QVERIFY(store.dialogs.all().isEmpty());
    }

    // ------------------------------------------------------------ first and second run

    void secondRunStoresOnlyNewRows_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("firstRows");    // on the server before the first run
        QTest::addColumn<QString>("laterRows");    // added on the server before the second run
        QTest::addColumn<QString>("secondKey");    // path segment the second run sends
        // Rows in the local table after the first run.
        QTest::addColumn<int>("firstCount");
        // Rows in the local table after the second run, counting those from the first.
        QTest::addColumn<int>("secondCount");

        // After the first run the latest stored date, 2019-04-01, becomes the second run's key,
        // and only the May line is new.
        QTest::newRow("payslips")
            << "RecebeOlerite" << "OLERITE"
            << "insert into olerite values (:cpf, 900, 9, '2019-04-01', 1, 'SALARIO BASE', 11, 'P', 30, 1000),"
               "                           (:cpf, 900, 9, '2019-04-01', 501, 'INSS', 11, 'D', 9, 90)"
            << "insert into olerite values (:cpf, 900, 9, '2019-05-01', 1, 'SALARIO BASE', 11, 'P', 30, 1000)"
            << "/2019-04-01/" << 2 << 3;
        // One signature at first; the second run asks from 2019-04-01 and adds May.
        QTest::newRow("signatures")
            << "RecebeAssHolerite" << "ASS_HOLERITE"
            << "insert into ass_holerite values (:cpf, 900, 9, '2019-04-01', 11, 'a1', '2019-04-10 10:00:00')"
            << "insert into ass_holerite values (:cpf, 900, 9, '2019-05-01', 11, 'a2', '2019-05-10 10:00:00')"
            << "/2019-04-01/" << 1 << 2;
        // The second run sends the largest stored recnum, 91002, and receives only 91003.
        QTest::newRow("advances")
            << "RecebeAdiantamentos" << "ADT_SALARIO"
            << "insert into adiantamentos (recnum, cpf, codfilial, dtlanc, numvale, valor) values"
               " (91001, :cpf, 9, '2019-04-01', 8801, 10), (91002, :cpf, 9, '2019-04-02', 8802, 20)"
            << "insert into adiantamentos (recnum, cpf, codfilial, dtlanc, numvale, valor) values"
               " (91003, :cpf, 9, '2019-04-03', 8803, 30)"
            << "/91002/" << 2 << 3;
        // The second run sends the largest stored order number, 9002.
        QTest::newRow("orders")
            << "RecebePedidos" << "PEDIDOS"
            << "insert into pedidos (numtransvenda, cpf, codfilial, numped, data, total) values"
               " (990001, :cpf, 9, 9001, '2019-04-01', 10), (990002, :cpf, 9, 9002, '2019-04-02', 20)"
            << "insert into pedidos (numtransvenda, cpf, codfilial, numped, data, total) values"
               " (990003, :cpf, 9, 9003, '2019-04-03', 30)"
            << "/9002/" << 2 << 3;
        // The parent orders go in too, since init finds order lines through their order's cpf.
        // Only lines of order 9001 exist at first, so the second run sends 9001 and adds the 9002
        // line.
        QTest::newRow("order lines")
            << "RecebeItemPedidos" << "ITEM_PEDIDOS"
            << "insert into pedidos (numtransvenda, cpf, codfilial, numped, data, total) values"
               " (990001, :cpf, 9, 9001, '2019-04-01', 10), (990002, :cpf, 9, 9002, '2019-04-02', 20);"
               "insert into item_pedidos values (9001, 1010, 'CAFE', 2, 18.9), (9001, 1022, 'ACUCAR', 1, 24.5)"
            << "insert into item_pedidos values (9002, 1010, 'CAFE', 1, 19.9)"
            << "/9001/" << 2 << 3;
    }

    void secondRunStoresOnlyNewRows()
    {
        QFETCH(QString, op);
        QFETCH(QString, table);
        QFETCH(QString, firstRows);
        QFETCH(QString, laterRows);
        QFETCH(QString, secondKey);
        QFETCH(int, firstCount);
        QFETCH(int, secondCount);
        // A store for the test employee, whose server rows were set up in init.
        LocalStore store(kCpf);

        // Server rows for the first run.
        serverSql(firstRows);
        (store.dm().*operation(op))();
        // Kept so the test can check that the first run's rows survive the second run unchanged.
        const QStringList afterFirst = tableRows(store.db(), table);
        QCOMPARE(afterFirst.size(), firstCount);

        // Rows the second run must pick up.
        serverSql(laterRows);
        server.clearRequests();
        (store.dm().*operation(op))();
        const QStringList afterSecond = tableRows(store.db(), table);
        QCOMPARE(afterSecond.size(), secondCount);
        // Every row of the first run is still there, byte for byte, after the second.
        for (const QString &row : afterFirst)
            QVERIFY2(afterSecond.contains(row), qPrintable(row));
        // The last request is the second run's, and its key shows where that run started.
        const QJsonObject last = server.lastRequest();
        QVERIFY2(last.value("target").toString().endsWith(secondKey), qPrintable(last.value("target").toString()));

        // A third run finds nothing new and changes nothing.
        (store.dm().*operation(op))();
        // The third run's key already covers everything, so the table is unchanged.
        QCOMPARE(tableRows(store.db(), table), afterSecond);
        // None of the three runs may show a message.
        QVERIFY(store.dialogs.all().isEmpty());
    }

    // ------------------------------------------------------------ stored forms

    void storedForms_data()
    {
        // The operation to run.
        QTest::addColumn<QString>("op");
        // SQL run on the server before the download.
        QTest::addColumn<QString>("serverRows");
        // The local table whose rows are compared.
        QTest::addColumn<QString>("table");
        // Each stored row as "class:quoted value" fields joined by '|'.
        QTest::addColumn<QStringList>("expected");

        // A date with a time of day keeps its date only; an empty admission date is the zero date.
        QTest::newRow("payslip line")
            << "RecebeOlerite"
            << "insert into olerite values (:cpf, 900, 9, '2019-05-01 10:30:00', 5, 'HORAS EXTRAS 50%', 11, 'P', 8.5, 123.45)"
            << "OLERITE"
            << QStringList{"integer:900|integer:9|text:'2019-05-01'|integer:5|text:'HORAS EXTRAS 50%'|integer:11|"
                           "text:'P'|real:8.5|real:123.45|text:'EMPRESA TESTE'|integer:1|integer:2|integer:3|"
                           "text:'CARGO TESTE'|integer:123456|text:'1899-12-30'|null:NULL"};
        // NULL texts are stored as '' and NULL numbers as integer 0; for example, the NULL company
        // name and department. The admission date now appears as given instead of the zero date.
        QTest::newRow("payslip line with admission and empty values")
            << "RecebeOlerite"
            << "update empregados set admissao = '2010-02-03', nome_empr = NULL, i_depto = NULL where cpf = :cpf;"
               "insert into olerite values (:cpf, 900, 9, '2019-05-01', 7, NULL, 11, NULL, NULL, 0.1)"
            << "OLERITE"
            << QStringList{"integer:900|integer:9|text:'2019-05-01'|integer:7|text:''|integer:11|"
                           "text:''|integer:0|real:0.1|text:''|integer:0|integer:2|integer:3|"
                           "text:'CARGO TESTE'|integer:123456|text:'2010-02-03'|null:NULL"};
        // The server row's cpf and its last value are not stored, and the date stays a date.
        QTest::newRow("signature")
            << "RecebeAssHolerite"
            << "insert into ass_holerite values (:cpf, 900, 9, '2019-05-01', 11, 'c0ffee', '2019-05-10 10:00:00')"
            << "ASS_HOLERITE" << QStringList{"integer:900|integer:9|text:'2019-05-01'|integer:11|text:'c0ffee'"};
        // Bound as date-times: midnight is stored as a date, other times in full.
        QTest::newRow("signatures, all")
            << "AtuaAssHolerite"
            << "insert into ass_holerite values (:cpf, 900, 9, '2019-05-01', 11, 'c0ffee', NULL),"
               "                                (:cpf, 900, 9, '2019-06-01 10:15:30', 11, 'beef', NULL)"
            << "ASS_HOLERITE"
            << QStringList{"integer:900|integer:9|text:'2019-05-01'|integer:11|text:'c0ffee'",
                           "integer:900|integer:9|text:'2019-06-01 10:15:30.000'|integer:11|text:'beef'"};
        // The due date is a midnight that daylight saving skipped in Brazil.
        QTest::newRow("advance")
            << "RecebeAdiantamentos"
            << "insert into adiantamentos values (91001, :cpf, 9, '2025-06-02 14:35:00', 'VALE', 'FARMACIA', NULL,"
               " '2018-11-04', 8801, 56.52, 0)"
            << "ADT_SALARIO"
            << QStringList{"integer:91001|integer:9|text:'2025-06-02 14:35:00.000'|text:'VALE'|text:'FARMACIA'|"
                           "text:''|text:'2018-11-04'|integer:8801|real:56.52"};
        // The time of day is dropped from the order date, and the server row's cpf and trailing 0
        // are not kept.
        QTest::newRow("order")
            << "RecebePedidos"
            << "insert into pedidos values (990001, :cpf, 9, 9001, '2025-06-02 14:35:00', 99.9, 0)"
            << "PEDIDOS" << QStringList{"integer:990001|integer:9|integer:9001|text:'2025-06-02'|real:99.9"};
        // Order and product numbers travel as text and are stored as numbers.
        QTest::newRow("order line")
            << "RecebeItemPedidos"
            << "insert into pedidos values (990001, :cpf, 9, 9001, '2025-06-02', 37.8, 0);"
               "insert into item_pedidos values (9001, 1010, 'CAFÉ TORRADO', 2, 18.9)"
            << "ITEM_PEDIDOS" << QStringList{"integer:9001|integer:1010|text:'CAFÉ TORRADO'|real:2.0|real:18.9"};
    }

    void storedForms()
    {
        QFETCH(QString, op);
        QFETCH(QString, serverRows);
        QFETCH(QString, table);
        QFETCH(QStringList, expected);
        // The employee from init supplies the company and position fields of the payslip rows.
        LocalStore store(kCpf);
        serverSql(serverRows);
        (store.dm().*operation(op))();
        // Compares every stored field and its storage class, not only the count.
        QCOMPARE(tableRows(store.db(), table), expected);
        // A successful run shows no message.
        QVERIFY(store.dialogs.all().isEmpty());
    }

    // ------------------------------------------------------------ rollback of a run

    void duplicateRowRollsBackWholeRun()
    {
        // A store for the test employee.
        LocalStore store(kCpf);
        // Server data for the run that is forced to fail.
        serverSql("insert into olerite values (:cpf, 900, 9, '2019-04-01', 1, 'SALARIO BASE', 11, 'P', 30, 1000),"
                  "                           (:cpf, 900, 9, '2019-04-01', 501, 'INSS', 11, 'D', 9, 90),"
                  "                           (:cpf, 900, 9, '2019-05-01', 1, 'SALARIO BASE', 11, 'P', 30, 1000)");
        // A local row dated 2019-03-01 makes that date the key of both runs.
        store.db().exec("insert into olerite (codi_emp, data, tipo_proces, i_eventos) values (9, '2019-03-01', 11, 1)");
        // Includes the local row, so the check below proves that it survived the failure.
        const QString before = storeSnapshot(store.db());
        // Three new lines, then the same three again: the fourth insert fails.
        server.setConfig({{"duplicateRows", "RecebeOlerite"}});

        // The run is timed to check how long the failing download takes.
        QElapsedTimer t;
        t.start();
        store.dm().RecebeOlerite();   // returns normally
        // The failing run must take at least a second before returning.
        QVERIFY2(t.elapsed() >= 1000, qPrintable(QString::number(t.elapsed())));
        // None of the three inserted lines remain: the whole run is undone, not just the failing
        // row.
        QCOMPARE(storeSnapshot(store.db()), before);
        // The rollback leaves no transaction open.
        QVERIFY(!store.db().inTransaction());
        // The payslip download shows no message on this failure.
        QVERIFY(store.dialogs.all().isEmpty());

        // The next run starts again from the same key and stores the lines.
        server.setConfig({{"duplicateRows", QJsonValue::Null}});
        // Clears the log so lastRequest is the retry's request.
        server.clearRequests();
        store.dm().RecebeOlerite();
        // The key is still 2019-03-01, so the failed run left no trace that moved it.
        QVERIFY(server.lastRequest().value("target").toString().endsWith("/2019-03-01/"));
        // Four rows: the local one plus the three lines from the server.
        QCOMPARE(tableRows(store.db(), "OLERITE").size(), 4);
    }

    // ------------------------------------------------------------ signature refresh

    void signatureRefreshSkipsStoredAndAddsOlderMissing()
    {
        LocalStore store(kCpf);
        // May's signature is the only one on the server at first.
        serverSql("insert into ass_holerite values (:cpf, 900, 9, '2019-05-01', 11, 'maio', NULL)");
        // Stores May, whose date becomes the incremental key.
        store.dm().RecebeAssHolerite();
        // An older signature the incremental download never asks for.
        serverSql("insert into ass_holerite values (:cpf, 900, 9, '2019-03-01', 11, 'marco', NULL)");
        // This run asks only from 2019-05-01 on, so March is never fetched.
        store.dm().RecebeAssHolerite();
        QCOMPARE(tableRows(store.db(), "ASS_HOLERITE").size(), 1);

        // The refresh fetches every signature, adds March and leaves May as it was, without a
        // duplicate failure.
        store.dm().AtuaAssHolerite();
        QCOMPARE(tableRows(store.db(), "ASS_HOLERITE"),
                 QStringList({"integer:900|integer:9|text:'2019-03-01'|integer:11|text:'marco'",
                              "integer:900|integer:9|text:'2019-05-01'|integer:11|text:'maio'"}));
        // A second refresh finds every row already stored.
        store.dm().AtuaAssHolerite();   // everything stored: nothing added, no failure
        QCOMPARE(tableRows(store.db(), "ASS_HOLERITE").size(), 2);
        QVERIFY(store.dialogs.all().isEmpty());
    }

    // ------------------------------------------------------------ a whole synchronisation

    void wholeSynchronisationOnDemoData()
    {
        // Uses the server's demo employee instead of the test one.
        LocalStore store(DevServer::demoCpf());
        // Each operation runs only if TestaConexao succeeds at that moment. The list order is
        // kept, with AtuaURLs last of all.
        const auto run = [&] {
            for (const char *op : {"RecebePedidos", "RecebeItemPedidos", "RecebeAdiantamentos", "RecebeOlerite",
                                   "RecebeAssHolerite", "VerificaPedidos", "VerificaCorren", "AtuaAssHolerite"})
                if (store.dm().TestaConexao())
                    (store.dm().*operation(QLatin1String(op)))();
            if (store.dm().TestaConexao())
                store.dm().AtuaURLs();
        };
        run();
        // Counts the rows of one local table.
        const auto count = [&](const char *table) {
            return store.db().scalar(QString("select count(*) from %1").arg(QLatin1String(table))).toInt();
        };
        // Every synchronised table gets at least one row from the demo data.
        for (const char *table : {"OLERITE", "ASS_HOLERITE", "ADT_SALARIO", "PEDIDOS", "ITEM_PEDIDOS"})
            QVERIFY2(count(table) > 0, table);
        // Every payslip line of the demo employee on the server is stored exactly once locally.
        QCOMPARE(count("OLERITE"),
                 server.sql("select count(*) from olerite where cpf = :c", {{"c", DevServer::demoCpf()}})
                     .value("rows").toArray().at(0).toArray().at(0).toInt());
        // The cancelled order and advance of the window are gone.
        QCOMPARE(store.db().scalar("select count(*) from pedidos where numtransvenda = 70005").toInt(), 0);
        // The advance with voucher 9003 must be absent after synchronisation.
        QCOMPARE(store.db().scalar("select count(*) from adt_salario where numvale = 9003").toInt(), 0);
        // AtuaURLs leaves URLs.txt in the local database directory.
        QVERIFY(QFile::exists(store.dm().vDirLocalDB() + "URLs.txt"));

        // Taken after the first full run, to compare against a repeat.
        const QString first = storeSnapshot(store.db());
        run();
        // A second synchronisation with nothing new changes nothing.
        QCOMPARE(storeSnapshot(store.db()), first);
        // Neither full run may show a message.
        QVERIFY(store.dialogs.all().isEmpty());
    }

    // ------------------------------------------------------------ message of a failed order-line run

    void orderLineMessageWhileInterfaceUsesDatabase()
    {
        // A store for the test employee.
        LocalStore store(kCpf);
        // One order with one line, so the forced duplicate fails on that line.
        serverSql("insert into pedidos values (990001, :cpf, 9, 9001, '2025-06-02', 37.8, 0);"
                  "insert into item_pedidos values (9001, 1010, 'CAFE', 2, 18.9)");
        // The setting names the server method RecebeItem_Pedidos, not the operation.
        server.setConfig({{"duplicateRows", "RecebeItem_Pedidos"}});

        // While the message is open, the interface thread reads the database.
        std::atomic<int> readWhileOpen{-1};
        // Runs while the message is shown; if no message appears, readWhileOpen stays -1.
        store.dialogs.onMessage = [&](const QString &) {
            readWhileOpen = store.db().scalar("select count(*) from item_pedidos").toInt();
        };
        // Atomic because the pool thread writes it while the test thread reads it.
        std::atomic<bool> done{false};
        QElapsedTimer t;
        t.start();
        // The download runs off the test thread, so the test thread, acting as the interface
        // thread, stays free for the message callback.
        QThreadPool::globalInstance()->start([&] {
            store.dm().RecebeItemPedidos();
            done = true;
        });
        // Keeps polling until the worker finishes, failing after 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 15000);
        // The failing run must again take at least a second.
        QVERIFY(t.elapsed() >= 1000);
        // Exactly one message: the fixed prefix followed directly by the database's constraint
        // error text.
        QCOMPARE(store.dialogs.messages(),
                 QStringList{"Erro ao Gravar itens dos Pedidos !!!UNIQUE constraint failed: ITEM_PEDIDOS.NUMPED, "
                             "ITEM_PEDIDOS.CODPROD"});
        // The read made while the message was open counted zero order lines.
        QCOMPARE(readWhileOpen.load(), 0);
        // The failed run left no order lines behind.
        QVERIFY(tableRows(store.db(), "ITEM_PEDIDOS").isEmpty());
        // The callback captures locals of this test by reference, so it is cleared before they go
        // out of scope.
        store.dialogs.onMessage = nullptr;
    }
};

// Provides main for this test class. The moc include is needed because a Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(TestSync)
#include "tst_sync.moc"
