// The server connection module and the method proxy against a real tsm-devserver.
#include "routines/RotinasGerais.h"
#include "server/CM.h"
#include "tests/support/DevServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/alloc/MemoryMeter.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using zeltest::errorOf;

using Call = std::function<void(TSMClient *)>;
// Registering the metatype lets Call values fill a QTest data column; Reader below is registered
// for the same reason.
Q_DECLARE_METATYPE(Call)
// Reads something from the server; returns what it read as text.
using Reader = std::function<QString(TCM *)>;
Q_DECLARE_METATYPE(Reader)

namespace {

// A stand-in for the application server that answers every request with exactly the
// bytes it is given (the reference server only sends bodies that are UTF-8 text). With
// an announced length, it announces that length, sends the body and hangs up.
class RawServer {
public:
    // One handler serves GET and DELETE for any path. It reads the stored answer under the mutex,
    // because the test thread may change it while the server thread is answering.
    RawServer()
    {
        const auto handler = [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(m_mutex);
            res.status = m_status;
            const std::string body = m_body.toStdString();
            // A negative announced length sends the body with its own length.
            if (m_announced < 0) {
                res.set_content(body, "application/json");
                return;
            }
            // With a length announced, the header carries that length but only the body is
            // written. Returning false ends the connection after the first chunk, so the client
            // gets fewer bytes than announced. For example, announcedLengthIsNotReserved announces
            // 1 << 30 bytes and sends 19.
            res.set_content_provider(size_t(m_announced), "application/json",
                                     [body](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset == 0)
                                             sink.write(body.data(), body.size());
                                         return false;   // ends the connection
                                     });
        };
        m_server.Get(".*", handler);
        m_server.Delete(".*", handler);
        // The system picks a free port here, and the port is known before the server thread
        // starts.
        m_port = m_server.bind_to_any_port("127.0.0.1");   // listening from here on
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~RawServer()
    {
        // stop must come first: it ends listen_after_bind, and only then can join return.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    // A new answer applies from the next request on. The default -1 means no length is announced.
    void answer(int status, const QByteArray &body, qint64 announced = -1)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status = status;
        m_body = body;
        m_announced = announced;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    int m_port = 0;
    int m_status = 200;
    QByteArray m_body;
    qint64 m_announced = -1;
};

} // namespace

namespace {

int loopbackListener(int backlog, int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// A listener that never accepts, with its accept queue filled: Linux drops the SYNs
// of further connections, so they neither complete nor are refused.
class FullListener {
public:
    // Starts from a backlog of 0 and opens up to sixteen nonblocking connections. A connect that
    // completes, or that finishes within 300 ms, has been queued. The first one still pending
    // after 300 ms shows the queue is full and ends the loop.
    FullListener()
    {
        m_listener = loopbackListener(0, &m_port);
        for (int i = 0; m_listener >= 0 && i < 16 && !m_full; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            m_clients.push_back(fd);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(quint16(m_port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0)
                continue;
            pollfd p{fd, POLLOUT, 0};
            // poll returns 0 only on timeout, when the handshake has neither completed nor failed.
            m_full = ::poll(&p, 1, 300) == 0;   // still connecting: the queue is full
        }
    }
    // The client sockets stay open until destruction, so the queue stays full for the whole test.
    ~FullListener()
    {
        for (int fd : m_clients)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool isFull() const { return m_full; }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    bool m_full = false;
    std::vector<int> m_clients;
};

// A listener that accepts connections and reads what they send, but never answers.
class SilentServer {
public:
    SilentServer()
    {
        // The backlog of 8 lets the listener accept normally; the thread starts only when the
        // listener opened.
        m_listener = loopbackListener(8, &m_port);
        if (m_listener >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~SilentServer()
    {
        // run checks m_stop after each poll of at most 50 ms, so the join waits at most about that
        // long.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool isListening() const { return m_listener >= 0; }
    int port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }
    qint64 bytesRead() const { return m_bytes.load(); }

private:
    void run()
    {
        // fds[0] is always the listener, and every later entry is an accepted connection.
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            // The loop walks backwards from the end down to index 1, so erasing an entry never
            // shifts one not yet visited.
            for (size_t i = fds.size(); i-- > 1;) {
                if (!fds[i].revents)
                    continue;
                char buffer[4096];
                // Data is read and counted but never answered. A read of 0, when the peer closed,
                // or an error closes and drops the connection.
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
                if (n > 0) {
                    m_bytes += n;
                } else {
                    ::close(fds[i].fd);
                    fds.erase(fds.begin() + qsizetype(i));
                }
            }
            // Accepting comes after the reads, so the new descriptor's revents, which start at 0,
            // are only looked at in the next round.
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    ++m_accepted;
                    fds.push_back({fd, POLLIN, 0});
                }
            }
        }
        // Accepted sockets are closed on exit; the listener is closed by the destructor.
        for (size_t i = 1; i < fds.size(); ++i)
            ::close(fds[i].fd);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<qint64> m_bytes{0};
    std::thread m_thread;
};

} // namespace

class TestServer : public QObject {
    Q_OBJECT

private:
    // The server is started once for the class and reset before each test.
    DevServer server;

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.errorString()));
    }

    // Each test gets a fresh global CM pointed at the server, so port or timeout changes made by
    // one test cannot reach the next.
    void init()
    {
        server.reset();
        CM = new TCM();
        server.configure(CM->DSRestConnection1);
    }

    void cleanup()
    {
        delete CM;
        CM = nullptr;
        // Clearing the hook means a lambda capturing a finished test's locals is never called
        // later.
        TRotinasGerais::setConectadoHook(nullptr);
    }

    // Building a TCM sends nothing. SMClient creates the proxy on first use and then returns the
    // same one, and a request count of zero shows no traffic took place.
    void creationSendsNothingAndProxyIsCreatedOnFirstRead()
    {
        TCM cm;
        TDSRestConnection *c = cm.DSRestConnection1;
        // Host, TLS and CA path are compared with the build macros, so the expected values follow
        // the build options.
        QCOMPARE(c->host(), QStringLiteral(ZEL_SERVER_HOST));
        QCOMPARE(c->port(), 8087);
        // TLS and the trusted CA file come from the build options.
        QCOMPARE(c->tls(), bool(ZEL_SERVER_TLS));
        QCOMPARE(c->Protocol(), ZEL_SERVER_TLS ? QStringLiteral("https") : QStringLiteral("http"));
        QCOMPARE(c->caCertPath(), QStringLiteral(ZEL_SERVER_CA));
        QCOMPARE(c->connectTimeout(), 5000);
        QCOMPARE(c->readTimeout(), 5000);
        QCOMPARE(c->Context(), QStringLiteral("datasnap/"));
        QCOMPARE(c->RESTContext(), QStringLiteral("rest/"));
        QCOMPARE(c->CacheContext(), QStringLiteral("cache/"));
        QVERIFY(cm.InstanceOwner());

        TSMClient *first = cm.SMClient();
        QVERIFY(first);
        QCOMPARE(cm.SMClient(), first);
        QVERIFY(first->InstanceOwner());
        QCOMPARE(c->requestCount(), quint64(0));
        QVERIFY(server.requests().isEmpty());
    }

    void requestPath_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("body");
        // The rows show the path: the base, the method name, then each argument as one
        // percent-encoded segment followed by '/'. "01/07/2019" becomes "01%2F07%2F2019", so a
        // slash cannot split a segment, and an empty argument leaves an empty segment ("//").
        const QString base = QStringLiteral("/datasnap/rest/TSM/");

        QTest::newRow("cpf and date") << Call([](TSMClient *p) { p->RecebeOlerite(DevServer::demoCpf(), "2019-05-01"); })
                                      << "GET" << base + "RecebeOlerite/52998224725/2019-05-01/" << "";
        QTest::newRow("slashes, space, colons") << Call([](TSMClient *p) {
            p->AssHolerite(DevServer::demoCpf(), "1", "11", "01/07/2019", "01/07/2019 10:15:30");
        }) << "GET" << base + "AssHolerite/52998224725/1/11/01%2F07%2F2019/01%2F07%2F2019%2010%3A15%3A30/" << "";
        QTest::newRow("empty first segment") << Call([](TSMClient *p) { p->RecebeCPF("", "a@b.com"); })
                                             << "GET" << base + "RecebeCPF//a%40b.com/" << "";
        QTest::newRow("empty last segment") << Call([](TSMClient *p) { p->RecebeCPF("123", ""); })
                                            << "GET" << base + "RecebeCPF/123//" << "";
        QTest::newRow("integer zero") << Call([](TSMClient *p) { p->VerificaCorren(0); })
                                      << "GET" << base + "VerificaCorren/0/" << "";
        // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit in an int as a
        // literal.
        QTest::newRow("negative integer") << Call([](TSMClient *p) { p->VerificaPedidos(-2147483647 - 1); })
                                          << "GET" << base + "VerificaPedidos/-2147483648/" << "";
        QTest::newRow("no argument: GetVersao") << Call([](TSMClient *p) { p->GetVersao(); })
                                                << "GET" << base + "GetVersao/" << "";
        QTest::newRow("no argument: RecebeURLs") << Call([](TSMClient *p) { p->RecebeURLs(); })
                                                 << "GET" << base + "RecebeURLs/" << "";
        QTest::newRow("no argument: GetVer") << Call([](TSMClient *p) { p->GetVer(); })
                                             << "GET" << base + "GetVer/" << "";
        QTest::newRow("method name case kept") << Call([](TSMClient *p) { p->verificaAss(DevServer::demoCpf(), "2024-01-01"); })
                                               << "GET" << base + "verificaAss/52998224725/2024-01-01/" << "";
        // The UTF-8 bytes of ç and ã are encoded. So are '%', '+', '?' and '#', so that none of
        // them can be read as an escape, a space, a query or a fragment.
        QTest::newRow("UTF-8 text") << Call([](TSMClient *p) { p->EchoString(QStringLiteral("ação%+?#")); })
                                    << "GET" << base + "EchoString/a%C3%A7%C3%A3o%25%2B%3F%23/" << "";
        // A request filter follows '?' as a query, unencoded.
        QTest::newRow("request filter as query") << Call([](TSMClient *p) { p->EchoString("x", "ss.r=1,2"); })
                                                 << "GET" << base + "EchoString/x/?ss.r=1,2" << "";
        // POST methods have their name quoted (%22) and send the argument as a JSON body; nullptr
        // becomes "null".
        QTest::newRow("quoted POST with null") << Call([](TSMClient *p) { p->DataModuleCreate(nullptr); })
                                               << "POST" << base + "%22DataModuleCreate%22/" << "null";
    }

    void requestPath()
    {
        QFETCH(Call, call);
        QFETCH(QString, verb);
        QFETCH(QString, target);
        QFETCH(QString, body);
        call(CM->SMClient());   // the server validates the arguments too: no error expected
        const QJsonObject last = server.lastRequest();
        QCOMPARE(last.value("method").toString(), verb);
        QCOMPARE(last.value("target").toString(), target);
        QCOMPARE(last.value("body").toString(), body);
        // Every request asks for the connection to be kept alive.
        QCOMPARE(last.value("connection").toString(), QStringLiteral("Keep-Alive"));
    }

    void postedObjectIsMarshalledAndFreed()
    {
        QPointer<QObject> sender = new QObject;
        sender->setObjectName(QStringLiteral("formPrincipal"));
        CM->SMClient()->DataModuleCreate(sender);
        // The QPointer turns null when the object is deleted, so the call itself must have freed
        // the sender.
        QVERIFY(sender.isNull());   // the proxy owns it with the instance-owner flag set
        const QJsonObject body = QJsonDocument::fromJson(server.lastRequest().value("body").toString().toUtf8()).object();
        QCOMPARE(body.value("type").toString(), QStringLiteral("QObject"));
        QCOMPARE(body.value("fields").toObject().value("objectName").toString(), QStringLiteral("formPrincipal"));
    }

    void typedResults()
    {
        TSMClient *p = CM->SMClient();
        // Each typed result is converted from the server's demo answers: text, a raw JSON value, a
        // Boolean, a dataset list and a JSON array.
        QCOMPARE(p->GetVersao(), QStringLiteral("1.14"));
        QCOMPARE(p->GetVer(), QJsonValue(QStringLiteral("1.14")));
        QCOMPARE(p->EchoString(QStringLiteral("a/b c:d%ção")), QStringLiteral("a/b c:d%ção"));
        // By the demo data, 9003 is cancelled and 8001 is not.
        QVERIFY(p->VerificaCorren(9003));    // cancelled by the server
        QVERIFY(!p->VerificaCorren(8001));
        QCOMPARE(p->VerifPedidos(70005), QJsonValue(true));

        TFDJSONDataSets *cpf = p->RecebeCPF(DevServer::demoCpf(), DevServer::demoEmail());
        QVERIFY(cpf);
        QCOMPARE(cpf->count(), 1);
        const TFDJSONDataSet &ds = cpf->dataset(0);
        QCOMPARE(ds.rowCount(), 1);
        QCOMPARE(ds.value(0, "matricula").toLongLong(), 1001);
        QCOMPARE(ds.value(0, "NOME").toString(), QStringLiteral("MARIA APARECIDA DA SILVA"));
        // Date-time fields come back as QDateTime.
        QCOMPARE(ds.value(0, "admissao").toDateTime().date(), QDate(2019, 3, 11));

        const QJsonArray pdf = p->ExportPDF(DevServer::demoCpf(), "2026-07-01", "0");
        QCOMPARE(pdf.size(), 3);
        // The file name keeps its double quotes inside the text.
        QCOMPARE(pdf.at(2).toString(), QStringLiteral("\"123-2026-07-01-0.pdf\""));
        QVERIFY(pdf.at(0).toString().startsWith(QStringLiteral("[37,80,68,70,")));   // %PDF
    }

    void nullDatasetListIsNone()
    {
        server.setConfig({{"rawAnswer", QJsonObject{{"method", "RecebeOlerite"}, {"body", "{\"result\":[null]}"}}}});
        // An answer of [null] from a dataset-list method gives nullptr, not an error.
        QCOMPARE(CM->SMClient()->RecebeOlerite(DevServer::demoCpf(), "1900-01-01"), nullptr);
    }

    void sessionIdRoundTrip()
    {
        TDSRestConnection *c = CM->DSRestConnection1;
        TSMClient *p = CM->SMClient();
        QVERIFY(c->sessionId().isEmpty());
        p->GetVersao();
        const QString first = c->sessionId();
        QVERIFY(!first.isEmpty());
        QVERIFY(server.lastRequest().value("pragma").toString().isEmpty());

        p->EchoString("x");
        QCOMPARE(server.lastRequest().value("pragma").toString(), "dssession=" + first);
        QCOMPARE(c->sessionId(), first);

        // An HTTP error status clears it; the next answer brings a new one.
        server.setConfig({{"failMethod", "EchoString"}});
        QVERIFY_THROWS_EXCEPTION(zel::Error, p->EchoString("x"));
        QVERIFY(c->sessionId().isEmpty());
        p->GetVersao();
        QVERIFY(server.lastRequest().value("pragma").toString().isEmpty());
        QVERIFY(!c->sessionId().isEmpty());
        QVERIFY(c->sessionId() != first);
    }

    void httpErrorMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The expected message is the reason phrase, a colon, a line break and the server's error
        // text.
        QTest::newRow("500") << 500 << "Internal Server Error:\nFalha simulada em TSM.RecebeOlerite";
        QTest::newRow("503") << 503 << "Service Unavailable:\nFalha simulada em TSM.RecebeOlerite";
    }

    void httpErrorMessage()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        server.setConfig({{"failMethod", "RecebeOlerite"}, {"failStatus", status}});
        QCOMPARE(errorOf([] { CM->SMClient()->RecebeOlerite(DevServer::demoCpf(), "1900-01-01"); }), message);
    }

    void readTimeout()
    {
        // The server holds back its answer for 6500 ms, beyond the 5000 ms read timeout. An error
        // between 4900 and 6400 ms must therefore come from the timeout and not from the late
        // answer.
        server.setConfig({{"delayMs", 6500}, {"delayMethod", "GetVersao"}});
        QElapsedTimer t;
        t.start();
        const QString msg = errorOf([] { CM->SMClient()->GetVersao(); });
        const qint64 elapsed = t.elapsed();
        QVERIFY2(msg.contains(QLatin1String("Read timed out")), qPrintable(msg));
        QVERIFY2(elapsed >= 4900 && elapsed < 6400, qPrintable(QString::number(elapsed)));
        // The connection stays usable.
        server.setConfig({{"delayMs", 0}});
        QCOMPARE(CM->SMClient()->GetVersao(), QStringLiteral("1.14"));
    }

    void refusedConnectionFailsFast()
    {
        // Listening and then closing gives a port nobody listens on, so connecting is refused at
        // once. It must fail in under 2 s, well below the 5000 ms connect timeout.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int closedPort = probe.serverPort();
        probe.close();
        CM->DSRestConnection1->setPort(closedPort);

        QElapsedTimer t;
        t.start();
        const QString msg = errorOf([] { CM->SMClient()->EchoString("TESTE"); });
        QVERIFY2(msg.contains(QLatin1String("Could not connect")), qPrintable(msg));
        QVERIFY(t.elapsed() < 2000);

        int hookValue = -1;
        // The hook value is kept as an int, so -1 shows the hook was never called; false is stored
        // as 0.
        TRotinasGerais::setConectadoHook([&](bool v) { hookValue = v; });
        TRotinasGerais rot;
        QVERIFY(!rot.TestaConexao());
        QCOMPARE(hookValue, 0);
    }

    // The default time-outs (5000 ms) against peers that never complete a connection
    // or never answer; "within" leaves 2 s of margin.
    void defaultTimeouts_data()
    {
        QTest::addColumn<bool>("silentPeer");   // false: a listener whose queue is full
        QTest::addColumn<bool>("connectionTest");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("connect, method call") << false << false << "Connect timed out";
        QTest::newRow("connect, connection test") << false << true << "Connect timed out";
        QTest::newRow("read, connection test") << true << true << "Read timed out";
    }

    void defaultTimeouts()
    {
        QFETCH(bool, silentPeer);
        QFETCH(bool, connectionTest);
        QFETCH(QString, fragment);
        // std::optional builds only the peer the row needs and destroys it when the test ends.
        std::optional<FullListener> full;
        std::optional<SilentServer> silent;
        if (silentPeer) {
            silent.emplace();
            QVERIFY(silent->isListening());
        } else {
            full.emplace();
            // Without a full queue, no connect timeout can be produced, so the test stops with a
            // clear message.
            QVERIFY2(full->isFull(), "could not fill the accept queue of a loopback listener");
        }
        const int port = silentPeer ? silent->port() : full->port();
        TDSRestConnection *c = CM->DSRestConnection1;
        QCOMPARE(c->connectTimeout(), 5000);
        QCOMPARE(c->readTimeout(), 5000);
        c->setPort(port);

        QElapsedTimer t;
        t.start();
        const QString msg = connectionTest ? errorOf([c] { c->TestConnection(); })
                                           : errorOf([] { CM->SMClient()->GetVersao(); });
        const qint64 elapsed = t.elapsed();
        // The error text must name the address and port that were tried.
        QVERIFY2(msg.contains(fragment) && msg.contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(msg));
        // The window of 4000 to 7000 ms brackets the 5000 ms default.
        QVERIFY2(elapsed >= 4000 && elapsed < 7000, qPrintable(QString::number(elapsed)));
        if (silentPeer) {
            // Exactly one accepted connection means the request was not retried.
            QCOMPARE(silent->accepted(), 1);
            // QTRY polls, because the silent server counts bytes on its own thread.
            QTRY_VERIFY(silent->bytesRead() > 0);   // the request went out; no answer came
        }
        QVERIFY(!c->isSocketOpen());

        // The same connection works again once pointed at a server that answers.
        server.configure(c);
        QCOMPARE(CM->SMClient()->GetVersao(), QStringLiteral("1.14"));
    }

    void generalConnectionTestFailsAgainstSilentServer()
    {
        SilentServer silent;
        QVERIFY(silent.isListening());
        TDSRestConnection *c = CM->DSRestConnection1;
        c->setPort(silent.port());
        // With a read timeout of 1000 ms, TestaConexao must report failure in under 3 s. The hook
        // must get false, and the connection must be made only once.
        c->setReadTimeout(1000);   // the 5000 ms default is checked above
        bool connected = true;
        TRotinasGerais::setConectadoHook([&](bool v) { connected = v; });
        TRotinasGerais rot;
        QElapsedTimer t;
        t.start();
        QVERIFY(!rot.TestaConexao());
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!connected);
        QCOMPARE(silent.accepted(), 1);
    }

    void connectionTest()
    {
        TDSRestConnection *c = CM->DSRestConnection1;
        int hookValue = -1;
        TRotinasGerais::setConectadoHook([&](bool v) { hookValue = v; });
        TRotinasGerais rot;

        CM->SMClient()->GetVersao();
        QVERIFY(c->isSocketOpen());
        c->TestConnection();
        // TestConnection asks DSAdmin for GetPlatformName and closes the socket afterwards; the
        // next call opens it again.
        QVERIFY(!c->isSocketOpen());   // closed after the test
        QCOMPARE(server.lastRequest().value("target").toString(),
                 QStringLiteral("/datasnap/rest/DSAdmin/GetPlatformName/"));
        QCOMPARE(CM->SMClient()->GetVersao(), QStringLiteral("1.14"));   // opens it again
        QVERIFY(c->isSocketOpen());

        QVERIFY(rot.TestaConexao());
        QCOMPARE(hookValue, 1);
        // Only the two GetVersao calls are counted here, so neither connection test adds one.
        QVERIFY(server.calls().size() == 2);   // the test never touches TSM

        // An empty platform name counts as a failure. TestConnection throws, while TestaConexao
        // returns false and passes 0 to the hook.
        server.setConfig({{"emptyPlatformName", true}});
        QVERIFY_THROWS_EXCEPTION(zel::Error, c->TestConnection());
        QVERIFY(!rot.TestaConexao());
        QCOMPARE(hookValue, 0);

        // Null removes the empty-name setting. GetPlatformName then fails with an HTTP error, and
        // TestaConexao still returns false rather than throwing.
        server.setConfig({{"emptyPlatformName", QJsonValue::Null}, {"failMethod", "GetPlatformName"}});
        QVERIFY(!rot.TestaConexao());
    }

    void testSkipsOrWaitsWhileRequestInFlight()
    {
        // The worker holds the connection for 1.5 s inside GetVersao.
        server.setConfig({{"delayMs", 1500}, {"delayMethod", "GetVersao"}});
        TDSRestConnection *c = CM->DSRestConnection1;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            CM->SMClient()->GetVersao();
            done = true;
        });
        // QTRY waits until the worker's request has been counted, so the connection is known to be
        // busy before the checks.
        QTRY_VERIFY(c->requestCount() == 1);
        QElapsedTimer t;
        t.start();
        QVERIFY(!c->TryTestConnection());   // skipped at once
        {
            // Within NoWait, requests and tests of this thread refuse at once as well.
            TDSRestConnection::NoWait noWait;
            QVERIFY_THROWS_EXCEPTION(ConnectionBusy, CM->SMClient()->GetVer());
            QVERIFY_THROWS_EXCEPTION(ConnectionBusy, c->TestConnection());
            QVERIFY(!c->TryTestConnection());
        }
        // All the refusals above came within 500 ms, so none of them waited for the worker.
        QVERIFY(t.elapsed() < 500);
        QVERIFY(!done);
        // The request count is still 1, so none of the refused calls was sent.
        QCOMPARE(c->requestCount(), quint64(1));   // nothing was sent
        c->TestConnection();                // waits for the request in flight
        QVERIFY(done);
        // The worker is joined before it goes out of scope, since a joinable std::thread
        // terminates the program on destruction.
        worker.join();
        {
            // With the connection free, NoWait changes nothing.
            TDSRestConnection::NoWait noWait;
            c->TestConnection();
            QVERIFY(c->TryTestConnection());
        }
    }

    void previousDatasetListReleasedOnNextCall()
    {
        // liveCount counts living dataset lists. Each proxy method keeps only its latest result
        // and frees the previous one when its next call starts, and deleting CM frees the rest.
        const int before = TFDJSONDataSets::liveCount();
        {
            TSMClient *p = CM->SMClient();
            TFDJSONDataSets *first = p->RecebeOlerite(DevServer::demoCpf(), "2026-01-01");
            QVERIFY(first && first->dataset(0).rowCount() > 0);
            QCOMPARE(TFDJSONDataSets::liveCount(), before + 1);
            TFDJSONDataSets *second = p->RecebeOlerite(DevServer::demoCpf(), "2026-06-01");
            QVERIFY(second);
            QCOMPARE(TFDJSONDataSets::liveCount(), before + 1);   // the first is gone
            p->RecebeCorren(DevServer::demoCpf(), "0");           // another method keeps its own
            QCOMPARE(TFDJSONDataSets::liveCount(), before + 2);

            // Released when the next call starts, even when that call fails.
            server.setConfig({{"failMethod", "RecebeOlerite"}});
            QVERIFY_THROWS_EXCEPTION(zel::Error, p->RecebeOlerite(DevServer::demoCpf(), "1900-01-01"));
            // The failing call still freed the earlier RecebeOlerite result, leaving only
            // RecebeCorren's.
            QCOMPARE(TFDJSONDataSets::liveCount(), before + 1);
        }
        delete CM;
        // CM is set to null so that cleanup's delete does nothing.
        CM = nullptr;
        QCOMPARE(TFDJSONDataSets::liveCount(), before);
    }

    void cachedVariantReturnsItemPath()
    {
        TSMClient *p = CM->SMClient();
        // The cached variant asks with Accept "application/rest" and gets a handle to an item path
        // of the form /0/<n>/0, not the data itself.
        IDSRestCachedTFDJSONDataSets item = p->RecebeOlerite_Cache(DevServer::demoCpf(), "2026-01-01");
        const QJsonObject last = server.lastRequest();
        QCOMPARE(last.value("target").toString(),
                 QStringLiteral("/datasnap/rest/TSM/RecebeOlerite/52998224725/2026-01-01/"));
        QCOMPARE(last.value("accept").toString(), QStringLiteral("application/rest"));
        QVERIFY(item);
        QVERIFY(QRegularExpression(QStringLiteral("^/0/\\d+/0$")).match(item->ItemPath()).hasMatch());
        // Nothing was fetched from the cache yet: the last request is the call itself.

        TFDJSONDataSets *cached = item->GetValue();
        // GetValue fetches "/datasnap/cache" followed by the item path.
        QCOMPARE(server.lastRequest().value("target").toString(), "/datasnap/cache" + item->ItemPath());
        const int rows = p->RecebeOlerite(DevServer::demoCpf(), "2026-01-01")->dataset(0).rowCount();
        QCOMPARE(cached->dataset(0).rowCount(), rows);

        IDSRestCachedJSONArray urls = p->RecebeURLs_Cache();
        QVERIFY(urls->ItemPath() != item->ItemPath());
        QCOMPARE(urls->GetValue().size(), 3);
        // After DeleteItem the item is gone, and fetching it raises an error.
        urls->DeleteItem();
        QVERIFY_THROWS_EXCEPTION(zel::Error, urls->GetValue());
    }

    void malformedAnswers_data()
    {
        // Each row gives the method to call, the raw body the server returns, and a fragment the
        // error must contain.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("not JSON") << "GetVersao" << "<html>oops</html>" << "not JSON";
        QTest::newRow("empty body") << "GetVersao" << "" << "not JSON";
        QTest::newRow("array, not object") << "GetVersao" << "[\"1.14\"]" << "not a JSON object";
        QTest::newRow("no result") << "GetVersao" << "{\"answer\":[\"1.14\"]}" << "no \"result\"";
        QTest::newRow("result not an array") << "GetVersao" << "{\"result\":\"1.14\"}" << "not an array";
        QTest::newRow("no return value") << "GetVersao" << "{\"result\":[]}" << "holds 0 result values where 1";
        QTest::newRow("text expected") << "GetVersao" << "{\"result\":[114]}" << "not a text";
        QTest::newRow("Boolean expected") << "VerificaCorren" << "{\"result\":[\"true\"]}" << "not a Boolean";
        QTest::newRow("JSON array expected") << "RecebeURLs" << "{\"result\":[{\"a\":1}]}" << "not a JSON array";
        QTest::newRow("dataset list not object") << "RecebeOlerite" << "{\"result\":[[1]]}" << "Invalid dataset list: not a JSON object";
        QTest::newRow("datasets missing") << "RecebeOlerite" << "{\"result\":[{}]}" << "\"datasets\" missing";
        QTest::newRow("row too short") << "RecebeOlerite"
            << "{\"result\":[{\"datasets\":[{\"fields\":[{\"name\":\"A\",\"type\":\"integer\"},{\"name\":\"B\",\"type\":\"string\"}],\"rows\":[[1]]}]}]}"
            << "row 0 has 1 values for 2 fields";
        QTest::newRow("unknown type") << "RecebeOlerite"
            << "{\"result\":[{\"datasets\":[{\"fields\":[{\"name\":\"A\",\"type\":\"blob\"}],\"rows\":[]}]}]}"
            << "unknown type";
        QTest::newRow("bad date") << "RecebeOlerite"
            << "{\"result\":[{\"datasets\":[{\"fields\":[{\"name\":\"DATA\",\"type\":\"datetime\"}],\"rows\":[[\"2019-02-30 00:00:00\"]]}]}]}"
            << "'DATA' is not a date-time";

        // One strict reading of JSON: every fault is named with its offset.
        QTest::newRow("byte-order mark in the key") << "GetVersao" << "{\"\xEF\xBB\xBFresult\":[\"1.14\"]}"
                                                    << "not JSON (byte-order mark in a member name at offset 1)";
        // Offsets count bytes from zero. The text {"result":["1. takes bytes 0 to 13, so the
        // control byte is at 14.
        QTest::newRow("raw control character") << "GetVersao" << "{\"result\":[\"1.\x01\x31\x34\"]}"
                                               << "not JSON (control character in string at offset 14)";
        QTest::newRow("unknown escape") << "GetVersao" << "{\"result\":[\"1.\\q\"]}" << "not JSON (invalid escape sequence at offset 14)";
        // The offset points at the backslash that opens the escape: byte 12, right after the
        // opening quote at 11.
        QTest::newRow("lone surrogate") << "GetVersao" << "{\"result\":[\"\\ud800\"]}"
                                        << "not JSON (unpaired surrogate in \\u escape at offset 12)";
        QTest::newRow("file name with a lone surrogate") << "RecebeURLs"
            << "{\"result\":[[\"[1]\",1,\"\\\"g.\\ud800bin\\\"\"]]}" << "not JSON (unpaired surrogate in \\u escape at offset 25)";
        // In {"result":[true],"n": the number starts at byte 21. Each number fault is reported at
        // that start.
        QTest::newRow("1.") << "VerificaCorren" << "{\"result\":[true],\"n\":1.}" << "not JSON (digit missing after the decimal point at offset 21)";
        QTest::newRow(".010") << "VerificaCorren" << "{\"result\":[true],\"n\":.010}" << "not JSON (number without an integer part at offset 21)";
        QTest::newRow("01") << "VerificaCorren" << "{\"result\":[true],\"n\":01}" << "not JSON (leading zero in number at offset 21)";
        QTest::newRow("+1") << "VerificaCorren" << "{\"result\":[true],\"n\":+1}" << "not JSON (number with a leading '+' at offset 21)";
        // {"result":["1.14"] ends at byte 17 and the comma is at 18, so the second "result" starts
        // at 19.
        QTest::newRow("duplicate result") << "GetVersao" << "{\"result\":[\"1.14\"],\"result\":[\"1.14\",\"2\"]}"
                                          << "not JSON (duplicate member \"result\" at offset 19)";
        QTest::newRow("garbage after the answer") << "GetVersao" << "{\"result\":[\"1.14\"]}{}"
                                                  << "not JSON (garbage at the end of the document at offset 19)";
        const QString oneField = QStringLiteral("{\"result\":[{\"datasets\":[{\"fields\":[{\"name\":\"VALOR\",\"type\":\"%1\"}],\"rows\":[[%2]]}]}]}");
        // All three float rows report offset 77, where the value sits in the template. 1e400 would
        // round to infinity, and 1e-400 and 2.4e-324 would round to zero.
        QTest::newRow("1e400 in a float field") << "RecebeOlerite" << oneField.arg("float", "1e400") << "number out of range at offset 77";
        QTest::newRow("1e-400 in a float field") << "RecebeOlerite" << oneField.arg("float", "1e-400") << "number out of range at offset 77";
        QTest::newRow("2.4e-324 in a float field") << "RecebeOlerite" << oneField.arg("float", "2.4e-324") << "number out of range at offset 77";
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the integer field
        // refuses it.
        QTest::newRow("9007199254740993.0 in an integer field") << "RecebeOlerite" << oneField.arg("integer", "9007199254740993.0")
                                                                << "Value of dataset 0, row 0, field 'VALOR' is out of range";
        QTest::newRow("duplicate in a dataset") << "RecebeOlerite"
            << "{\"result\":[{\"datasets\":[{\"fields\":[],\"fields\":[],\"rows\":[]}]}]}"
            << "not JSON (duplicate member \"fields\" at offset 37)";

        // Shapes that cost memory out of proportion to their size until the fault at
        // their end is found.
        QString empties;
        // The body holds 1000 empty datasets of sixteen integer fields, then one dataset of 20000
        // rows whose last value, 1.5, is the fault. The peak check in malformedAnswers bounds the
        // memory used before that fault is found.
        for (int f = 0; f < 16; ++f)
            empties += QStringLiteral("%1{\"name\":\"F%2\",\"type\":\"integer\"}").arg(f ? "," : "").arg(f);
        empties = QStringLiteral("{\"fields\":[%1],\"rows\":[]},").arg(empties).repeated(1000);
        QString rows;
        for (int r = 0; r < 20000; ++r)
            rows += QStringLiteral("[%1],").arg(r);
        QTest::newRow("empty datasets, then a fault") << "RecebeOlerite"
            << "{\"result\":[{\"datasets\":[" + empties
                   + "{\"fields\":[{\"name\":\"N\",\"type\":\"integer\"}],\"rows\":[" + rows + "[1.5]]}]}]}"
            << "row 20000, field 'N' is not an integer";
        // There are 5000 string fields, with a full first row and a one-value second row.
        QString manyFields;
        for (int f = 0; f < 5000; ++f)
            manyFields += QStringLiteral("%1{\"name\":\"F%2\",\"type\":\"string\"}").arg(f ? "," : "").arg(f);
        QTest::newRow("many fields, one short row") << "RecebeOlerite"
            << "{\"result\":[{\"datasets\":[{\"fields\":[" + manyFields + "],\"rows\":[[" + QStringLiteral("\"a\",").repeated(4999)
                   + "\"a\"],[\"a\"]]}]}]}"
            << "row 1 has 1 values for 5000 fields";
    }

    void malformedAnswers()
    {
        QFETCH(QString, method);
        QFETCH(QString, body);
        QFETCH(QString, fragment);
        server.setConfig({{"rawAnswer", QJsonObject{{"method", method}, {"body", body}}}});
        TSMClient *p = CM->SMClient();
        const QString cpf = DevServer::demoCpf();
        QString msg;
        // peakGrowth reports the largest memory growth seen while its argument runs.
        const qint64 peak = MemoryMeter::peakGrowth([&] {
            msg = errorOf([&] {
                // The call is chosen by the row's method, and any other name falls through to
                // RecebeOlerite.
                if (method == QLatin1String("GetVersao")) p->GetVersao();
                else if (method == QLatin1String("VerificaCorren")) p->VerificaCorren(1);
                else if (method == QLatin1String("RecebeURLs")) p->RecebeURLs();
                else p->RecebeOlerite(cpf, "1900-01-01");
            });
        });
        QVERIFY2(msg.contains(fragment), qPrintable(msg));
        // Memory follows the answer's size (with a little for the request itself).
        const qint64 size = body.toUtf8().size();
        // The bound is four times the body plus 64 KiB. It is only checked when the allocator is
        // counted.
        if (MemoryMeter::available())
            QVERIFY2(peak < 4 * size + 64 * 1024,
                 qPrintable(QStringLiteral("%1 bytes at the peak for an answer of %2 bytes").arg(peak).arg(size)));
        // The connection and the command stay usable.
        server.setConfig({{"rawAnswer", QJsonValue::Null}});
        QCOMPARE(p->GetVersao(), QStringLiteral("1.14"));
    }

    // Every answer is read by the same strict rules, whichever part of the client reads it.
    void everyReaderIsStrict_data()
    {
        // Each reader reads a body from the RawServer. expected is the ending of what it returns
        // or of its error text, since the error prefixes differ by reader.
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");   // what is read, or the error's text

        const Reader call([](TCM *cm) { return cm->SMClient()->GetVersao(); });
        const Reader datasets([](TCM *cm) {
            return cm->SMClient()->RecebeOlerite(DevServer::demoCpf(), "1900-01-01")->dataset(0).value(0, 0).toString();
        });
        const Reader fileForm([](TCM *cm) { return cm->SMClient()->RecebeURLs().at(2).toString(); });
        const Reader cachedArray([](TCM *cm) {
            // The cached readers build their handle directly on the path /0/1/0; RawServer answers
            // any path.
            return TDSRestCachedJSONArray(cm->DSRestConnection1, "/0/1/0").GetValue().at(2).toString();
        });
        const Reader cachedDatasets([](TCM *cm) {
            return TDSRestCachedTFDJSONDataSets(cm->DSRestConnection1, "/0/1/0").GetValue()->dataset(0).value(0, 0).toString();
        });
        const Reader connectionTest([](TCM *cm) {
            cm->DSRestConnection1->TestConnection();
            return QStringLiteral("connected");
        });

        // The placeholders are replaced as bytes, not with QString::arg, so raw and invalid UTF-8
        // reaches the body unchanged.
        const QByteArray list = "{\"datasets\":[{\"fields\":[{\"name\":\"A\",\"type\":\"%1\"}],\"rows\":[[%2]]}]}";
        const auto dataset = [&list](const char *type, const QByteArray &value) {
            return QByteArray(list).replace("%1", type).replace("%2", value);
        };
        // The escaped surrogate pair must decode to one character, whose UTF-8 bytes are F0 9F 98
        // 80.
        QTest::newRow("call") << call << 200 << QByteArray("{\"result\":[\"\\ud83d\\ude00\"]}") << QString::fromUtf8("\xF0\x9F\x98\x80");
        // C0 B1 is an overlong two-byte form and must be refused at its offset.
        QTest::newRow("call: overlong UTF-8") << call << 200 << QByteArray("{\"result\":[\"1.\xC0\xB1\"]}")
                                              << "not JSON (invalid UTF-8 (overlong form) at offset 14)";
        QTest::newRow("dataset list") << datasets << 200 << "{\"result\":[" + dataset("string", "\"\xC3\xA9\"") + "]}" << "é";
        // ED A0 80 is the UTF-8 form of a UTF-16 surrogate, which is not valid UTF-8.
        QTest::newRow("dataset list: UTF-8 surrogate") << datasets << 200 << "{\"result\":[" + dataset("string", "\"\xED\xA0\x80\"") + "]}"
                                                       << "not JSON (invalid UTF-8 (surrogate) at offset 75)";
        QTest::newRow("file form") << fileForm << 200 << QByteArray("{\"result\":[[\"[1]\",1,\"\\\"a.bin\\\"\"]]}") << "\"a.bin\"";
        // F4 90 80 80 encodes a value above U+10FFFF.
        QTest::newRow("file form: beyond U+10FFFF") << fileForm << 200 << QByteArray("{\"result\":[[\"[1]\",1,\"\\\"a\xF4\x90\x80\x80\\\"\"]]}")
                                                    << "not JSON (invalid UTF-8 (beyond U+10FFFF) at offset 24)";
        QTest::newRow("cached array") << cachedArray << 200 << QByteArray("[\"[1]\",1,\"\\\"a.bin\\\"\"]") << "\"a.bin\"";
        // Errors from the cached readers start with "The cached value" and the item path.
        QTest::newRow("cached array: duplicate member") << cachedArray << 200 << QByteArray("[{\"a\":1,\"a\":2},1,\"x\"]")
                                                        << "The cached value /0/1/0 is not JSON (duplicate member \"a\" at offset 8)";
        QTest::newRow("cached array: lone surrogate") << cachedArray << 200 << QByteArray("[\"[1]\",1,\"\\udfff\"]")
                                                      << "The cached value /0/1/0 is not JSON (unpaired surrogate in \\u escape at offset 10)";
        QTest::newRow("cached dataset list") << cachedDatasets << 200 << dataset("string", "\"x\"") << "x";
        // Errors from a cached dataset list start with "Invalid dataset list:".
        QTest::newRow("cached dataset list: 1e400") << cachedDatasets << 200 << dataset("float", "1e400")
                                                    << "Invalid dataset list: Value of dataset 0, row 0, field 'A' is out of range";
        QTest::newRow("cached dataset list: garbage after it") << cachedDatasets << 200 << dataset("string", "\"x\"") + "]"
                                                               << "Invalid dataset list: not JSON (garbage at the end of the document at offset 71)";
        QTest::newRow("connection test") << connectionTest << 200 << QByteArray("{\"result\":[\"Linux\"]}") << "connected";
        QTest::newRow("connection test: duplicate result") << connectionTest << 200 << QByteArray("{\"result\":[\"Linux\"],\"result\":[\"\"]}")
                                                           << "not JSON (duplicate member \"result\" at offset 20)";
        // E2 82 starts a three-byte sequence that the closing quote cuts short.
        QTest::newRow("connection test: truncated UTF-8") << connectionTest << 200 << QByteArray("{\"result\":[\"Lin\xE2\x82\"]}")
                                                          << "not JSON (invalid UTF-8 (truncated sequence) at offset 15)";
        QTest::newRow("error text") << call << 500 << QByteArray("{\"error\":\"Falha \\u00e9\"}") << "Internal Server Error:\nFalha é";
        // An error body that is not strict JSON is shown as it came.
        QTest::newRow("error text: duplicate member") << call << 500 << QByteArray("{\"error\":\"a\",\"error\":\"b\"}")
                                                      << "Internal Server Error:\n{\"error\":\"a\",\"error\":\"b\"}";
    }

    void everyReaderIsStrict()
    {
        QFETCH(Reader, reader);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // Each row gets its own RawServer. Only the connection's port changes, so every reader
        // goes through the global CM's connection.
        RawServer raw;
        raw.answer(status, body);
        CM->DSRestConnection1->setPort(raw.port());
        QString got;
        try {
            got = reader(CM);
        } catch (const zel::Error &e) {
            got = e.message();
        }
        QVERIFY2(got.endsWith(expected), qPrintable(got));
    }

    // The answer's buffer grows with what arrives, whatever length the server announces.
    void announcedLengthIsNotReserved()
    {
        if (!MemoryMeter::available())
            QSKIP("the allocator is not counted in this build");
        RawServer raw;
        // 1 << 30 is 1073741824 bytes announced for a body of 19. A peak under 1 MiB shows the
        // buffer is not sized from the header.
        raw.answer(200, "{\"result\":[\"1.14\"]}", qint64(1) << 30);
        CM->DSRestConnection1->setPort(raw.port());
        QString msg;
        const qint64 peak = MemoryMeter::peakGrowth([&] { msg = errorOf([] { CM->SMClient()->GetVersao(); }); });
        QVERIFY2(msg.contains(QLatin1String("connection closed by the server")), qPrintable(msg));
        QVERIFY2(peak < 1024 * 1024, qPrintable(QStringLiteral("%1 bytes at the peak").arg(peak)));
    }

    void truncatedBody()
    {
        // The server cuts the RecebeCorren body short, and the partial body must be refused as not
        // JSON.
        server.setConfig({{"truncateBody", "RecebeCorren"}});
        const QString msg = errorOf([] { CM->SMClient()->RecebeCorren(DevServer::demoCpf(), "0"); });
        QVERIFY2(msg.contains(QLatin1String("not JSON")), qPrintable(msg));
    }
};

// QTEST_GUILESS_MAIN builds only a QCoreApplication, since these tests open no windows.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
