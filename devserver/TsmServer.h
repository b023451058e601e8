#pragma once
// HTTP side of the reference server: the DataSnap REST routes, sessions, the session
// cache, the fault switches and the runtime control interface under /devserver/.
#include "devserver/TsmMethods.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The fault switches (command line and POST /devserver/config).
struct Faults {
    int delayMs = 0;
    QString delayMethod;          // empty: every method
    QString failMethod;
    int failStatus = 500;
    int failAfter = 0;            // calls of failMethod answered normally before the failures
    QString twoDatasets;
    QString duplicateRows;
    bool emptyPlatformName = false;
    QString version = QStringLiteral("1.14");
    QString truncateBody;
    int syntheticPayslips = 0;
    QString stallBody;            // send half the answer, then stall stallMs before the rest
    int stallMs = 30000;
    // Runtime only: a fixed answer for one method.
    QString rawMethod;
    int rawStatus = 200;
    QByteArray rawBody;
    QString rawContentType = QStringLiteral("application/json");

    QJsonObject toJson() const;
    // Applies the members present in o; a null member restores its default.
    // Raises zel::Error for an unknown member or a value of the wrong type.
    void apply(const QJsonObject &o);
};

class TsmServer {
public:
    // With a certificate and key (PEM files) the server speaks HTTPS only.
    TsmServer(zel::Database &db, const Faults &faults, const QString &tlsCertFile = QString(),
              const QString &tlsKeyFile = QString());
    ~TsmServer();

    // False when the certificate or key could not be loaded.
    bool isValid() const;

    // Binds to 127.0.0.1 (port 0 = any free port) exclusively: a port another socket
    // listens on is refused. Returns the port, or -1 with bindError().
    int bind(int port);
    QString bindError() const { return m_bindError; }
    void listen();   // blocks until stop()
    void stop();

private:
    struct Session {
        int nextCommand = 0;
        std::map<int, QByteArray> cache;   // command index -> JSON text of the value
    };

    void routes();
    void handleRest(const httplib::Request &req, httplib::Response &res);
    void handleCache(const httplib::Request &req, httplib::Response &res);
    void record(const httplib::Request &req);
    QString session(const httplib::Request &req, httplib::Response &res);
    void sleepFor(int ms);
    static bool matches(const QString &pattern, const QString &cls, const QString &method);

    zel::Database &m_db;
    std::unique_ptr<httplib::Server> m_http;
    int m_port = 0;
    QString m_bindError;

    std::mutex m_mutex;   // faults, sessions, logs
    Faults m_defaults;
    Faults m_faults;
    QStringList m_calls;
    QList<QJsonObject> m_requests;
    std::map<QString, Session> m_sessions;
    int m_failMethodCalls = 0;   // calls of failMethod since the switches last changed

    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stopping = false;
};
