// The small operations of the data module: the server probe, the version query, the
// URL list download and the per-user settings store.
#include "server/CM.h"
#include "store/DM.h"
#include "tests/support/SyncFixture.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

using namespace zeltest;

namespace {

// Makes the reference server answer method with this status and body in place of its own reply;
// status defaults to 200 so only the body is wrong.
QJsonObject raw(const QString &method, const QString &body, int status = 200)
{
    return QJsonObject{{"rawAnswer", QJsonObject{{"method", method}, {"status", status}, {"body", body}}}};
}

// An unreadable file gives "<missing>", which compares unequal to any expected content instead of
// matching an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// The server and module are shared by every test; init clears both the faults and the recorded
// calls before each one.
class TestSyncProbe : public QObject {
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
    }

    // Releases the module while the server member still exists.
    void cleanupTestCase() { module.reset(); }

    void init()
    {
        server.reset();
        // Each test then sees only its own calls in server.calls().
        server.clearCalls();
    }

    void probe_data()
    {
        QTest::addColumn<QJsonObject>("faults");
        QTest::addColumn<bool>("answer");
        QTest::newRow("server answers") << QJsonObject() << true;
        // A reply that is valid JSON but echoes different text still counts as an answer.
        QTest::newRow("another echo") << raw("EchoString", "{\"result\":[\"OUTRA\"]}") << true;
        QTest::newRow("HTTP 500") << QJsonObject{{"failMethod", "EchoString"}} << false;
        QTest::newRow("not JSON") << raw("EchoString", "<html>") << false;
    }

    void probe()
    {
        QFETCH(QJsonObject, faults);
        QFETCH(bool, answer);
        LocalStore store("52998224725");
        // Starting from the opposite of the expected answer means any write to the flag would show
        // in the check below.
        store.dm().setvConectado(!answer);   // the probe leaves the flag alone
        server.setConfig(faults);
        QCOMPARE(store.dm().TestaConexao(), answer);
        QCOMPARE(store.dm().vConectado(), !answer);
        // Exactly one call: the probe does not retry after a failed answer.
        QCOMPARE(server.calls(), QStringList{"EchoString"});
        // The probe sends the fixed argument TESTE as a path segment.
        QCOMPARE(server.lastRequest().value("target").toString(), QString("/datasnap/rest/TSM/EchoString/TESTE/"));
    }

    void probeWithoutServer()
    {
        LocalStore store("52998224725");
        // Saves the real port so it can be put back after the probe.
        const int port = CM->DSRestConnection1->port();
        CM->DSRestConnection1->setPort(1);   // nothing listens there
        const bool answer = store.dm().TestaConexao();
        // Restored before the check, because a failing QCOMPARE returns at once and would leave
        // the connection pointing at port 1 for later tests.
        CM->DSRestConnection1->setPort(port);
        QCOMPARE(answer, false);
    }

    // answer is what VerVersao returns; asked says whether it called GetVersao.
    void version_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        // Not connected, VerVersao answers true without asking the server, whatever version it
        // holds.
        QTest::newRow("not connected") << false << "2.0" << true << false;
        QTest::newRow("same version") << true << "1.14" << true << true;
        QTest::newRow("lower version") << true << "1.13" << false << true;
        QTest::newRow("higher version") << true << "2.0" << false << true;
        // The caller passes "1.14b" and the server holds "1.14B", and the expected answer is
        // false, so versions are compared case-sensitively.
        QTest::newRow("differs in case only") << true << "1.14B" << false << true;
    }

    void version()
    {
        QFETCH(bool, connected);
        QFETCH(QString, serverVersion);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        LocalStore store("52998224725");
        store.dm().setvConectado(connected);
        server.setConfig({{"version", serverVersion}});
        // Every row except the last passes "1.14"; the last passes the lowercase form against the
        // server's uppercase one.
        QCOMPARE(store.dm().VerVersao(serverVersion == "1.14B" ? "1.14b" : "1.14"), answer);
        QCOMPARE(server.calls(), asked ? QStringList{"GetVersao"} : QStringList{});
    }

    void versionFailureReachesCaller()
    {
        LocalStore store("52998224725");
        server.setConfig({{"failMethod", "GetVersao"}});
        // The server failure comes out of VerVersao as a zel::Error instead of being turned into a
        // false answer.
        QVERIFY_THROWS_EXCEPTION(zel::Error, store.dm().VerVersao("1.14"));
    }

    void urlList()
    {
        LocalStore store("52998224725");
        const QString file = store.dm().vDirLocalDB() + "URLs.txt";
        QFile old(file);
        // An old one-line list that the download must replace completely.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("http://antigo/\r\n");
        old.close();

        store.dm().AtuaURLs();
        const QByteArray port = QByteArray::number(server.port());
        // Three page addresses on the test server's port, each ended by CRLF; the old line is
        // gone.
        QCOMPARE(readFile(file), "http://127.0.0.1:" + port + "/devserver/page/1\r\n"
                                 "http://127.0.0.1:" + port + "/devserver/page/2\r\n"
                                 "http://127.0.0.1:" + port + "/devserver/page/3\r\n");
        QCOMPARE(server.calls(), QStringList{"RecebeURLs"});
    }

    void urlListKeptOnFailure_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QJsonObject>("faults");
        QTest::newRow("not connected") << false << QJsonObject();
        QTest::newRow("HTTP 500") << true << QJsonObject{{"failMethod", "RecebeURLs"}};
        // The server cuts the body short, so the answer is not complete JSON.
        QTest::newRow("body cut short") << true << QJsonObject{{"truncateBody", "RecebeURLs"}};
        // A well-formed reply whose file entry is not in the form AtuaURLs accepts.
        QTest::newRow("bad file form") << true << raw("RecebeURLs", "{\"result\":[[\"[1,2]\",5,\"|URLs.txt|\"]]}");
        // The list may replace no other file of the database folder.
        for (const char *name : {"Ryl.db", "Ryl.bk", "urls.txt", "URLs.txt.bak"})
            QTest::addRow("named %s", name)
                << true << raw("RecebeURLs", QStringLiteral("{\"result\":[[\"[104,116,116,112]\",4,\"|%1|\"]]}").arg(name));
    }

    // Every row checks the same outcome: the old list, the folder listing and the database file
    // stay exactly as they were, and no message appears.
    void urlListKeptOnFailure()
    {
        QFETCH(bool, connected);
        QFETCH(QJsonObject, faults);
        LocalStore store("52998224725");
        store.dm().setvConectado(connected);
        const QString file = store.dm().vDirLocalDB() + "URLs.txt";
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("http://antigo/\r\n");
        old.close();
        server.setConfig(faults);
        const QDir folder(store.dm().vDirLocalDB());
        // Sorted by name, so the listing after the run can be compared directly.
        const QStringList before = folder.entryList(QDir::Files, QDir::Name);
        const QByteArray database = readFile(folder.filePath("Ryl.db"));
        QVERIFY(!database.isEmpty());

        // Any failure here must stay inside AtuaURLs, since the test does not catch exceptions.
        store.dm().AtuaURLs();   // silent
        QCOMPARE(readFile(file), QByteArray("http://antigo/\r\n"));
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name), before);
        QCOMPARE(readFile(folder.filePath("Ryl.db")), database);
        // When not connected, AtuaURLs makes no server call.
        QCOMPARE(server.calls(), connected ? QStringList{"RecebeURLs"} : QStringList{});
        QVERIFY(store.dialogs.all().isEmpty());
    }

    // GravaRegistro with an empty value only reads and returns the stored text; with a value it
    // stores it and returns it.
    void settingsWriteThenRead()
    {
        LocalStore store("52998224725");
        const QString key = "Software\\Tivoran\\Zel\\Servidor";
        // Before any write the key reads as an empty string.
        QCOMPARE(store.dm().GravaRegistro(key, ""), QString());   // nothing stored yet
        QCOMPARE(store.dm().GravaRegistro(key, "192.168.0.10"), QString("192.168.0.10"));
        // An empty value reads back the earlier write instead of storing the empty text.
        QCOMPARE(store.dm().GravaRegistro(key, ""), QString("192.168.0.10"));
        QCOMPARE(store.dm().GravaRegistro(key, "servidor.tivoran"), QString("servidor.tivoran"));
        QCOMPARE(store.dm().GravaRegistro(key, ""), QString("servidor.tivoran"));
        // A key never written reads as empty, so values are not shared between keys.
        QCOMPARE(store.dm().GravaRegistro("Outra/Chave", ""), QString());

        // One text value named as the key path, inside the key path, in the user's store.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Tivoran", "Zel");
        // The fixture's home folder holds the user's settings file, so the test never writes the
        // real user settings.
        QVERIFY2(settings.fileName().startsWith(store.home.path()), qPrintable(settings.fileName()));
        settings.beginGroup(key);
        // Exactly one entry under the key's group: nothing else was written there.
        QCOMPARE(settings.childKeys().size() + settings.childGroups().size(), 1);
        // The value is stored under a name equal to the full key path, inside the group of that
        // same path.
        QCOMPARE(settings.value(key).toString(), QString("servidor.tivoran"));
    }
};

QTEST_MAIN(TestSyncProbe)
#include "tst_sync_probe.moc"
