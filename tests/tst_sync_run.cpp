// The connection watch and its mirror, the update command and the URL panes.
#include "support/DevServer.h"
#include "support/TestSupport.h"
#include "server/CM.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QThreadPool>
#include <algorithm>

using namespace zeltest;

class TestSyncRun : public QObject {
    Q_OBJECT

private:
    DevServer server;

    void writeUrls(const TempHome &home, const QByteArray &bytes)
    {
        QDir().mkpath(home.dbDir());
        QFile f(home.dbDir() + "URLs.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QStringList urls()
    {
        QStringList out;
        for (int n = 1; n <= 10; ++n)
            out << formPrincipal->WebBrowser(n)->url().toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        configureTestApplication();
        QVERIFY2(server.start(), qPrintable(server.errorString()));
    }
    void init() { server.reset(); }

    void watchFollowsTheServer();
    void updateCommandOpensThePageAndEnds();
    void urlPanes_data();
    void urlPanes();
    void noUrlFileCreatesNoPane();
};

void TestSyncRun::watchFollowsTheServer()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start(true, server.port());
    QSignalSpy results(formPrincipal, &TformPrincipal::watchResult);
    QTRY_VERIFY_WITH_TIMEOUT(DM->vConectado(), 3000);
    QTRY_VERIFY(formPrincipal->lbiSincronizar->isEnabled());

    server.stop();
    // Disabled within one mirror tick of the watch noticing.
    QTRY_VERIFY_WITH_TIMEOUT(!DM->vConectado(), 3000);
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
    app.start();
    formPrincipal->actPrincipal->trigger();
    formPrincipal->openDrawer();
    QTest::mouseClick(formPrincipal->lbiAtualizaSistema, Qt::LeftButton);
    QCOMPARE(opened.urls, QList<QUrl>({QUrl(QString("http://%1/sistemas").arg(ZEL_WEB_HOST))}));
    QCOMPARE(terminate.count(), 1);
}

void TestSyncRun::urlPanes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");
    QStringList twelve;
    QByteArray twelveBytes;
    for (int i = 1; i <= 12; ++i) {
        twelveBytes += QString("http://127.0.0.1:1/p%1\r\n").arg(i).toUtf8();
        if (i <= 10)
            twelve << QString("http://127.0.0.1:1/p%1").arg(i);
    }
    QTest::newRow("twelve lines, CR LF") << twelveBytes << twelve;
    QStringList three = {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", "http://127.0.0.1:1/c"};
    QStringList threeThenOld = three;
    for (int i = 4; i <= 10; ++i)
        threeThenOld << QString("http://127.0.0.1:1/p%1").arg(i);
    QTest::newRow("three lines, LF: seven panes keep theirs") << QByteArray("http://127.0.0.1:1/a\nhttp://127.0.0.1:1/b\nhttp://127.0.0.1:1/c\n") << threeThenOld;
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
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem2);
    QTRY_VERIFY(formPrincipal->WebBrowser(10) && formPrincipal->WebBrowser(10)->url().toString().endsWith("/p10"));
    writeUrls(home, file);
    formPrincipal->CarregaURL();
    QTRY_COMPARE(urls(), expected);
    // Panes stacked top to bottom: 1, 9, 10, 8, 7, 6, 5, 4, 3, 2.
    QList<int> order;
    for (int n = 1; n <= 10; ++n)
        order << n;
    auto *box = formPrincipal->WebBrowser(1)->parentWidget()->layout();
    std::sort(order.begin(), order.end(), [box](int a, int b) {
        return box->indexOf(formPrincipal->WebBrowser(a)) < box->indexOf(formPrincipal->WebBrowser(b));
    });
    QCOMPARE(order, QList<int>({1, 9, 10, 8, 7, 6, 5, 4, 3, 2}));
    QCOMPARE(formPrincipal->WebBrowser(1)->page()->profile()->httpCacheType(), QWebEngineProfile::NoCache);
}

void TestSyncRun::noUrlFileCreatesNoPane()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start();
    formPrincipal->lbiCarregaURLClick(formPrincipal);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    QVERIFY(!formPrincipal->WebBrowser(1));
    QVERIFY(formPrincipal->findChildren<QWebEngineView *>().isEmpty());
    QVERIFY(dialogs.all().isEmpty());
}

int main(int argc, char *argv[])
{
    zel::prepareApplication();
    QApplication app(argc, argv);
    TestSyncRun test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sync_run.moc"
