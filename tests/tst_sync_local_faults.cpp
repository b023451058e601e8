// Local failures part way through a download, other than the duplicate row that the
// tables' ON CONFLICT ROLLBACK undoes: a database that is full (max_page_count; SQLite
// then ends the transaction itself, as it does for these one-row inserts) and an
// insert aborted by a trigger (RAISE(ABORT) undoes only that insert and leaves the
// transaction open, so only the download's own rollback removes the rows before it).
// Each run must leave none of its rows, close its transaction, release the connection
// before its one-second pause and before its message, and leave the store ready for
// the next run.
#include "server/CM.h"
#include "store/DM.h"
#include "store/Database.h"
#include "tests/support/SyncFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QtTest>
#include <atomic>
#include <sqlite3.h>

using namespace zeltest;

namespace {

const QString kCpf = QStringLiteral("00000000434");
// Rows each download receives: many pages' worth, so a full database stops it part way.
constexpr int kRows = 400;
// With the trigger, the insert of this many new rows succeeds and the next one fails.
constexpr int kRowsBeforeAbort = 150;

// Counts the rows SQLite inserts on a connection, rolled back or not.
class InsertCounter {
public:
    explicit InsertCounter(zel::Database &db) : m_db(db)
    {
        sqlite3_update_hook(m_db.handle(), &InsertCounter::hook, this);
    }
    ~InsertCounter() { sqlite3_update_hook(m_db.handle(), nullptr, nullptr); }
    int count() const { return m_count; }

private:
    static void hook(void *self, int op, const char *, const char *, sqlite3_int64)
    {
        if (op == SQLITE_INSERT)
            ++static_cast<InsertCounter *>(self)->m_count;
    }
    zel::Database &m_db;
    std::atomic<int> m_count{0};
};

} // namespace

class TestSyncLocalFaults : public QObject {
    Q_OBJECT

private:
    DevServer server;
    std::unique_ptr<ServerModule> module;

private slots:
    void initTestCase()
    {
        configureTestApplication();
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        module = std::make_unique<ServerModule>(server);
        // kRows new rows on the server for every download of the test employee.
        const QString n = QString::number(kRows);
        server.sqlBatch(QString(
            "insert into empregados (cpf, email, codfilial, matricula, nome, admissao, situacao, usuariobd,"
            "  i_empregados, codi_emp, nome_empr, i_depto, i_cargos, i_filiais, nome_cargo, cbo_2002, salario)"
            " values (:cpf, 'local@tivoran.com.br', 7, 7001, 'LOCAL', '2010-01-04', 'A', 'LOCAL',"
            "  700, 7, 'EMPRESA LOCAL', 1, 2, 3, 'CARGO LOCAL', 123456, 1000);"
            "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < :n)"
            " insert into olerite select :cpf, 700, 7, date('2019-01-01', '+' || (i / 40) || ' months'),"
            "  1 + i % 40, 'EVENTO ' || (1 + i % 40), 11, 'P', i, 10.25 * i from n;"
            "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < :n)"
            " insert into ass_holerite select :cpf, 700, 7, date('1990-01-01', '+' || i || ' months'),"
            "  11, 'assinatura ' || hex(randomblob(16)), NULL from n;"
            "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < :n)"
            " insert into adiantamentos select 93000 + i, :cpf, 7, date('2019-01-01', '+' || i || ' days'),"
            "  'ADIANTAMENTO ' || i, 'VALE ' || i, 'PARCELA ' || i, date('2019-02-01', '+' || i || ' days'),"
            "  7000 + i, 10 + i, 0 from n;"
            "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < :n)"
            " insert into pedidos select 970000 + i, :cpf, 7, 7000 + i, date('2019-01-01', '+' || i || ' days'),"
            "  10 + i, 0 from n;"
            "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < :n)"
            " insert into item_pedidos select 7000 + i / 4, 1000 + i % 4, 'PRODUTO ' || i, 1 + i % 3, 2.5 * i from n")
                           .replace(":cpf", "'" + kCpf + "'")
                           .replace(":n", n));
    }

    void cleanupTestCase() { module.reset(); }

    void init()
    {
        server.reset();
        CM->DSRestConnection1->setReadTimeout(10000);
    }

    void failurePartWayLeavesNoRow_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("failure");   // "full" or "abort"
        QTest::addColumn<QString>("message");   // the message before the error text; empty: silent

        const struct {
            const char *op, *table, *message;
        } kinds[] = {
            {"RecebeOlerite", "OLERITE", ""},
            {"RecebeAssHolerite", "ASS_HOLERITE", ""},
            {"AtuaAssHolerite", "ASS_HOLERITE", ""},
            {"RecebeAdiantamentos", "ADT_SALARIO", ""},
            {"RecebePedidos", "PEDIDOS", ""},
            {"RecebeItemPedidos", "ITEM_PEDIDOS", "Erro ao Gravar itens dos Pedidos !!!"},
        };
        for (const auto &k : kinds)
            for (const char *failure : {"full", "abort"})
                QTest::addRow("%s, %s", k.op, failure) << k.op << k.table << failure << k.message;
    }

    void failurePartWayLeavesNoRow()
    {
        QFETCH(QString, op);
        QFETCH(QString, table);
        QFETCH(QString, failure);
        QFETCH(QString, message);

        LocalStore store(kCpf);
        zel::Database &db = store.db();
        // Rows held before the run, in every table; older than anything the server sends.
        db.execBatch(
            "insert into usuario (codfilial, matricula, nome, cpf) values (7, 7001, 'LOCAL', '" + kCpf + "');"
            "insert into olerite (i_empregados, codi_emp, data, i_eventos, tipo_proces, valor) values (700, 7, '2018-01-01', 1, 11, 1000);"
            "insert into ass_holerite values (700, 7, '1989-01-01', 11, 'janeiro');"
            "insert into adt_salario (recnum, codfilial, dtlanc, numvale, valor) values (92999, 7, '2018-01-01', 6999, 5);"
            "insert into pedidos values (969999, 7, 6999, '2018-01-01', 5);"
            "insert into item_pedidos values (6999, 1010, 'CAFE', 1, 18.9);");
        const int rowsBefore = db.scalar("select count(*) from " + table).toInt();
        const QString before = storeSnapshot(db);

        QString errorText;
        if (failure == "full") {
            // Not one page more than the file has now.
            const qint64 pages = db.scalar("pragma page_count").toLongLong();
            db.exec(QString("pragma max_page_count = %1").arg(pages));
            errorText = "database or disk is full";
        } else {
            errorText = "simulated write failure";
            db.exec(QString("create trigger fail_part_way before insert on %1"
                            " when (select count(*) from %1) >= %2"
                            " begin select raise(abort, '%3'); end")
                        .arg(table)
                        .arg(rowsBefore + kRowsBeforeAbort)
                        .arg(errorText));
        }

        // While the message is open, whether the connection is free and what it holds.
        std::atomic<int> freeWhileOpen{-1}, rowsWhileOpen{-1};
        store.dialogs.onMessage = [&](const QString &) {
            if (db.mutex().try_lock()) {
                freeWhileOpen = !db.inTransaction();
                rowsWhileOpen = db.scalar("select count(*) from " + table).toInt();
                db.mutex().unlock();
            } else {
                freeWhileOpen = 0;
            }
        };

        InsertCounter inserted(db);
        std::atomic<bool> done{false};
        QString raised;
        QElapsedTimer t;
        t.start();
        QThreadPool::globalInstance()->start([&] {
            try {
                (store.dm().*operation(op))();
            } catch (const std::exception &e) {
                raised = zel::errorText(e);
            }
            done = true;
        });
        // The longest time the connection stays locked: the transaction only, never
        // the pause after it.
        qint64 lockedSince = -1, longestLocked = 0;
        while (!done && t.elapsed() < 60000) {
            if (db.mutex().try_lock()) {
                db.mutex().unlock();
                if (lockedSince >= 0)
                    longestLocked = std::max(longestLocked, t.elapsed() - lockedSince);
                lockedSince = -1;
            } else if (lockedSince < 0) {
                lockedSince = t.elapsed();
            }
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        const qint64 elapsed = t.elapsed();
        const bool endedInTime = done;
        QThreadPool::globalInstance()->waitForDone();   // the task uses this frame's objects
        if (lockedSince >= 0)
            longestLocked = std::max(longestLocked, elapsed - lockedSince);
        store.dialogs.onMessage = nullptr;
        QVERIFY2(endedInTime, "the download did not end");
        QVERIFY2(raised.isEmpty(), qPrintable(raised));

        // It failed part way: some of its rows went in before the failure.
        QVERIFY2(inserted.count() > 0 && inserted.count() < kRows, qPrintable(QString::number(inserted.count())));
        QVERIFY(!db.inTransaction());
        QCOMPARE(storeSnapshot(db), before);
        QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
        QVERIFY2(longestLocked < 500, qPrintable(QString::number(longestLocked)));
        if (message.isEmpty()) {
            QVERIFY(store.dialogs.all().isEmpty());
        } else {
            QCOMPARE(store.dialogs.messages(), QStringList{message + errorText});
            QCOMPARE(freeWhileOpen.load(), 1);
            QCOMPARE(rowsWhileOpen.load(), rowsBefore);
        }

        // Without the fault the same connection takes the next run whole.
        if (failure == "full")
            db.exec("pragma max_page_count = 1073741823");
        else
            db.exec("drop trigger fail_part_way");
        store.dialogs.clear();
        (store.dm().*operation(op))();
        QCOMPARE(db.scalar("select count(*) from " + table).toInt(), rowsBefore + kRows);
        QVERIFY(!db.inTransaction());
        QVERIFY(store.dialogs.all().isEmpty());
    }
};

QTEST_MAIN(TestSyncLocalFaults)
#include "tst_sync_local_faults.moc"
