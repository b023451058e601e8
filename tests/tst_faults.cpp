// Surviving faults: the server killed in the middle of a synchronisation run, the
// program itself killed inside a download's transaction, and a server that fails
// every call of a run. Each download must leave all of its rows or none, and the next
// run must bring the store level with the server without duplicates.
//
// The program killed in a transaction runs as a child process: this executable
// started with "--download-child PORT" creates CM and DM and runs RecebeOlerite.
#include "support/DevServer.h"
#include "support/TestSupport.h"
#include "server/CM.h"
#include "server/DSRestConnection.h"
#include "shell/AniIndicator.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace zeltest;

namespace {

// The nine server methods of a run, one per step, in order.
// A run whose probes found the server gone says so once at its end.
const QString kUnreachable = QStringLiteral("Servidor indisponível, sincronização não concluída !!! ");

const QStringList kSteps = {"RecebePedidos", "RecebeItem_Pedidos", "RecebeCorren", "RecebeOlerite",
                            "RecebeAssHolerite", "VerificaPedidos", "VerificaCorren", "GetAssHolerite",
                            "RecebeURLs"};

// Each download's table with its rows' keys as text, locally and on the server (the
// rows the server holds for the demo employee). Listed in the order of the run.
struct Download {
    const char *table;
    const char *local;
    const char *server;
};
const Download kDownloads[] = {
    {"PEDIDOS", "select '' || numtransvenda from pedidos",
     "select '' || numtransvenda from pedidos where cpf = :cpf"},
    {"ITEM_PEDIDOS", "select numped || '|' || codprod from item_pedidos",
     "select i.numped || '|' || i.codprod from item_pedidos i join pedidos p on p.numped = i.numped "
     " where p.cpf = :cpf"},
    {"ADT_SALARIO", "select '' || recnum from adt_salario", "select '' || recnum from adiantamentos where cpf = :cpf"},
    {"OLERITE", "select codi_emp || '|' || data || '|' || tipo_proces || '|' || i_eventos from olerite",
     "select codi_emp || '|' || data || '|' || tipo_proces || '|' || i_eventos from olerite where cpf = :cpf"},
    {"ASS_HOLERITE", "select codi_emp || '|' || data || '|' || tipo_proces from ass_holerite",
     "select codi_emp || '|' || data || '|' || tipo_proces from ass_holerite where cpf = :cpf"},
};

QStringList sorted(QStringList keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

QStringList localKeys(const Download &d)
{
    QStringList keys;
    for (const auto &row : DM->DBZel.query(QString::fromUtf8(d.local)).rows)
        keys << row.at(0).toString();
    return sorted(keys);
}

QStringList serverKeys(DevServer &server, const Download &d)
{
    QStringList keys;
    const QJsonObject answer = server.sql(QString::fromUtf8(d.server), {{"cpf", DevServer::demoCpf()}});
    for (const QJsonValue &row : answer.value("rows").toArray())
        keys << row.toArray().at(0).toString();
    return sorted(keys);
}

// The first `complete` downloads hold exactly the server's rows, the others none. Equal
// sorted key lists also mean that no row is stored twice.
void verifyDownloads(DevServer &server, int complete)
{
    for (int i = 0; i < int(std::size(kDownloads)); ++i) {
        const Download &d = kDownloads[i];
        const QStringList expected = i < complete ? serverKeys(server, d) : QStringList();
        if (i < complete)
            QVERIFY2(!expected.isEmpty(), d.table);
        const QStringList actual = localKeys(d);
        QVERIFY2(actual == expected, qPrintable(QString("%1: %2 rows stored, %3 expected")
                                                    .arg(d.table)
                                                    .arg(actual.size())
                                                    .arg(expected.size())));
    }
}

bool runAndWait()
{
    QSignalSpy done(formPrincipal, &TformPrincipal::syncFinished);
    formPrincipal->lbiSincronizarClick(formPrincipal->lbiSincronizar);
    return done.wait(30000);
}

// The run is over and its completion step ran.
void verifyRunCompleted()
{
    QVERIFY(!formPrincipal->isSyncRunning());
    QVERIFY(!formPrincipal->AniIndicator1->isVisible());
    QVERIFY(!formPrincipal->AniSpinner->isAnimating());
    QVERIFY(formPrincipal->TimeTestaConexao->isActive());
}

QString integrityCheck(zel::Database &db)
{
    QStringList lines;
    for (const auto &row : db.query("pragma integrity_check").rows)
        lines << row.at(0).toString();
    return lines.join('\n');
}

// Payslip lines of the killed download (about 13 MB stored): their insert takes a
// while, and SQLite writes pages into the write-ahead log before the commit.
constexpr int kSyntheticLines = 60000;
// The kill comes once the log has grown by this much: a third of the rows written,
// so that rows committed early in parts would show.
constexpr qint64 kGrowthBeforeKill = 4 << 20;
constexpr int kLongReadTimeoutMs = 120000;

// The child: this executable started with "--download-child PORT" in the home folder
// that the parent prepared. Prints "ready" once CM and DM exist, then downloads.
int downloadChild(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    configureTestApplication();
    DialogRecorder dialogs;
    TCM cm;
    CM = &cm;
    cm.DSRestConnection1->setHost(QStringLiteral("127.0.0.1"));
    cm.DSRestConnection1->setPort(QByteArray(argv[2]).toInt());
    cm.DSRestConnection1->setReadTimeout(kLongReadTimeoutMs);
    TDM dm;
    DM = &dm;
    dm.setvCPF(DevServer::demoCpf());
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    dm.RecebeOlerite();
    std::fputs("committed\n", stdout);
    std::fflush(stdout);
    DM = nullptr;
    CM = nullptr;
    return 0;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private:
    DevServer server;

private Q_SLOTS:
    void initTestCase()
    {
        configureTestApplication();
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Nothing cancelled: a complete run then holds exactly the server's rows.
        server.sqlBatch("update pedidos set cancelado = 0; update adiantamentos set cancelado = 0");
    }
    void init()
    {
        if (!server.isRunning())
            QVERIFY2(server.restart(), qPrintable(server.errorString()));
        server.reset();
    }

    void serverKilledDuringRun_data();
    void serverKilledDuringRun();
    void programKilledInsideDownloadTransaction();
    void serverFailsCalls_data();
    void serverFailsCalls();
};

void TestFaults::serverKilledDuringRun_data()
{
    QTest::addColumn<QString>("method");   // the call in flight when the server dies
    QTest::addColumn<bool>("stall");       // answer half sent (else not begun)
    QTest::addColumn<int>("complete");     // downloads done before it
    QTest::addColumn<bool>("message");     // the error escapes the step (else the probes skip the rest)
    QTest::newRow("first probe") << "EchoString" << false << 0 << false;
    QTest::newRow("orders") << "RecebePedidos" << false << 0 << true;
    QTest::newRow("order lines") << "RecebeItem_Pedidos" << false << 1 << true;
    QTest::newRow("advances") << "RecebeCorren" << false << 2 << true;
    QTest::newRow("payslips") << "RecebeOlerite" << false << 3 << true;
    QTest::newRow("payslips, answer half sent") << "RecebeOlerite" << true << 3 << true;
    QTest::newRow("signatures") << "RecebeAssHolerite" << false << 4 << true;
}

void TestFaults::serverKilledDuringRun()
{
    QFETCH(QString, method);
    QFETCH(bool, stall);
    QFETCH(int, complete);
    QFETCH(bool, message);
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start(true, server.port());
    QTRY_VERIFY_WITH_TIMEOUT(DM->vConectado(), 3000);
    server.clearCalls();
    // The call is logged as it arrives, then held (far beyond the client's timeouts).
    if (stall)
        server.setConfig({{"stallBody", method}, {"stallMs", 60000}});
    else
        server.setConfig({{"delayMethod", method}, {"delayMs", 60000}});

    QSignalSpy done(formPrincipal, &TformPrincipal::syncFinished);
    formPrincipal->lbiSincronizarClick(formPrincipal->lbiSincronizar);
    QTRY_VERIFY_WITH_TIMEOUT(server.calls().contains(method), 10000);
    if (stall)
        QTest::qWait(100); // the first half leaves as soon as the answer is built
    QVERIFY(formPrincipal->isSyncRunning());
    server.kill();

    // The run ends by itself: the remaining probes fail, no step runs after the kill.
    QVERIFY(done.wait(30000));
    verifyRunCompleted();
    const QStringList expected =
        message ? QStringList{QString("Erro ao Sincronizar !!! Read timed out or connection closed by the server "
                                      "(127.0.0.1:%1)")
                                  .arg(server.port())}
                : QStringList{kUnreachable};
    QCOMPARE(dialogs.all(), expected);
    // Every download holds all of its rows or none. The server's rows are read once it
    // is back, from the same data file.
    QTRY_VERIFY_WITH_TIMEOUT(!DM->vConectado(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!formPrincipal->lbiSincronizar->isEnabled(), 1500);
    QVERIFY2(server.restart(), qPrintable(server.errorString()));
    verifyDownloads(server, complete);

    // Back on the same port: the watch sees it and the next run completes the store.
    QTRY_VERIFY_WITH_TIMEOUT(DM->vConectado(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(formPrincipal->lbiSincronizar->isEnabled(), 1500);
    dialogs.clear();
    QVERIFY(runAndWait());
    verifyRunCompleted();
    QVERIFY2(dialogs.all().isEmpty(), qPrintable(dialogs.all().join('|')));
    verifyDownloads(server, int(std::size(kDownloads)));
    QVERIFY(QFile::exists(home.dbDir() + "URLs.txt"));
}

void TestFaults::programKilledInsideDownloadTransaction()
{
    TempHome home;
    DialogRecorder dialogs;
    server.setConfig({{"syntheticPayslips", kSyntheticLines}});
    // The database exists beforehand, so the child's start-up writes nothing and the
    // first write it makes is an insert of the download.
    QDir().mkpath(home.dbDir());
    {
        TDM dm;
    }
    const QString dbFile = home.dbDir() + "Ryl.db";
    const QString wal = dbFile + "-wal";
    const QByteArray before = [&] {
        QFile f(dbFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!before.isEmpty());
    // The last connection to close folded the log into the file.
    QVERIFY(!QFile::exists(wal));

    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setReadChannel(QProcess::StandardOutput);
    child.start(QCoreApplication::applicationFilePath(), {"--download-child", QString::number(server.port())});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForReadyRead(20000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));

    // The rows go into the write-ahead log as they are spilled from the cache; the file
    // itself changes only at a checkpoint after a commit.
    QDeadlineTimer deadline(60000);
    bool inside = false;
    while (!deadline.hasExpired() && child.state() == QProcess::Running) {
        if (QFileInfo(wal).size() > kGrowthBeforeKill) {
            inside = true;
            break;
        }
        QThread::usleep(200);
    }
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QVERIFY2(inside, qPrintable("the child ended before it was killed: " + child.readAllStandardOutput()
                                + child.readAllStandardError()));
    // The process died before the commit: the log outlives it, the file is as it was.
    QVERIFY(QFile::exists(wal));
    QFile after(dbFile);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QVERIFY(after.readAll() == before);
    after.close();
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The next start on the same files: the interrupted transaction is rolled back.
    TCM cm;
    CM = &cm;
    server.configure(cm.DSRestConnection1);
    cm.DSRestConnection1->setReadTimeout(kLongReadTimeoutMs);
    {
        TDM dm;
        DM = &dm;
        dm.setvCPF(DevServer::demoCpf());
        QCOMPARE(integrityCheck(dm.DBZel), QString("ok"));
        QCOMPARE(dm.DBZel.scalar("select count(*) from olerite").toInt(), 0);
        QCOMPARE(dm.DBLeitura.scalar("select count(*) from olerite").toInt(), 0);
        // A whole download afterwards stores every line once.
        dm.RecebeOlerite();
        QCOMPARE(dm.DBZel.scalar("select count(*) from olerite").toInt(), kSyntheticLines);
        QCOMPARE(integrityCheck(dm.DBZel), QString("ok"));
        DM = nullptr;
    }
    CM = nullptr;
    QVERIFY2(dialogs.all().isEmpty(), qPrintable(dialogs.all().join('|')));
}

void TestFaults::serverFailsCalls_data()
{
    QTest::addColumn<QString>("failMethod");
    QTest::addColumn<int>("failing");      // index of the first step whose call fails
    QTest::addColumn<bool>("message");     // the error escapes that step
    QTest::addColumn<bool>("watchUp");     // the watch's own call still answers
    QTest::addColumn<bool>("skipped");     // the probes fail: every step is left out
    QTest::newRow("every method") << "*" << -1 << false << false << true;
    QTest::newRow("every method but the probe") << "*,-EchoString" << 0 << true << false << false;
    for (int i = 0; i < kSteps.size(); ++i)
        QTest::addRow("%s alone", qPrintable(kSteps[i])) << kSteps[i] << i << (kSteps[i] != "RecebeURLs") << true
                                                         << false;
}

void TestFaults::serverFailsCalls()
{
    QFETCH(QString, failMethod);
    QFETCH(int, failing);
    QFETCH(bool, message);
    QFETCH(bool, watchUp);
    QFETCH(bool, skipped);
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start(true, server.port());
    QTRY_VERIFY_WITH_TIMEOUT(DM->vConectado(), 3000);
    server.clearCalls();
    server.setConfig({{"failMethod", failMethod}, {"failStatus", 500}});
    QVERIFY(runAndWait());
    verifyRunCompleted();

    // The steps up to the failing one; nine probes unless an error ended the run.
    const QStringList calls = server.calls();
    QCOMPARE(stepsCalled(calls), kSteps.mid(0, failing + 1));
    if (!message)
        QCOMPARE(calls.count("EchoString"), 9);
    QCOMPARE(dialogs.all(), message   ? QStringList{"Erro ao Sincronizar !!! Internal Server Error:\nFalha simulada em TSM."
                                                    + kSteps[qMax(failing, 0)]}
                            : skipped ? QStringList{kUnreachable}
                                      : QStringList());
    // The downloads before the failing step are complete, the others untouched.
    const int complete = failing < 0 ? 0 : qMin(failing, int(std::size(kDownloads)));
    verifyDownloads(server, complete);
    if (failMethod == "RecebeURLs")
        QVERIFY(!QFile::exists(home.dbDir() + "URLs.txt"));
    if (!watchUp) {
        QTRY_VERIFY_WITH_TIMEOUT(!DM->vConectado(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!formPrincipal->lbiSincronizar->isEnabled(), 1500);
    }

    // The server answers again: the next run completes the store, with nothing twice.
    server.reset();
    QTRY_VERIFY_WITH_TIMEOUT(DM->vConectado(), 3000);
    dialogs.clear();
    QVERIFY(runAndWait());
    verifyRunCompleted();
    QVERIFY2(dialogs.all().isEmpty(), qPrintable(dialogs.all().join('|')));
    verifyDownloads(server, int(std::size(kDownloads)));
    QVERIFY(QFile::exists(home.dbDir() + "URLs.txt"));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--download-child") == 0)
        return downloadChild(argc, argv);
    zel::prepareApplication();
    QApplication app(argc, argv);
    TestFaults test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_faults.moc"
