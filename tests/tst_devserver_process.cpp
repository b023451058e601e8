// The reference server as a process: it holds its port alone.
#include "server/CM.h"
#include "tests/support/DevServer.h"

#include <QTemporaryDir>
#include <QtTest>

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
        second.start(DevServer::executablePath(),
                     {"--port", QString::number(first.port()), "--data", dir.filePath("second.db")});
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
        for (int i = 0; i < 4; ++i)
            QCOMPARE(cm.SMClient()->GetVersao(), QStringLiteral("1.14"));
        QCOMPARE(first.calls(), QStringList(4, QStringLiteral("GetVersao")));
    }
};

QTEST_GUILESS_MAIN(TestDevserverProcess)

#include "tst_devserver_process.moc"
