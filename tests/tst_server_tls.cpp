// The connection over TLS, against the reference server speaking HTTPS with certificates
// made for the run: method calls, cached items and the connection test; certificates the
// client refuses, seen through the program's connection watch and a download; a client
// and a server that disagree on TLS. (tst_journey_tls runs the whole journey over TLS.)
#include "routines/RotinasGerais.h"
#include "server/CM.h"
#include "server/DataSets.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "tests/support/DevServer.h"
#include "tests/support/SyncFixture.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace zeltest;

class TestServerTls : public QObject {
    Q_OBJECT

private:
    TestCertificates certs;
    DevServer server;   // HTTPS with the good certificate
    DevServer plain;    // plain HTTP

private slots:
    void initTestCase()
    {
        configureTestApplication();
        QVERIFY2(certs.make(), qPrintable(certs.errorString()));
        server.setTls(certs.certFile(TestCertificates::Good), certs.keyFile(), certs.caFile());
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY2(plain.start(), qPrintable(plain.errorString()));
    }

    void init()
    {
        server.reset();
        plain.reset();
    }

    // Every kind of request goes over TLS, to the address or to a name the certificate
    // carries.
    void requestsOverTls_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IP address") << "127.0.0.1";
        QTest::newRow("host name") << "localhost";
    }

    void requestsOverTls()
    {
        QFETCH(QString, host);
        ServerModule module(server);
        TDSRestConnection *c = CM->DSRestConnection1;
        c->setHost(host);
        QCOMPARE(c->Protocol(), QStringLiteral("https"));

        c->TestConnection();
        TRotinasGerais rot;
        QVERIFY(rot.TestaConexao());
        TSMClient *p = CM->SMClient();
        QCOMPARE(p->GetVersao(), QStringLiteral("1.14"));
        const int rows = p->RecebeOlerite(DevServer::demoCpf(), "2026-01-01")->dataset(0).rowCount();
        QVERIFY(rows > 0);

        IDSRestCachedTFDJSONDataSets item = p->RecebeOlerite_Cache(DevServer::demoCpf(), "2026-01-01");
        QCOMPARE(item->GetValue()->dataset(0).rowCount(), rows);
        QCOMPARE(server.lastRequest().value("target").toString(), "/datasnap/cache" + item->ItemPath());
        item->DeleteItem();
        QVERIFY_THROWS_EXCEPTION(zel::Error, item->GetValue());
        QCOMPARE(server.calls(), QStringList({"GetVersao", "RecebeOlerite", "RecebeOlerite"}));
    }

    // Refused certificates are transport errors: the connection watch finds no server,
    // a download fails with the reason and stores nothing, and nothing reaches the server.
    void refusedCertificates_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("trust");   // "test CA", "system store" or "missing file"
        QTest::addColumn<QString>("fragment");
        QTest::newRow("wrong host name") << int(TestCertificates::WrongHost) << "test CA"
                                         << "does not name the host 127.0.0.1";
        QTest::newRow("expired") << int(TestCertificates::Expired) << "test CA" << "certificate has expired";
        QTest::newRow("unknown CA") << int(TestCertificates::UnknownCa) << "test CA"
                                    << "unable to get local issuer certificate";
        QTest::newRow("test CA not in the system store") << int(TestCertificates::Good) << "system store"
                                                         << "unable to get local issuer certificate";
        QTest::newRow("CA file missing") << int(TestCertificates::Good) << "missing file"
                                         << "Could not read the trusted certificates";
    }

    void refusedCertificates()
    {
        QFETCH(int, kind);
        QFETCH(QString, trust);
        QFETCH(QString, fragment);
        DevServer bad;
        const QString ca = trust == "test CA"        ? certs.caFile()
                           : trust == "missing file" ? certs.caFile() + ".missing"
                                                     : QString();
        bad.setTls(certs.certFile(TestCertificates::Kind(kind)), certs.keyFile(), ca);
        QVERIFY2(bad.start(), qPrintable(bad.errorString()));

        TempHome home;
        DialogRecorder dialogs;
        AppFixture app;
        app.start(false, bad);
        QCOMPARE(CM->DSRestConnection1->caCertPath(), ca);
        DM->setvCPF(DevServer::demoCpf());

        QSignalSpy watch(formPrincipal, &TformPrincipal::watchResult);
        QTRY_VERIFY_WITH_TIMEOUT(watch.size() >= 2, 10000);
        for (const QList<QVariant> &result : watch)
            QCOMPARE(result.at(0).toBool(), false);
        QVERIFY(!DM->vConectado());
        QVERIFY(!formPrincipal->lbiSincronizar->isEnabled());
        TRotinasGerais rot;
        QVERIFY(!rot.TestaConexao());

        const QString message = errorOf([] { DM->RecebeOlerite(); });
        QVERIFY2(message.contains(fragment), qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("127.0.0.1:%1").arg(bad.port())));
        QVERIFY(tableRows(DM->DBZel, "OLERITE").isEmpty());
        QVERIFY(dialogs.all().isEmpty());
        QVERIFY(bad.requests().isEmpty());
        QVERIFY(bad.calls().isEmpty());
    }

    // A client and a server that disagree on TLS fail at once (well within the
    // time-outs), and the same connection works once its setting matches.
    void mismatchedTls_data()
    {
        QTest::addColumn<bool>("clientTls");
        QTest::newRow("plain client, HTTPS server") << false;
        QTest::newRow("HTTPS client, plain server") << true;
    }

    void mismatchedTls()
    {
        QFETCH(bool, clientTls);
        DevServer &target = clientTls ? plain : server;
        TCM cm;
        TDSRestConnection *c = cm.DSRestConnection1;
        target.configure(c);
        c->setTls(clientTls);
        c->setCaCertPath(certs.caFile());
        QCOMPARE(c->connectTimeout(), 5000);
        QCOMPARE(c->readTimeout(), 5000);

        QElapsedTimer t;
        t.start();
        const QString message = errorOf([c] { c->TestConnection(); });
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(message.contains(QStringLiteral("127.0.0.1:%1").arg(target.port())), qPrintable(message));
        QVERIFY(!c->isSocketOpen());
        QVERIFY(target.requests().isEmpty());

        c->setTls(!clientTls);
        c->TestConnection();
        QCOMPARE(target.lastRequest().value("target").toString(),
                 QStringLiteral("/datasnap/rest/DSAdmin/GetPlatformName/"));
    }
};

int main(int argc, char *argv[])
{
    zel::prepareApplication();
    QApplication app(argc, argv);
    TestServerTls test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_server_tls.moc"
