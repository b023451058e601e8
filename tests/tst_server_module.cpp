// The HTTP client's module: a request made without it fails with an error naming the
// module's file, and the next request loads it when it is there.
#include "server/DSRestConnection.h"
#include "server/HttpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

const char kUnreachable[] = "Could not connect to 127.0.0.1:1 (connection refused or host not found)";

// The child: this executable started with "--request-child FILE" (the module's file
// set to FILE before any request). Prints the error of each request, one a line.
int requestChild(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    zel::setHttpClientModule(QString::fromLocal8Bit(argv[2]));
    TDSRestConnection connection;
    connection.setHost(QStringLiteral("127.0.0.1"));
    connection.setPort(1);
    connection.setTls(false);
    const auto print = [](const std::function<void()> &fn) {
        try {
            fn();
            std::puts("no error");
        } catch (const zel::Error &e) {
            std::puts(e.what());
        }
    };
    print([&] { connection.request(QStringLiteral("GET"), QStringLiteral("/datasnap/rest/DSAdmin/GetPlatformName/")); });
    print([&] { connection.request(QStringLiteral("POST"), QStringLiteral("/datasnap/rest/TSM/Metodo/"), "{}"); });
    print([&] { connection.TestConnection(); });
    print([&] { connection.TryTestConnection(); });
    // The module of this build: loaded now, the request reaches the transport.
    zel::setHttpClientModule(QStringLiteral(ZEL_NET_MODULE_PATH));
    print([&] { connection.request(QStringLiteral("GET"), QStringLiteral("/datasnap/rest/DSAdmin/GetPlatformName/")); });
    return 0;
}

} // namespace

class TestServerModule : public QObject {
    Q_OBJECT
private slots:
    void missingModuleFailsEachRequest_data();
    void missingModuleFailsEachRequest();
};

void TestServerModule::missingModuleFailsEachRequest_data()
{
    QTest::addColumn<QByteArray>("content");   // of the module's file; empty: no file
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("not a library") << QByteArray("not a shared object\n");
}

void TestServerModule::missingModuleFailsEachRequest()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("zel_net.so"));
    if (!content.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--request-child"), file});
    QVERIFY(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(output + QString::fromUtf8(child.readAllStandardError())));
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(lines[i].startsWith(QStringLiteral("Could not load the HTTP client module zel_net.so (")), qPrintable(lines[i]));
        QVERIFY2(lines[i].contains(file), qPrintable(lines[i]));
    }
    QCOMPARE(lines[4], QString::fromLatin1(kUnreachable));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--request-child") == 0)
        return requestChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestServerModule test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_server_module.moc"
