// The reference server as a process: it holds its port alone, and a server started by
// a test ends with that test, also when the test is killed.
#include "server/CM.h"
#include "tests/support/DevServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Given as argv[1], it makes main run the helper instead of the tests.
const char *const holdSwitch = "--hold-devserver";

// Whether a process runs (a zombie counts as ended).
bool processRuns(qint64 pid)
{
    // A missing stat file means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows ") ". The last ')' is searched because the command name in
    // parentheses may itself contain ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    // Z is a zombie and X a dead process, and both count as ended.
    return state != 'Z' && state != 'X';
}

// Helper mode: starts a server through the fixture on the data file given (in the
// test's own folder: a killed helper removes nothing), prints "<server pid> <port>" and
// waits to be killed.
int holdDevServer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DevServer server;
    // argv[2] is the data file path given by the test.
    if (!server.start(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    // Flushed because stdout to a pipe is buffered and the parent waits for this line.
    std::printf("%lld %d\n", static_cast<long long>(server.processId()), server.port());
    std::fflush(stdout);
    // Sleeps until a signal ends the process.
    for (;;)
        ::pause();
}

} // namespace

class TestDevserverProcess : public QObject {
    Q_OBJECT

private slots:
    void secondServerOnSamePortIsRefused()
    {
        DevServer first;
        QVERIFY2(first.start(), qPrintable(first.errorString()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        QProcess second;
        // Same port as the running server, separate data file.
        second.start(DevServer::executablePath(),
                     {"--port", QString::number(first.port()), "--data", dir.filePath("second.db")});
        // On timeout the process is killed so no stray server is left behind.
        const bool ended = second.waitForFinished(15000);
        if (!ended) {
            second.kill();
            second.waitForFinished(5000);
        }
        QVERIFY2(ended, "the second server kept running on a port in use");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY(second.exitCode() != 0);
        const QString err = QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("tsm-devserver: port %1 on 127.0.0.1 is already in use").arg(first.port())),
                 qPrintable(err));
        QVERIFY(second.readAllStandardOutput().isEmpty());   // never reported a port

        // The first server still answers, every request.
        TCM cm;
        first.configure(cm.DSRestConnection1);
        // Four calls, each of which must reach the first server and be recorded by it.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(cm.SMClient()->GetVersao(), QStringLiteral("1.14"));
        QCOMPARE(first.calls(), QStringList(4, QStringLiteral("GetVersao")));
    }

    void serverEndsWhenItsTestIsKilled()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess helper;
        // Runs this same test binary in helper mode.
        helper.start(QCoreApplication::applicationFilePath(),
                     {QString::fromLatin1(holdSwitch), dir.filePath(QStringLiteral("data.db"))});
        QVERIFY(helper.waitForStarted(10000));
        QByteArray line;
        QDeadlineTimer deadline(30000);
        // Waits up to 30 s for the line, stopping early if the helper exits.
        while (!helper.canReadLine() && helper.state() == QProcess::Running && !deadline.hasExpired())
            helper.waitForReadyRead(100);
        line = helper.readLine().trimmed();
        const QList<QByteArray> parts = line.split(' ');
        QVERIFY2(parts.size() == 2, qPrintable(line + helper.readAllStandardError()));
        const qint64 serverPid = parts[0].toLongLong();
        QVERIFY(serverPid > 0);
        QVERIFY(processRuns(serverPid));

        // QProcess::kill sends SIGKILL on Unix, so the helper runs no cleanup and the server must
        // notice on its own.
        helper.kill();
        QVERIFY(helper.waitForFinished(5000));
        bool ended = false;
        QDeadlineTimer grace(5000);
        // Polls every 50 ms for up to 5 s.
        while (!(ended = !processRuns(serverPid)) && !grace.hasExpired())
            QTest::qWait(50);
        if (!ended)
            ::kill(pid_t(serverPid), SIGKILL);   // leave no stray server behind
        QVERIFY2(ended, "the server outlived the killed test");
    }

    void endOfInputStopsServerWhenAsked()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess server;
        server.start(DevServer::executablePath(),
                     {"--port", "0", "--data", dir.filePath("data.db"), "--exit-on-stdin-eof"});
        QVERIFY(server.waitForStarted(10000));
        QDeadlineTimer deadline(30000);
        while (!server.canReadLine() && server.state() == QProcess::Running && !deadline.hasExpired())
            server.waitForReadyRead(100);
        const QByteArray line = server.readLine();
        // The first line must report the listening address.
        if (!line.startsWith("listening on 127.0.0.1:")) {
            server.kill();
            server.waitForFinished(5000);
            QFAIL(qPrintable("no port reported: " + line + server.readAllStandardError()));
        }

        // Closing the write channel gives the server end of input on its stdin.
        server.closeWriteChannel();
        const bool ended = server.waitForFinished(10000);
        if (!ended) {
            server.kill();
            server.waitForFinished(5000);
        }
        QVERIFY2(ended, "the server kept running after the end of its input");
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    // Helper mode is chosen before QTest sees the arguments, which it would otherwise parse as
    // test options.
    if (argc == 3 && qstrcmp(argv[1], holdSwitch) == 0)
        return holdDevServer(argc, argv);
    QCoreApplication app(argc, argv);
    TestDevserverProcess test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devserver_process.moc"
