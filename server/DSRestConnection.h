#pragma once
// The REST connection to the application server (DataSnap REST over HTTP, or over
// HTTPS when TLS is on) and the server-method commands that travel over it.
//
// Thread contract: one request at a time. The connection holds one mutex for the
// whole of each request (command execution, cache fetch) and for the whole of each
// connection test, so callers on the user-interface thread and on background tasks
// never overlap on the network connection; a caller that finds a request in flight
// waits for it. TryTestConnection() is the non-waiting form for the connection watch:
// it skips the test when a request is in flight, and a NoWait scope makes every
// request of its thread do the same. The settings accessors may be called
// from any thread. Commands and their parameters are not locked: two calls of the
// same command must not run at once (the proxy's callers see to that).
#include "routines/ZelError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HttpClient;

// Parameter directions and value types of the metadata tables.
namespace TDSRestParamDirection {
constexpr int Input = 1;
constexpr int Output = 2;
constexpr int InOut = 3;
constexpr int ReturnValue = 4;
} // namespace TDSRestParamDirection

namespace TDBXDataTypes {
constexpr int BooleanType = 4;
constexpr int Int32Type = 6;
constexpr int WideStringType = 26;
constexpr int JsonValueType = 37;
} // namespace TDBXDataTypes

struct TDSRestParameterMetaData {
    const char *Name;
    int Direction;
    int DBXType;
    const char *TypeName;
};

// One value slot of a command parameter.
class TDSRestValue {
public:
    bool IsNull() const { return m_null; }
    void SetNull();
    void SetString(const QString &value);
    void SetInt32(qint32 value);
    void SetBoolean(bool value);
    void SetJSONValue(const QJsonValue &value);   // a JSON null counts as null
    // A JSON value kept as its text, a part of an answer's body (shared, not copied);
    // it is parsed only when asked for as a JSON value. Large dataset lists travel so.
    void SetJSONText(const QByteArray &body, qsizetype offset, qsizetype length);
    bool HasJSONText() const { return m_textLength > 0; }
    QByteArrayView JSONText() const { return QByteArrayView(m_text).sliced(m_textOffset, m_textLength); }
    QString GetString() const;    // raises when null or not text
    bool GetBoolean() const;      // raises when null or not Boolean
    qint32 GetInt32() const;
    QJsonValue GetJSONValue() const;
    // Text form of an input for the request path.
    QString pathText() const;

private:
    void clearText();
    bool m_null = true;
    QJsonValue m_json;
    QByteArray m_text;
    qsizetype m_textOffset = 0;
    qsizetype m_textLength = 0;
};

struct TDSRestParameter {
    QString Name;
    int Direction = TDSRestParamDirection::Input;
    int DBXType = 0;
    QString TypeName;
    int Ordinal = 0;
    TDSRestValue Value;
};

class TDSRestConnection;

// A server-method command: request type, method text ("TSM.Method"), parameters
// prepared from a metadata table, and a free-on-execute list of objects it releases at
// its next execution and when destroyed.
class TDSRestCommand {
public:
    explicit TDSRestCommand(TDSRestConnection *connection);
    ~TDSRestCommand();
    TDSRestCommand(const TDSRestCommand &) = delete;
    TDSRestCommand &operator=(const TDSRestCommand &) = delete;

    QString RequestType = QStringLiteral("GET");
    QString Text;

    void Prepare(const TDSRestParameterMetaData *metaData, int count);
    QVector<TDSRestParameter> &Parameters() { return m_params; }
    const QVector<TDSRestParameter> &Parameters() const { return m_params; }
    TDSRestParameter &Parameter(int ordinal);

    // Releases the free-on-execute list, sends the request, stores the answer's
    // return value. Raises zel::Error on any failure; the parameters keep their
    // previous output values then (nothing is half-read).
    void Execute(const QString &ARequestFilter = QString());
    // The same in cached mode: the return value is the item path in the server's
    // session cache.
    void ExecuteCache(const QString &ARequestFilter = QString());

    // Adds an object to the free-on-execute list; returns the raw pointer.
    template <class T>
    T *FreeOnExecute(std::unique_ptr<T> object)
    {
        T *raw = object.get();
        m_freeOnExecute.emplace_back(object.release(), [](void *p) { delete static_cast<T *>(p); });
        return raw;
    }
    int freeOnExecuteCount() const { return int(m_freeOnExecute.size()); }

    // The request target this command sends ("/datasnap/rest/TSM/Method/arg/?filter").
    QString requestTarget(const QString &ARequestFilter) const;

private:
    void run(const QString &ARequestFilter, bool cached);

    TDSRestConnection *m_connection;
    QVector<TDSRestParameter> m_params;
    std::vector<std::shared_ptr<void>> m_freeOnExecute;
};

// A request found another in flight and was not to wait for it (see NoWait).
class ConnectionBusy : public zel::Error {
public:
    ConnectionBusy() : zel::Error(QStringLiteral("The connection to the server is busy")) {}
};

// An HTTP answer as the connection hands it on.
struct TDSRestReply {
    int status = 0;
    QByteArray body;
};

class TDSRestConnection {
public:
    TDSRestConnection();
    ~TDSRestConnection();
    TDSRestConnection(const TDSRestConnection &) = delete;
    TDSRestConnection &operator=(const TDSRestConnection &) = delete;

    // Settings. Changing host, port, TLS or the CA file takes effect at the next request.
    QString Protocol() const { return tls() ? QStringLiteral("https") : QStringLiteral("http"); }
    QString host() const;
    void setHost(const QString &host);
    int port() const;
    void setPort(int port);
    // TLS on: every request goes over HTTPS to the same host and port; the server's
    // certificate must chain to a trusted CA and name the host, or the request fails
    // as a transport error. Default: the build option ZEL_SERVER_TLS.
    bool tls() const;
    void setTls(bool on);
    // A PEM file of the CA certificates trusted instead of the system's store; empty:
    // the system's store. Default: the build option ZEL_SERVER_CA.
    QString caCertPath() const;
    void setCaCertPath(const QString &path);
    QString UrlPath() const { return QString(); }
    QString Context() const { return QStringLiteral("datasnap/"); }
    QString RESTContext() const { return QStringLiteral("rest/"); }
    QString CacheContext() const { return QStringLiteral("cache/"); }
    int connectTimeout() const { return m_connectTimeout.load(); }   // milliseconds
    void setConnectTimeout(int ms) { m_connectTimeout.store(ms); }
    int readTimeout() const { return m_readTimeout.load(); }         // milliseconds
    void setReadTimeout(int ms) { m_readTimeout.store(ms); }
    bool LoginPrompt() const { return false; }
    QString UserName() const { return QString(); }
    QString Password() const { return QString(); }
    QString ProxyHost() const { return QString(); }
    int ProxyPort() const { return 8087; }
    bool PreserveSessionID() const { return true; }
    QString sessionId() const;
    void setSessionId(const QString &id);

    // Number of HTTP requests sent so far (none at creation).
    quint64 requestCount() const { return m_requestCount.load(); }
    // Whether a network connection is open now (for tests; call while no request runs).
    bool isSocketOpen() const;

    std::unique_ptr<TDSRestCommand> CreateCommand();

    // Calls DSAdmin.GetPlatformName; raises zel::Error on a transport or HTTP error or
    // when the answer is not a non-empty text. Closes the network connection
    // afterwards, also on failure. Waits for a request in flight.
    void TestConnection();
    // As TestConnection, but returns false at once, doing nothing, when a request is
    // in flight; returns true when the test ran and succeeded; raises as TestConnection.
    bool TryTestConnection();

    // Within a NoWait scope, a request or test made on this thread that finds another
    // one in flight raises ConnectionBusy at once instead of waiting for it.
    class NoWait {
    public:
        NoWait();
        ~NoWait();
        NoWait(const NoWait &) = delete;
        NoWait &operator=(const NoWait &) = delete;

    private:
        bool m_previous;
    };

    // Closes the network connection (the next request opens it again).
    void close();
    // Closes the connection for good, at program end: a request in flight fails as soon
    // as its socket is shut (one still connecting, within its connect time-out), and
    // every later request or test fails without being sent. Does not wait.
    void shutdown();

    // One request under the connection's lock: method "GET"/"POST"/"DELETE", the
    // target (path and query, already encoded), the body for POST. cachedMode asks
    // for the session cache ("Accept: application/rest"). Raises zel::Error for
    // transport errors and HTTP error statuses (message: status text, ":", a line
    // break, the server's "error" text); keeps or clears the session id.
    TDSRestReply request(const QString &method, const QString &target,
                         const QByteArray &body = QByteArray(), bool cachedMode = false);

private:
    friend class TDSRestCommand;
    TDSRestReply requestLocked(const QString &method, const QString &target,
                               const QByteArray &body, bool cachedMode);
    void testLocked();
    void closeLocked();
    HttpClient &client();
    std::unique_lock<std::mutex> lockRequest();   // waits, or raises within NoWait

    mutable std::mutex m_settingsMutex;   // host, port, TLS, CA file, session id
    std::mutex m_requestMutex;            // one request or test at a time
    QString m_host;
    int m_port = 8087;
    bool m_tls = ZEL_SERVER_TLS;
    QString m_caCertPath = QStringLiteral(ZEL_SERVER_CA);
    QString m_sessionId;
    std::atomic<int> m_connectTimeout{5000};
    std::atomic<int> m_readTimeout{5000};
    std::atomic<quint64> m_requestCount{0};
    std::unique_ptr<HttpClient> m_client;   // replaced under m_clientMutex
    std::mutex m_clientMutex;
    std::atomic<bool> m_shutdown{false};
    QString m_clientHost;
    int m_clientPort = 0;
    bool m_clientTls = false;
    QString m_clientCaCertPath;
};

// Reads a server answer body: a JSON object with "result" as an array, by the strict
// reading of server/JsonScan.h. Raises zel::Error naming what is wrong.
QJsonArray parseResultArray(const QByteArray &body);
// The same checks without building the values: where each element of "result" lies
// in the body (offset, length).
QVector<QPair<qsizetype, qsizetype>> resultSpans(const QByteArray &body);
// One element of "result" as a JSON value.
QJsonValue jsonOfSpan(const QByteArray &body, const QPair<qsizetype, qsizetype> &span);

// A result kept in the server's session cache, named by its item path.
class TDSRestCachedItem {
public:
    TDSRestCachedItem(TDSRestConnection *connection, const QString &itemPath)
        : m_connection(connection), m_itemPath(itemPath) {}
    virtual ~TDSRestCachedItem() = default;
    QString ItemPath() const { return m_itemPath; }
    // The cache URL target: "/datasnap/cache" followed by the item path.
    QString cacheTarget() const;
    // Fetches the value from the server's cache (raises on failure).
    QJsonValue GetJSONValue();
    // Drops the value from the server's cache.
    void DeleteItem();

protected:
    // The cached value's text, fetched from the server.
    QByteArray fetch();
    QJsonValue parseValue(const QByteArray &body) const;

    TDSRestConnection *m_connection;
    QString m_itemPath;
};

class TFDJSONDataSets;

class TDSRestCachedTFDJSONDataSets : public TDSRestCachedItem {
public:
    using TDSRestCachedItem::TDSRestCachedItem;
    ~TDSRestCachedTFDJSONDataSets() override;
    // Fetches and decodes the dataset list; the item owns it (until the next GetValue
    // or the item's end). nullptr when the cached value is null.
    TFDJSONDataSets *GetValue();

private:
    std::unique_ptr<TFDJSONDataSets> m_value;
};

class TDSRestCachedJSONArray : public TDSRestCachedItem {
public:
    using TDSRestCachedItem::TDSRestCachedItem;
    // Fetches the JSON array; raises when the cached value is not an array.
    QJsonArray GetValue();
};

// The reference-counted interfaces of the cached items.
using IDSRestCachedTFDJSONDataSets = std::shared_ptr<TDSRestCachedTFDJSONDataSets>;
using IDSRestCachedJSONArray = std::shared_ptr<TDSRestCachedJSONArray>;
