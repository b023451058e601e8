// One running copy per user and data folder: the real program started twice.
#include "shell/SingleInstance.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zeltest;

namespace {

const QString kListening = QStringLiteral("zel.instance: running alone");
const QString kAsked = QStringLiteral("zel.instance: another start asked for the window");

// One start of the zel executable, headless, on the current home folder, telling on
// stderr what its single-copy check did.
class ZelProcess {
public:
    ZelProcess()
        : m_socketFile(QDir::tempPath() + QLatin1Char('/')
                       + zel::SingleInstance::socketName(
                           QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "zel.instance.debug=true");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QStringLiteral(ZEL_ZEL_PATH));
        m_process.start();
    }
    ~ZelProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
            QFile::remove(m_socketFile);   // what the killed copy could not remove
        }
    }
    QProcess &process() { return m_process; }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Everything written to stderr so far.
    QString errors()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }
    bool waitFor(const QString &line, int ms = 15000)
    {
        return QTest::qWaitFor([&] { return errors().contains(line); }, ms);
    }

private:
    QString m_socketFile;   // the running copy's, for its data folder
    QProcess m_process;
    QString m_errors;
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    // A second start on the same folder ends at once with status 0, and the first,
    // still running, is asked for its window.
    static void secondStartHandsOver(ZelProcess &first)
    {
        const int asked = first.errors().count(kAsked);
        QElapsedTimer t;
        t.start();
        ZelProcess second;
        QVERIFY2(second.process().waitForFinished(10000), qPrintable(second.errors()));
        QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(!second.errors().contains(kListening), qPrintable(second.errors()));
        QVERIFY(QTest::qWaitFor([&] { return first.errors().count(kAsked) > asked; }, 5000));
        QVERIFY(first.running());
    }

private Q_SLOTS:
    void initTestCase() { configureTestApplication(); }

    void secondStartBringsTheFirstToTheFront()
    {
        TempHome home;
        ZelProcess first;
        QVERIFY2(first.waitFor(kListening), qPrintable(first.errors()));
        secondStartHandsOver(first);
        // Once more: the first keeps answering.
        secondStartHandsOver(first);

        // Another data folder is another copy, running beside the first.
        {
            TempHome other;
            ZelProcess beside;
            QVERIFY2(beside.waitFor(kListening), qPrintable(beside.errors()));
            QVERIFY(beside.running());
        }
        QVERIFY(first.running());
        QVERIFY(!first.errors().contains("cannot"));
    }

    void crashedCopyDoesNotBlock()
    {
        TempHome home;
        {
            ZelProcess crashed;
            QVERIFY2(crashed.waitFor(kListening), qPrintable(crashed.errors()));
            crashed.process().kill();   // SIGKILL: lock and socket stay behind
            QVERIFY(crashed.process().waitForFinished(5000));
        }
        ZelProcess next;
        QVERIFY2(next.waitFor(kListening), qPrintable(next.errors()));
        QVERIFY(next.running());
        secondStartHandsOver(next);
        QVERIFY(!next.errors().contains("cannot"));
    }

    // The running copy ends (the program's own end, in this process): its socket goes,
    // a start still connected is let go, and the folder is free for the next start.
    void runningCopyEndsCleanly()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString socketFile = QDir::tempPath() + '/' + zel::SingleInstance::socketName(folder.path());
        int peer = -1;
        {
            zel::SingleInstance running(folder.path());
            QCOMPARE(running.claim(), zel::SingleInstance::Role::Primary);
            QVERIFY(QFileInfo::exists(socketFile));
            peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(socketFile);
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::connect(peer, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
            QTest::qWait(50);   // the running copy takes the connection
        }
        QVERIFY(!QFileInfo::exists(socketFile));
        char byte;
        QCOMPARE(::read(peer, &byte, 1), ssize_t(0));   // hung up on
        ::close(peer);
        zel::SingleInstance next(folder.path());
        QCOMPARE(next.claim(), zel::SingleInstance::Role::Primary);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
