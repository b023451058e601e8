#pragma once
// Test fixture: a tsm-devserver process on 127.0.0.1 with its own data file, and the
// calls of its runtime control interface (docs/protocol.md, "Control interface").
//
// Typical use: one DevServer per test executable, started in initTestCase(), reset()
// in init(); connections point at host()/port().
//
// The server process ends with the thread that started it (and so with the test
// process, also when that is killed); start it from a thread that outlives it.
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TDSRestConnection;

class DevServer {
public:
    // switches: extra command-line switches (such as "--version", "2.0").
    explicit DevServer(const QStringList &switches = QStringList());
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // Starts the server on a free port. dataFile empty: a new file in a temporary
    // folder (seeded from demo.sql). Returns false, with errorString(), on failure.
    bool start(const QString &dataFile = QString());
    // Ends the process (SIGTERM, then SIGKILL after 5 s) / at once (SIGKILL). stop()
    // aborts the test when the server had crashed or ends with a failure status.
    void stop();
    void kill();
    // Starts again on the same data file and the same port.
    bool restart();
    bool isRunning() const;
    qint64 processId() const;   // 0 when not started

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString dataFile() const { return m_dataFile; }
    QString errorString() const { return m_error; }
    QStringList switches() const { return m_switches; }
    void setSwitches(const QStringList &switches) { m_switches = switches; }

    // Serves HTTPS with this certificate and key from the next start on; configure()
    // then has connections trust caFile. Empty names: plain HTTP.
    void setTls(const QString &certFile, const QString &keyFile, const QString &caFile);
    bool tls() const { return !m_tlsCert.isEmpty(); }

    // Points a connection at this server: host, port, TLS and the CA it trusts.
    void configure(TDSRestConnection *connection) const;

    // ---- runtime control; each raises zel::Error when the server refuses or is down
    // Sets or clears fault switches ({"delayMs": 6000}, {"failMethod": null}, ...);
    // returns the whole configuration.
    QJsonObject setConfig(const QJsonObject &changes);
    QJsonObject config();
    // Restores the command-line switches and clears the call and request logs.
    void reset();
    // TSM method names called so far, in order.
    QStringList calls();
    void clearCalls();
    // Requests received so far: {method, target, pragma, accept, connection, body, ...}.
    QJsonArray requests();
    QJsonObject lastRequest();
    void clearRequests();
    // One statement on the server's data with named parameters (":name");
    // returns {"columns": [...], "rows": [[...]], "changes": n}.
    QJsonObject sql(const QString &statement, const QJsonObject &params = QJsonObject());
    // Several statements separated by semicolons.
    void sqlBatch(const QString &statements);

    static QString demoCpf() { return QStringLiteral("52998224725"); }
    static QString demoEmail() { return QStringLiteral("maria.silva@tivoran.com.br"); }
    static QString executablePath();

private:
    bool launch(int port);
    QByteArray control(const char *method, const QString &path, const QByteArray &body = QByteArray());

    QStringList m_switches;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_dataFile;
    QString m_error;
    int m_port = 0;
    QString m_tlsCert, m_tlsKey, m_tlsCa;
};
