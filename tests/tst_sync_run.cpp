// The synchronisation run with its closing message and the moment of the last complete
// run, the version check, the connection watch and its mirror, the update command and
// the URL panes.
#include "support/DevServer.h"
#include "support/TestSupport.h"
#include "routines/AwaitTask.h"
#include "server/CM.h"
#include "shell/AniIndicator.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

using namespace zeltest;

namespace {
// The nine server methods a complete run calls, in the order the tests expect. A run that stops
// early is checked against a prefix: mid(0, 4) is RecebePedidos through RecebeOlerite, and mid(0,
// 3) ends at RecebeCorren.
const QStringList kSteps = {"RecebePedidos", "RecebeItem_Pedidos", "RecebeCorren", "RecebeOlerite",
                            "RecebeAssHolerite", "VerificaPedidos", "VerificaCorren", "GetAssHolerite",
                            "RecebeURLs"};

// The single message expected when the run could not reach the server. It is compared whole,
// trailing space included, so the text shown by the program and this constant must match exactly.
const QString kUnreachable = QStringLiteral("Servidor indisponível, sincronização não concluída !!! ");
// Settings key for the moment of the last complete run. lastRunStored reads it with an empty
// default, so an empty result means no complete run was recorded.
const QString kLastRunKey = QStringLiteral("UltimaSincronizacao");

// The stored moment of the last complete run, as the settings store holds it.
QString lastRunStored() { return DM->GravaRegistro(kLastRunKey, QString()); }

// Counts the rows of a table with a scalar query. The name is spliced into the SQL with arg, so
// callers pass only the fixed table names used below.
int tableCount(const QString &table)
{
    return DM->DBZel.scalar(QString("select count(*) from %1").arg(table)).toInt();
}

// Starts a run the way the button does and waits up to 60 seconds for syncFinished. The spy is
// created before the click so that the finishing signal is recorded. It returns false on timeout,
// which callers turn into a failure with QVERIFY.
bool runAndWait()
{
    QSignalSpy done(formPrincipal, &TformPrincipal::syncFinished);
    // The button itself is passed as sender, as a real click would pass it.
    formPrincipal->lbiSincronizarClick(formPrincipal->lbiSincronizar);
    return done.wait(60000);
}
} // namespace

// Each test builds its own TempHome, DialogRecorder and AppFixture, so the program's database,
// settings and recorded dialogs start fresh per test. Only the DevServer lives for the whole case.
class TestSyncRun : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase. Tests change how it answers with setConfig, stop and restart
    // it, and read its call log. init calls reset before every test function.
    DevServer server;

    // Creates the database directory first, because some tests write the list before the program
    // has started. A failed QVERIFY here returns only from this helper, so the calling test goes
    // on running after the failure is logged.
    void writeUrls(const TempHome &home, const QByteArray &bytes)
    {
        QDir().mkpath(home.dbDir());
        QFile f(home.dbDir() + "URLs.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Reads the addresses of panes 1 to 10. It dereferences every pane, so it is called only after
    // pane 10 has been seen to exist.
    static QStringList urls()
    {
        QStringList out;
        for (int n = 1; n <= 10; ++n)
            out << formPrincipal->WebBrowser(n)->url().toString();
        return out;
    }

private Q_SLOTS:
    // Configures the application once for the whole case, then starts the server. If the server
    // cannot start, its error text is reported and the case stops.
    void initTestCase()
    {
        configureTestApplication();
        QVERIFY2(server.start(), qPrintable(server.errorString()));
    }
    // Runs before every test function.
    void init() { server.reset(); }

    // Each slot below is one test; every _data slot supplies the rows that its matching test reads
    // with QFETCH.
    void runExecutesNineStepsInOrder();
    void runWithServerDown();
    void serverLostBetweenSteps();
    void errorEscapingAStep();
    void lastCompleteRunShown();
    void secondRunIsIgnored();
    void messageDuringRunWhileUiOpensAScreen();
    void versionQuestion_data();
    void versionQuestion();
    void versionCheckNeverWaitsForTheConnection();
    void versionCheckBoxesNeverStack();
    void exitDuringRun();
    void watchFollowsTheServer();
    void updateCommandOpensThePageAndEnds();
    void urlPanes_data();
    void urlPanes();
    void noUrlFileCreatesNoPane();
    void panesWaitForTheirPage();
    void panesBuiltOnceQuiet();
    void panesModuleMissing_data();
    void panesModuleMissing();
    void programDoesNotLinkTheModulesLibraries_data();
    void programDoesNotLinkTheModulesLibraries();
};

void TestSyncRun::runExecutesNineStepsInOrder()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start(true, server.port());
    QTRY_VERIFY_WITH_TIMEOUT(DM->vConectado(), 3000); // the URL list is fetched only when connected
    formPrincipal->actPrincipal->trigger();
    formPrincipal->openDrawer();
    // Clearing here drops the startup's own requests, so the counts below cover only the run.
    server.clearCalls();
    // The spy is created before the click so that the end of the run is recorded.
    QSignalSpy done(formPrincipal, &TformPrincipal::syncFinished);
    // A real mouse click, so the button's own click handling starts the run.
    QTest::mouseClick(formPrincipal->lbiSincronizar, Qt::LeftButton);
    // The run has started: watch stopped, drawer closed, indicator turning.
    QVERIFY(!formPrincipal->TimeTestaConexao->isActive());
    QVERIFY(!formPrincipal->drawerOpen());
    QVERIFY(formPrincipal->AniIndicator1->isVisible());
    QVERIFY(formPrincipal->AniSpinner->isAnimating());
    QCOMPARE(formPrincipal->Label9->text(), QString("Sincronizando Aguarde ... "));
    // Up to 60 seconds for all nine steps.
    QVERIFY(done.wait(60000));
    // Only the step names are taken from the call log, so the probes between steps do not affect
    // the order check.
    QCOMPARE(stepsCalled(server.calls()).join(" "), kSteps.join(" "));
    // Nine probes, one before each step.
    const QStringList calls = server.calls();
    // The log shows nine EchoString calls and an EchoString call before anything else, which
    // matches the existing comment: one probe before each step.
    QCOMPARE(calls.count("EchoString"), 9);
    QCOMPARE(calls.first(), QString("EchoString"));
    QVERIFY(!formPrincipal->AniIndicator1->isVisible());
    QVERIFY(!formPrincipal->AniSpinner->isAnimating());
    // The connection watch is running again once the run has ended.
    QVERIFY(formPrincipal->TimeTestaConexao->isActive());
    // On failure, the recorded dialog texts are joined with | to show which messages appeared.
    QVERIFY2(dialogs.all().isEmpty(), qPrintable(dialogs.all().join('|')));
    // Every table filled by the steps must hold rows after a complete run.
    for (const char *t : {"OLERITE", "ASS_HOLERITE", "ADT_SALARIO", "PEDIDOS", "ITEM_PEDIDOS"})
        QVERIFY2(tableCount(t) > 0, t);
    // After the run, the URL list file exists in the database directory.
    QVERIFY(QFile::exists(home.dbDir() + "URLs.txt"));

    // A second run adds nothing.
    const int lines = tableCount("OLERITE");
    const int items = tableCount("ITEM_PEDIDOS");
    QVERIFY(runAndWait());
    QCOMPARE(tableCount("OLERITE"), lines);
    QCOMPARE(tableCount("ITEM_PEDIDOS"), items);
    QVERIFY(dialogs.all().isEmpty());
}

void TestSyncRun::runWithServerDown()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    // The port where no server answers, so every probe fails.
    app.start(true, AppFixture::kNoServerPort);
    // The run still finishes and emits syncFinished even though every step was skipped.
    QVERIFY(runAndWait());
    QVERIFY(!formPrincipal->AniIndicator1->isVisible());
    QVERIFY(formPrincipal->TimeTestaConexao->isActive());
    // Every step was skipped: one message says so at the end, and no moment is kept.
    QCOMPARE(dialogs.all(), QStringList({kUnreachable}));
    QVERIFY(lastRunStored().isEmpty());
    QVERIFY(formPrincipal->lbUltimaSinc->isHidden());
    QCOMPARE(tableCount("OLERITE"), 0);
    // Polled because the button is disabled only once the connection flag is copied to it, after
    // the run has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!formPrincipal->lbiSincronizar->isEnabled(), 2000);
    QVERIFY(!DM->vConectado());
}

void TestSyncRun::serverLostBetweenSteps()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start(true, server.port());
    // The watch is stopped so its probes cannot use up the EchoString budget below. failAfter 4
    // then lets the probes before steps one to four succeed and fails the fifth.
    formPrincipal->TimeTestaConexao->stop();
    server.clearCalls();
    // Four probes answer, then the server stops answering them.
    server.setConfig({{"failMethod", "EchoString"}, {"failAfter", 4}, {"failStatus", 500}});
    QVERIFY(runAndWait());
    // Steps one to four ran.
    QCOMPARE(stepsCalled(server.calls()), kSteps.mid(0, 4));
    // The fourth step, RecebeOlerite, kept its rows even though the fifth step, whose table is
    // ASS_HOLERITE, was skipped.
    QVERIFY(tableCount("OLERITE") > 0);
    QCOMPARE(tableCount("ASS_HOLERITE"), 0);
    QVERIFY(!formPrincipal->AniIndicator1->isVisible());
    // Five steps skipped, one message for the run.
    QCOMPARE(dialogs.all(), QStringList({kUnreachable}));
    QVERIFY(lastRunStored().isEmpty());
    QVERIFY(formPrincipal->lbUltimaSinc->isHidden());
}

void TestSyncRun::errorEscapingAStep()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start(true, server.port());
    server.clearCalls();
    // The third step answers with HTTP 500; the probes still succeed.
    server.setConfig({{"failMethod", "RecebeCorren"}, {"failStatus", 500}});
    QVERIFY(runAndWait());
    // The run ends at the failing step; the completion step ran all the same.
    QCOMPARE(stepsCalled(server.calls()), kSteps.mid(0, 3));
    QVERIFY(!formPrincipal->AniIndicator1->isVisible());
    QVERIFY(formPrincipal->TimeTestaConexao->isActive());
    // One message: a fixed prefix, the status text, a colon and newline, then the body the server
    // sent.
    QCOMPARE(dialogs.messages().size(), 1);
    QCOMPARE(dialogs.messages()[0],
             QString("Erro ao Sincronizar !!! Internal Server Error:\nFalha simulada em TSM.RecebeCorren"));
    // Rows from the first step are kept, and no rows were added to ADT_SALARIO.
    QVERIFY(tableCount("PEDIDOS") > 0);
    QCOMPARE(tableCount("ADT_SALARIO"), 0);
    // A run ended by an error does not record a completion moment.
    QVERIFY(lastRunStored().isEmpty());
}

void TestSyncRun::lastCompleteRunShown()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start(true, server.port());
    formPrincipal->actPrincipal->trigger();
    // Before any complete run the home page says nothing about one.
    QVERIFY(formPrincipal->lbUltimaSinc->isHidden());

    // One second of slack, because the stored ISO text holds no milliseconds. For example, if the
    // run ends at 10:00:00.700, the stored value is read back as 10:00:00, which is still after
    // before = 09:59:59.700.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    QVERIFY(runAndWait());
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY2(dialogs.all().isEmpty(), qPrintable(dialogs.all().join('|')));
    // The stored value is parsed back as ISO text, so it must stay in that format.
    const QDateTime stored = QDateTime::fromString(lastRunStored(), Qt::ISODate);
    QVERIFY2(stored >= before && stored <= after, qPrintable(lastRunStored()));
    // The label shows the stored moment to the minute, with this exact prefix.
    const QString shown = "Última sincronização: " + stored.toString("dd/MM/yyyy HH:mm");
    QCOMPARE(formPrincipal->lbUltimaSinc->text(), shown);
    // isVisibleTo checks that the label is visible within the home tab, whether or not that tab is
    // currently in front.
    QVERIFY(formPrincipal->lbUltimaSinc->isVisibleTo(formPrincipal->tabPrincipal));
    QVERIFY(formPrincipal->tabPrincipal->isAncestorOf(formPrincipal->lbUltimaSinc));

    // A restart shows the same moment.
    app.stop();
    // A restart with no server: the label must come from the stored value alone.
    app.start(true, AppFixture::kNoServerPort);
    QCOMPARE(formPrincipal->lbUltimaSinc->text(), shown);
    QVERIFY(formPrincipal->lbUltimaSinc->isVisibleTo(formPrincipal->tabPrincipal));

    // A run that cannot reach the server keeps the last complete one, shown and stored.
    QVERIFY(runAndWait());
    QCOMPARE(dialogs.all(), QStringList({kUnreachable}));
    QCOMPARE(formPrincipal->lbUltimaSinc->text(), shown);
    QCOMPARE(QDateTime::fromString(lastRunStored(), Qt::ISODate), stored);
}

void TestSyncRun::secondRunIsIgnored()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start(true, server.port());
    server.clearCalls();
    // The first step is slowed by 300 ms, so the run is still going when the second click arrives.
    server.setConfig({{"delayMs", 300}, {"delayMethod", "RecebePedidos"}});
    QSignalSpy done(formPrincipal, &TformPrincipal::syncFinished);
    formPrincipal->lbiSincronizarClick(formPrincipal);
    // This second click arrives during the run and must start nothing.
    formPrincipal->lbiSincronizarClick(formPrincipal);
    QVERIFY(formPrincipal->isSyncRunning());
    QVERIFY(done.wait(60000));
    // A short wait after the end, so that a second run started late would have time to show up in
    // the counts.
    QTest::qWait(200);
    QCOMPARE(done.count(), 1);
    // RecebePedidos was called once, so the second click sent no request.
    QCOMPARE(server.calls().count("RecebePedidos"), 1);
}

void TestSyncRun::messageDuringRunWhileUiOpensAScreen()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start(true, server.port());
    formPrincipal->actPrincipal->trigger();
    // The order lines arrive twice: the run shows its message from the task. While the
    // message is open, the user-interface thread opens a screen that reads the database.
    server.setConfig({{"duplicateRows", "RecebeItem_Pedidos"}});
    bool opened = false;
    // Runs while the message is open. It opens the orders screen, then spins the event loop for
    // 100 ms so the screen can build and read the database.
    dialogs.onMessage = [&](const QString &) {
        formPrincipal->lbiListaPedidosClick(formPrincipal);
        QTest::qWait(100);
        opened = formPrincipal->fActiveForm != nullptr;
    };
    QVERIFY(runAndWait());
    QVERIFY(opened);
    QCOMPARE(dialogs.messages().size(), 1);
    QVERIFY(dialogs.messages()[0].startsWith("Erro ao Gravar itens dos Pedidos !!!"));
    // The failed save left no order lines, while the orders from the first step stay.
    QCOMPARE(tableCount("ITEM_PEDIDOS"), 0);
    QVERIFY(tableCount("PEDIDOS") > 0);
}

// Asked is true whenever a connected check sees a version different from 1.14, whether newer or
// older. When not connected, no request is made and nothing is asked.
void TestSyncRun::versionQuestion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("connected");
    // The dialog result passed to answerNext, stored as int so the row can carry it.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::newRow("same version") << "1.14" << true << int(zel::mrYes) << false;
    QTest::newRow("newer, No") << "1.15" << true << int(zel::mrNo) << true;
    QTest::newRow("older, Yes") << "1.13" << true << int(zel::mrYes) << true;
    QTest::newRow("not connected") << "2.0" << false << int(zel::mrYes) << false;
}

void TestSyncRun::versionQuestion()
{
    QFETCH(QString, version);
    QFETCH(bool, connected);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    TempHome home;
    DialogRecorder dialogs;
    TerminateRecorder terminate;
    UrlRecorder opened;
    AppFixture app;
    app.start(true, connected ? server.port() : AppFixture::kNoServerPort);
    // The timers are stopped so the flag set below stays as set, and so only the direct
    // Timer1Timer call performs the check.
    formPrincipal->TimeTestaConexao->stop();
    formPrincipal->Timer2->stop();
    DM->setvConectado(connected);
    server.setConfig({{"version", version}});
    server.clearCalls();
    dialogs.answerNext(answer);
    // One tick of the version check, called directly instead of waiting for the timer.
    formPrincipal->Timer1Timer();
    QCOMPARE(dialogs.questions(),
             asked ? QStringList({"Existe uma Nova versão do Sistema, deseja Atualizar agora ???"}) : QStringList());
    // Only a Yes to an actual question opens one page and ends the program once.
    const bool yes = asked && answer == zel::mrYes;
    QCOMPARE(terminate.count(), yes ? 1 : 0);
    QCOMPARE(opened.urls.size(), yes ? 1 : 0);
    QCOMPARE(formPrincipal->vConectado(), connected);
    QVERIFY(formPrincipal->Timer1->isActive()); // restarted after the answer
    if (!connected)
        QVERIFY(!server.calls().contains("GetVersao"));
}

void TestSyncRun::versionCheckNeverWaitsForTheConnection()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start(true, server.port());
    formPrincipal->TimeTestaConexao->stop();
    formPrincipal->Timer2->stop();
    DM->setvConectado(true);
    // GetVer is held by the server for 1.5 seconds, keeping the connection busy.
    server.setConfig({{"version", "2.0"}, {"delayMs", 1500}, {"delayMethod", "GetVer"}});
    // A request in flight holds the connection for a while.
    QAtomicInt done = 0;
    // A pool thread makes the slow request. Exceptions are swallowed so that done is always set.
    QThreadPool::globalInstance()->start([&done] {
        try {
            CM->SMClient()->GetVer();
        } catch (...) {
        }
        done = 1;
    });
    // Waits until the request has reached the server, so the connection is busy when the tick
    // runs.
    QTRY_VERIFY(server.calls().contains("GetVer"));
    QElapsedTimer t;
    t.start();
    formPrincipal->Timer1Timer();
    // The tick must return in under 500 ms, well below the 1500 ms the busy request takes.
    QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    QVERIFY(dialogs.questions().isEmpty());   // skipped, not answered
    QVERIFY(formPrincipal->Timer1->isActive());
    // The request finishes, which frees the connection for the next tick.
    QTRY_VERIFY_WITH_TIMEOUT(done == 1, 5000);
    // The next tick, with the connection free, asks.
    formPrincipal->Timer1Timer();
    QCOMPARE(dialogs.questions(), QStringList({"Existe uma Nova versão do Sistema, deseja Atualizar agora ???"}));
}

void TestSyncRun::versionCheckBoxesNeverStack()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start(true, server.port());
    formPrincipal->TimeTestaConexao->stop();
    formPrincipal->Timer2->stop();
    DM->setvConectado(true);
    // Every version request fails, so every tick that gets through shows an error message.
    server.setConfig({{"failMethod", "GetVersao"}, {"failStatus", 500}});
    // Each box stays open for many ticks, running the event loop as a real one does.
    int open = 0;
    int deepest = 0;
    bool timerRanWhileOpen = false;
    // Counts how deeply messages nest. It also checks whether Timer1 is active before and after
    // holding the message open for 300 ms of event processing.
    dialogs.onMessage = [&](const QString &) {
        deepest = std::max(deepest, ++open);
        timerRanWhileOpen = timerRanWhileOpen || formPrincipal->Timer1->isActive();
        QTest::qWait(300);
        timerRanWhileOpen = timerRanWhileOpen || formPrincipal->Timer1->isActive();
        --open;
    };
    // At 20 ms, about 15 ticks would fall within one open message if the timer kept running.
    formPrincipal->Timer1->setInterval(20);
    formPrincipal->Timer1->start();
    QTRY_VERIFY_WITH_TIMEOUT(dialogs.messages().size() >= 3, 10000);
    formPrincipal->Timer1->stop();
    dialogs.onMessage = nullptr;
    // Deepest 1: no message ever opened while another was still open.
    QCOMPARE(deepest, 1);
    QVERIFY(!timerRanWhileOpen);
    // The version check's message has no prefix: only the status text and the server's body.
    QCOMPARE(dialogs.messages()[0], QString("Internal Server Error:\nFalha simulada em TSM.GetVersao"));
}

void TestSyncRun::exitDuringRun()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start(true, server.port());
    server.clearCalls();
    // The payslip download waits long on the server; the program ends meanwhile.
    server.setConfig({{"delayMs", 4000}, {"delayMethod", "RecebeOlerite"}});
    formPrincipal->lbiSincronizarClick(formPrincipal);
    // Waits until the fourth step's request has reached the server.
    QTRY_VERIFY_WITH_TIMEOUT(server.calls().contains("RecebeOlerite"), 20000);
    QElapsedTimer t;
    t.start();
    app.stop();
    // Stopping must take under 2.5 seconds, less than the 4-second delay, so it does not wait for
    // the open request.
    QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
    QVERIFY2(dialogs.all().isEmpty(), qPrintable(dialogs.all().join('|')));
    // Gives any late request time to reach the log before the step list is checked.
    QTest::qWait(300);
    QCOMPARE(stepsCalled(server.calls()), kSteps.mid(0, 4));
    // The earlier downloads are whole, the cut one left nothing.
    zel::Database db;
    db.open(home.dbDir() + "Ryl.db");
    QVERIFY(db.scalar("select count(*) from pedidos").toInt() > 0);
    QVERIFY(db.scalar("select count(*) from item_pedidos").toInt() > 0);
    QVERIFY(db.scalar("select count(*) from adt_salario").toInt() > 0);
    // The fourth step's table holds no rows, while the earlier steps' tables do.
    QCOMPARE(db.scalar("select count(*) from olerite").toInt(), 0);
}

void TestSyncRun::watchFollowsTheServer()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start(true, server.port());
    QSignalSpy results(formPrincipal, &TformPrincipal::watchResult);
    QTRY_VERIFY_WITH_TIMEOUT(DM->vConectado(), 3000);
    QTRY_VERIFY(formPrincipal->lbiSincronizar->isEnabled());

    // From here the watch's probes fail.
    server.stop();
    // Disabled within one mirror tick of the watch noticing.
    QTRY_VERIFY_WITH_TIMEOUT(!DM->vConectado(), 3000);
    // Once the flag drops, the sync button follows within 1.5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!formPrincipal->lbiSincronizar->isEnabled(), 1500);

    QVERIFY(server.restart());
    QTRY_VERIFY_WITH_TIMEOUT(DM->vConectado(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(formPrincipal->lbiSincronizar->isEnabled(), 1500);
    QVERIFY(dialogs.all().isEmpty());

    // The mirror copies the flag even when nothing else touches the item.
    formPrincipal->TimeTestaConexao->stop();
    DM->setvConectado(false);
    QTRY_VERIFY_WITH_TIMEOUT(!formPrincipal->lbiSincronizar->isEnabled(), 1500);
}

void TestSyncRun::updateCommandOpensThePageAndEnds()
{
    TempHome home;
    DialogRecorder dialogs;
    TerminateRecorder terminate;
    UrlRecorder opened;
    AppFixture app;
    // Default start arguments.
    app.start();
    formPrincipal->actPrincipal->trigger();
    formPrincipal->openDrawer();
    QTest::mouseClick(formPrincipal->lbiAtualizaSistema, Qt::LeftButton);
    // The address is built from the ZEL_WEB_HOST build macro followed by /sistemas, and it is the
    // only one opened.
    QCOMPARE(opened.urls, QList<QUrl>({QUrl(QString("http://%1/sistemas").arg(ZEL_WEB_HOST))}));
    QCOMPARE(terminate.count(), 1);
}

// Each row is file bytes plus the ten pane addresses expected after the base list of twelve has
// been loaded.
void TestSyncRun::urlPanes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");
    QStringList twelve;
    QByteArray twelveBytes;
    for (int i = 1; i <= 12; ++i) {
        // Twelve lines, but only the first ten are expected, since there are ten panes.
        twelveBytes += QString("http://127.0.0.1:1/p%1\r\n").arg(i).toUtf8();
        if (i <= 10)
            twelve << QString("http://127.0.0.1:1/p%1").arg(i);
    }
    QTest::newRow("twelve lines, CR LF") << twelveBytes << twelve;
    QStringList three = {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", "http://127.0.0.1:1/c"};
    QStringList threeThenOld = three;
    // With three lines, panes 4 to 10 keep p4 to p10 from the earlier load.
    for (int i = 4; i <= 10; ++i)
        threeThenOld << QString("http://127.0.0.1:1/p%1").arg(i);
    QTest::newRow("three lines, LF: seven panes keep theirs") << QByteArray("http://127.0.0.1:1/a\nhttp://127.0.0.1:1/b\nhttp://127.0.0.1:1/c\n") << threeThenOld;
    // The same expected result shows that a leading UTF-8 byte order mark is dropped and that a
    // bare CR also ends a line.
    QTest::newRow("three lines, CR, UTF-8 mark") << QByteArray("\xEF\xBB\xBFhttp://127.0.0.1:1/a\rhttp://127.0.0.1:1/b\rhttp://127.0.0.1:1/c") << threeThenOld;
}

void TestSyncRun::urlPanes()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start();
    // First load twelve addresses, then the case's file.
    QByteArray base;
    for (int i = 1; i <= 12; ++i)
        base += QString("http://127.0.0.1:1/p%1\n").arg(i).toUtf8();
    writeUrls(home, base);
    formPrincipal->lbiCarregaURLClick(formPrincipal);
    // Loading through the button brings the panes' page to the front.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem2);
    // Waits until pane 10 shows p10, meaning the base load is complete before the case's file
    // replaces it.
    QTRY_VERIFY(formPrincipal->WebBrowser(10) && formPrincipal->WebBrowser(10)->url().toString().endsWith("/p10"));
    writeUrls(home, file);
    // Reloaded directly, without the button.
    formPrincipal->CarregaURL();
    QTRY_COMPARE(urls(), expected);
    // Panes stacked top to bottom: 1, 9, 10, 8, 7, 6, 5, 4, 3, 2.
    QList<int> order;
    for (int n = 1; n <= 10; ++n)
        order << n;
    // Every pane is expected in the layout that holds pane 1. indexOf returns -1 for a widget that
    // is not in it, which would change the sorted order.
    auto *box = formPrincipal->WebBrowser(1)->parentWidget()->layout();
    std::sort(order.begin(), order.end(), [box](int a, int b) {
        return box->indexOf(formPrincipal->WebBrowser(a)) < box->indexOf(formPrincipal->WebBrowser(b));
    });
    QCOMPARE(order, QList<int>({1, 9, 10, 8, 7, 6, 5, 4, 3, 2}));
    // Pane pages use a profile with HTTP caching off.
    QCOMPARE(formPrincipal->WebBrowser(1)->page()->profile()->httpCacheType(), QWebEngineProfile::NoCache);
}

void TestSyncRun::noUrlFileCreatesNoPane()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start();
    formPrincipal->lbiCarregaURLClick(formPrincipal);
    // Waits for the pool work to finish, then processes events so anything handed back to the
    // interface thread has run.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    // With no file, no pane exists and no web view was created anywhere in the window.
    QVERIFY(!formPrincipal->WebBrowser(1));
    QVERIFY(formPrincipal->findChildren<QWebEngineView *>().isEmpty());
    QVERIFY(dialogs.all().isEmpty());
}

void TestSyncRun::panesWaitForTheirPage()
{
    TempHome home;
    DialogRecorder dialogs;
    QByteArray twelve;
    for (int i = 1; i <= 12; ++i)
        twelve += QString("http://127.0.0.1:1/p%1\n").arg(i).toUtf8();
    // Written before start, because showing the window loads the list.
    writeUrls(home, twelve);
    AppFixture app;
    app.start();   // the window shown loads the list
    formPrincipal->TimeTestaConexao->stop();
    // A failed QTRY_COMPARE inside the lambda returns only from the lambda; the failure is still
    // recorded.
    const auto loaded = [] {
        // Every loading read its file and handed the lines over.
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        QCoreApplication::processEvents();
    };
    loaded();
    // Loadings while the page is not in front build no pane at once: each pane's
    // latest address waits for it.
    writeUrls(home, "http://127.0.0.1:1/a\nhttp://127.0.0.1:1/b\nhttp://127.0.0.1:1/c\n");
    // Puts another screen in front before the loading finishes.
    formPrincipal->lbiListaPedidosClick(formPrincipal);
    loaded();
    // The new addresses were read but no pane was built while another screen was in front.
    QVERIFY(!formPrincipal->WebBrowser(1));
    QVERIFY(formPrincipal->findChildren<QWebEngineView *>().isEmpty());
    // Their page in front: built at once, without a new loading.
    QFile::remove(home.dbDir() + "URLs.txt");
    formPrincipal->actTabURL->trigger();
    QStringList expected = {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", "http://127.0.0.1:1/c"};
    for (int i = 4; i <= 10; ++i)
        expected << QString("http://127.0.0.1:1/p%1").arg(i);
    QTRY_VERIFY(formPrincipal->WebBrowser(10));
    QTRY_COMPARE(urls(), expected);
    // Exactly ten views, so bringing the page forward built no duplicates.
    QCOMPARE(formPrincipal->findChildren<QWebEngineView *>().size(), 10);
    QCOMPARE(formPrincipal->WebBrowser(1)->page()->profile()->httpCacheType(), QWebEngineProfile::NoCache);
}

// Their page never in front, the panes are built a while after the list was loaded,
// once no command waits, and go to their addresses.
void TestSyncRun::panesBuiltOnceQuiet()
{
    TempHome home;
    DialogRecorder dialogs;
    // The idle delay is cut to 200 ms; the guard sets it to 5000 when the test ends, even after a
    // failure.
    zel::setWebPanesIdleDelay(200);
    const auto restore = qScopeGuard([] { zel::setWebPanesIdleDelay(5000); });
    AppFixture app;
    app.start();
    formPrincipal->TimeTestaConexao->stop();
    // The list loaded as a command starts, which waits past the delay: nothing is
    // built meanwhile.
    writeUrls(home, "http://127.0.0.1:1/a\nhttp://127.0.0.1:1/b\n");
    formPrincipal->CarregaURL();
    // A 700 ms task, longer than the 200 ms delay. No pane may be built while it runs.
    zel::AwaitTask([] { QThread::msleep(700); });
    QVERIFY(!formPrincipal->WebBrowser(1));
    QVERIFY(formPrincipal->findChildren<QWebEngineView *>().isEmpty());
    // Once nothing is waiting, the panes appear, within 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(formPrincipal->WebBrowser(10), 10000);
    QTRY_COMPARE(formPrincipal->WebBrowser(2)->url().toString(), QString("http://127.0.0.1:1/b"));
    QCOMPARE(formPrincipal->WebBrowser(1)->url().toString(), QString("http://127.0.0.1:1/a"));
    // Building the panes does not change which screen is in front.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
    // Their page in front: every pane shows.
    formPrincipal->actTabURL->trigger();
    // True only when all ten panes are visible.
    const auto allShown = [] {
        for (int n = 1; n <= 10; ++n)
            if (!formPrincipal->WebBrowser(n)->isVisible())
                return false;
        return true;
    };
    QTRY_VERIFY(allShown());
    QVERIFY(dialogs.all().isEmpty());
}

void TestSyncRun::panesModuleMissing_data()
{
    // An empty value writes no file at all.
    QTest::addColumn<QByteArray>("content");   // of the module file named; none: no file
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("not a module") << QByteArray("not a shared object");
}

// Without the panes' module their page shows no pane, and says nothing but a warning
// naming the module file; with the module back, the page shown next has its panes.
void TestSyncRun::panesModuleMissing()
{
    QFETCH(QByteArray, content);
    TempHome home;
    DialogRecorder dialogs;
    writeUrls(home, "http://127.0.0.1:1/a\nhttp://127.0.0.1:1/b\n");
    AppFixture app;
    app.start();
    formPrincipal->TimeTestaConexao->stop();
    // The module path given below, inside the temporary home.
    const QString module = home.path() + "/modules/zel_web.so";
    // A file with invalid contents is expected to produce a load warning that names it.
    if (!content.isEmpty()) {
        QVERIFY(QDir().mkpath(home.path() + "/modules"));
        QFile f(module);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        f.close();
        // Expected warnings must be registered before they are emitted, so this comes before
        // setWebPanesModule and the loading.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^zel: .*" + QRegularExpression::escape(module)));
    }
    // Both cases end with the not-found warning, which names the module path followed by a comma.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^zel: the web-page panes' module was not found \\("
                                                          + QRegularExpression::escape(module) + ", "));
    zel::setWebPanesModule(module);
    formPrincipal->lbiCarregaURLClick(formPrincipal);
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    QTest::qWait(50);
    QVERIFY(!formPrincipal->WebBrowser(1));
    QVERIFY(formPrincipal->findChildren<QWebEngineView *>().isEmpty());
    // The page still comes to the front, only without panes.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem2);
    QVERIFY(dialogs.all().isEmpty());

    // The module path set by the build.
    zel::setWebPanesModule(QStringLiteral(ZEL_WEB_MODULE_PATH));
    // Switching to another screen and back shows the panes' page again, which now builds its
    // panes.
    formPrincipal->actPrincipal->trigger();
    formPrincipal->actTabURL->trigger();
    QTRY_VERIFY(formPrincipal->WebBrowser(10));
    QTRY_COMPARE(formPrincipal->WebBrowser(2)->url().toString(), QString("http://127.0.0.1:1/b"));
}

// The web engine, Qt PDF, cpp-httplib and OpenSSL come with their modules, not with
// the program (nor does Qt Network: the single-copy socket is the system's own).
void TestSyncRun::programDoesNotLinkTheModulesLibraries_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("linked");
    QTest::addColumn<QStringList>("notLinked");
    // The HTTP client's libraries, matched by name in the ldd output.
    const QStringList httpClient = {"libcpp-httplib.so", "libssl.so", "libcrypto.so"};
    // Matches are by substring, so "WebEngine" excludes any library with that text in its name.
    QTest::newRow("program") << ZEL_ZEL_PATH << QStringList({"libQt6Widgets"})
                             << QStringList({"WebEngine", "libQt6Pdf", "libQt6Network"}) + httpClient;
    QTest::newRow("web-page panes' module") << ZEL_WEB_MODULE_PATH << QStringList({"libQt6WebEngineWidgets"})
                                            << QStringList({"libQt6Pdf"});
    QTest::newRow("PDF viewer's module") << ZEL_PDF_MODULE_PATH
                                         << QStringList({"libQt6Pdf.so", "libQt6PdfWidgets.so"})
                                         << QStringList({"WebEngine"});
    QTest::newRow("HTTP client's module") << ZEL_NET_MODULE_PATH << httpClient
                                          << QStringList({"WebEngine", "libQt6Pdf"});
}

// Lists the shared libraries each file would load, according to ldd, and checks both lists against
// them by substring.
void TestSyncRun::programDoesNotLinkTheModulesLibraries()
{
    QFETCH(QString, file);
    QFETCH(QStringList, linked);
    QFETCH(QStringList, notLinked);
    QProcess ldd;
    ldd.start("ldd", {file});
    // Waits up to 30 seconds for ldd to finish.
    QVERIFY(ldd.waitForFinished(30000));
    // Standard output only; ldd's error text is not examined.
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    for (const QString &name : linked)
        QVERIFY2(libraries.contains(name), qPrintable(name + " not in:\n" + libraries));
    for (const QString &name : notLinked)
        QVERIFY2(!libraries.contains(name), qPrintable(name + " in:\n" + libraries));
}

int main(int argc, char *argv[])
{
    // Runs before the QApplication is created.
    zel::prepareApplication();
    QApplication app(argc, argv);
    TestSyncRun test;
    // Runs every test slot of TestSyncRun, passing the command-line arguments on to QTest.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sync_run.moc"
