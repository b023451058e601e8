// The pruning of recent advances and orders against the reference server: the window's
// edges, every row of a voucher, a server failure part way, a failed delete, and the
// messages when the selection cannot be opened.
#include "server/CM.h"
#include "store/DM.h"
#include "tests/support/SyncFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

using namespace zeltest;

namespace {

// The same employee number is written into the server rows by serverAdvances and serverOrders and
// used to open each LocalStore.
const QString kCpf = QStringLiteral("00000000434");

using Operation = void (TDM::*)();

} // namespace

// Each test sets the server rows it needs itself; init only clears faults and recorded requests.
class TestSyncPrune : public QObject {
    Q_OBJECT

private:
    DevServer server;
    std::unique_ptr<ServerModule> module;

    // The numbers sent to a pruning method, in the order of the calls.
    QStringList argumentsOf(const QString &method)
    {
        // Collects the first path segment after the method from every recorded request whose
        // target starts with /datasnap/rest/TSM/method/.
        QStringList out;
        for (const QJsonValue &r : server.requests()) {
            const QString target = r.toObject().value("target").toString();
            const QString prefix = "/datasnap/rest/TSM/" + method + "/";
            // Example: the target /datasnap/rest/TSM/VerificaCorren/7701/ yields "7701"; the
            // prefix's closing slash stops VerificaCorren from also matching a longer method name.
            if (target.startsWith(prefix))
                out << target.mid(prefix.size()).section('/', 0, 0);
        }
        return out;
    }

    // Server-side state of the advances and orders: "number:cancelled" pairs.
    void serverAdvances(const QList<QPair<int, int>> &vouchers)
    {
        // Removes the employee's earlier advances first, so the server holds exactly the vouchers
        // given.
        QString sql = "delete from adiantamentos where cpf = '" + kCpf + "';";
        // Record numbers start at 93001, because the increment comes before the first use.
        int recnum = 93000;
        for (const auto &v : vouchers)
            sql += QString("insert into adiantamentos (recnum, cpf, codfilial, dtlanc, numvale, valor, cancelado)"
                           " values (%1, '%2', 4, '2019-01-01', %3, 1, %4);").arg(++recnum).arg(kCpf).arg(v.first).arg(v.second);
        // Each pair is (voucher number, cancelled flag); the rows all share one date.
        server.sqlBatch(sql);
    }

    void serverOrders(const QList<QPair<int, int>> &orders)
    {
        // As for advances: pairs are (transaction number, cancelled flag), and order numbers run
        // from 7001.
        QString sql = "delete from pedidos where cpf = '" + kCpf + "';";
        int numped = 7000;
        for (const auto &o : orders)
            sql += QString("insert into pedidos (numtransvenda, cpf, codfilial, numped, data, total, cancelado)"
                           " values (%1, '%2', 4, %3, '2019-01-01', 1, %4);").arg(o.first).arg(kCpf).arg(++numped).arg(o.second);
        server.sqlBatch(sql);
    }

private slots:
    void initTestCase()
    {
        configureTestApplication();
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        module = std::make_unique<ServerModule>(server);
    }

    void cleanupTestCase() { module.reset(); }

    void init()
    {
        server.reset();
        // Clears the requests the previous test recorded; windowEdges clears them again after its
        // own setup.
        server.clearRequests();
    }

    // Dates in the local rows are written relative to SQLite's date('now'):
    //   {first} = the first day of the month two months back, {before} = the day before it.
    void windowEdges_data()
    {
        // false runs VerificaCorren against adt_salario, true runs VerificaPedidos against
        // pedidos.
        QTest::addColumn<bool>("orders");
        QTest::addColumn<QString>("localRows");
        QTest::addColumn<QStringList>("asked");       // numbers sent to the server, in any order
        QTest::addColumn<QStringList>("remaining");   // numbers left locally

        // Trace: 7701 on the first day, 7703 at 08:00 that day and 7704 today are inside the
        // window, 7702 the day before is not; the server cancels 7701 and 7703, so they go, 7704
        // stays, and 7702 is never asked.
        QTest::newRow("advances")
            << false
            << "insert into adt_salario (recnum, dtlanc, numvale) values"
               " (1, '{first}', 7701), (2, '{before}', 7702), (3, '{first} 08:00:00.000', 7703), (4, date('now'), 7704)"
            << QStringList{"7701", "7703", "7704"} << QStringList{"7702", "7704"};
        // 7710 has one row inside the window and one outside; being cancelled, both its rows go,
        // so a voucher is deleted whole even though only one row was in the window.
        QTest::newRow("advances, a voucher inside and outside the window")
            << false
            << "insert into adt_salario (recnum, dtlanc, numvale) values (1, '{first}', 7710), (2, '{before}', 7710),"
               " (3, '{before}', 7702)"
            << QStringList{"7710"} << QStringList{"7702"};
        // With nothing in the window the server is not asked at all.
        QTest::newRow("advances, none in the window")
            << false << "insert into adt_salario (recnum, dtlanc, numvale) values (1, '{before}', 7701)"
            << QStringList{} << QStringList{"7701"};
        // 970002 lies before the window and is never asked; 970001 is cancelled and deleted, and
        // 970003 stays because the server left it uncancelled.
        QTest::newRow("orders")
            << true
            << "insert into pedidos (numtransvenda, numped, data) values"
               " (970001, 1, '{first}'), (970002, 2, '{before}'), (970003, 3, date('now'));"
               "insert into item_pedidos (numped, codprod) values (1, 10)"
            << QStringList{"970001", "970003"} << QStringList{"970002", "970003"};
        QTest::newRow("orders, none in the window")
            << true << "insert into pedidos (numtransvenda, numped, data) values (970002, 2, '{before}')"
            << QStringList{} << QStringList{"970002"};
    }

    void windowEdges()
    {
        QFETCH(bool, orders);
        QFETCH(QString, localRows);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, remaining);
        // The server cancels everything except 7704 and 970003.
        serverAdvances({{7701, 1}, {7702, 1}, {7703, 1}, {7704, 0}, {7710, 1}});
        serverOrders({{970001, 1}, {970002, 1}, {970003, 0}});

        LocalStore store(kCpf);
        // Both dates come from the same SQLite connection the pruning uses, so "now" agrees with
        // the code's own date('now').
        const QString first = store.db().scalar("select date('now','start of month','-2 month')").toString();
        const QString before = store.db().scalar("select date('now','start of month','-2 month','-1 day')").toString();
        store.db().execBatch(QString(localRows).replace("{first}", first).replace("{before}", before));
        // Drops requests made while opening the store, so only the pruning calls are counted.
        server.clearRequests();

        if (orders)
            store.dm().VerificaPedidos();
        else
            store.dm().VerificaCorren();

        const QString method = orders ? "VerificaPedidos" : "VerificaCorren";
        QStringList sent = argumentsOf(method);
        // Compared as sets, since the order of the calls and any repeat of a number are not part
        // of the rule.
        sent.removeDuplicates();
        QCOMPARE(QSet<QString>(sent.begin(), sent.end()), QSet<QString>(asked.begin(), asked.end()));
        // DISTINCT because a voucher may have more than one row.
        const QString left = orders ? "select numtransvenda from pedidos order by 1"
                                    : "select distinct numvale from adt_salario order by 1";
        QStringList kept;
        for (const auto &row : store.db().query(left).rows)
            kept << row.at(0).toString();
        QCOMPARE(kept, remaining);
        // Deleting an order leaves its item_pedidos rows in place.
        if (localRows.contains("item_pedidos"))   // the lines of a deleted order stay
            QCOMPARE(store.db().scalar("select count(*) from item_pedidos where numped = 1").toInt(), 1);
        QVERIFY(store.dialogs.all().isEmpty());
    }

    void serverFailurePartWayKeepsEarlierDeletes()
    {
        // Five cancelled vouchers, all dated today, so every one lies in the window.
        serverAdvances({{7721, 1}, {7722, 1}, {7723, 1}, {7724, 1}, {7725, 1}});
        LocalStore store(kCpf);
        store.db().execBatch("insert into adt_salario (recnum, dtlanc, numvale) values"
                             " (1, date('now'), 7721), (2, date('now'), 7722), (3, date('now'), 7723),"
                             " (4, date('now'), 7724), (5, date('now'), 7725)");
        // The first two calls answer normally and the third fails with HTTP 500.
        server.setConfig({{"failMethod", "VerificaCorren"}, {"failAfter", 2}});
        server.clearRequests();

        QString raised;
        try {
            store.dm().VerificaCorren();
        } catch (const zel::Error &e) {
            raised = e.message();
        }
        // The server's error text reaches the caller as a zel::Error.
        QCOMPARE(raised, QString("Internal Server Error:\nFalha simulada em TSM.VerificaCorren"));
        const QStringList sent = argumentsOf("VerificaCorren");
        QCOMPARE(sent.size(), 3);   // the third call failed and ended the run
        QStringList kept;
        for (const auto &row : store.db().query("select numvale from adt_salario").rows)
            kept << row.at(0).toString();
        // Two rows deleted and three left: the voucher whose call failed and the two never asked.
        QCOMPARE(kept.size(), 3);
        // The deletes made before the failure stay, and the voucher of the failed call is not
        // deleted.
        QVERIFY(!kept.contains(sent[0]) && !kept.contains(sent[1]) && kept.contains(sent[2]));
        QVERIFY(store.dialogs.all().isEmpty());
    }

    void failedDeletePausesAndGoesOn()
    {
        // Both vouchers are cancelled, and the trigger lets only 7731's delete fail.
        serverAdvances({{7731, 1}, {7732, 1}});
        LocalStore store(kCpf);
        store.db().execBatch("insert into adt_salario (recnum, dtlanc, numvale) values (1, date('now'), 7731), (2, date('now'), 7732);"
                             "create trigger bloqueia before delete on adt_salario when old.numvale = 7731"
                             " begin select raise(abort, 'bloqueado'); end;");
        QElapsedTimer t;
        t.start();
        // Returns normally: the failed delete raises no error.
        store.dm().VerificaCorren();
        // The failed delete is followed by a pause of at least one second.
        QVERIFY2(t.elapsed() >= 1000, qPrintable(QString::number(t.elapsed())));
        // After the pause the run goes on and still deletes 7732.
        QCOMPARE(store.db().scalar("select group_concat(numvale) from adt_salario").toString(), QString("7731"));
        QVERIFY(store.dialogs.all().isEmpty());
    }

    void selectionFailureMessages_data()
    {
        QTest::addColumn<bool>("orders");
        QTest::addColumn<QString>("message");
        // The message is a fixed prefix, then " !!! ", then SQLite's own error text.
        QTest::newRow("advances") << false << "Erro ao Abrir Adiantamentos !!! no such table: adt_salario";
        QTest::newRow("orders") << true << "Erro ao Abrir Pedidos !!! no such table: pedidos";
    }

    void selectionFailureMessages()
    {
        QFETCH(bool, orders);
        QFETCH(QString, message);
        LocalStore store(kCpf);
        // Dropping the table makes opening the selection fail before any row is read.
        store.db().exec(orders ? "drop table pedidos" : "drop table adt_salario");
        server.clearCalls();
        if (orders)
            store.dm().VerificaPedidos();   // returns normally
        else
            store.dm().VerificaCorren();
        // Exactly one message with the open error; the call itself raises nothing.
        QCOMPARE(store.dialogs.messages(), QStringList{message});
        // The run stops before any server request.
        QVERIFY(server.calls().isEmpty());
    }
};

QTEST_MAIN(TestSyncPrune)
#include "tst_sync_prune.moc"
