#include "server/DSRestConnection.h"
#include "server/DataSets.h"
#include "server/HttpClient.h"
#include "server/JsonScan.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using zel::Error;

namespace {

// Used only when the reply carries no reason phrase of its own; e.g. status 418 becomes "HTTP
// 418".
QString statusText(int status)
{
    switch (status) {
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 408: return QStringLiteral("Request Timeout");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return QStringLiteral("HTTP %1").arg(status);
    }
}

// The server's "error" text of an error answer, or the body itself.
QString errorTextOf(const QByteArray &body)
{
    QJsonValue doc;
    try {
        // A body that is not JSON at all is reported as its trimmed text.
        doc = zel::parseJson(body);
    } catch (const zel::JsonSyntaxError &) {
        return QString::fromUtf8(body).trimmed();
    }
    if (doc.isObject()) {
        const QJsonValue e = doc.toObject().value(QStringLiteral("error"));
        if (e.isString())
            return e.toString();
        // A non-text "error" value is put in a one-element array so QJsonDocument can serialise
        // even a scalar, and the brackets are then cut; e.g. 42 gives "[42]", then "42".
        if (!e.isUndefined())
            return QString::fromUtf8(QJsonDocument(QJsonArray{e}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
    return QString::fromUtf8(body).trimmed();
}

// The "dssession" value of a Pragma header ("dssession=ID,dssessionexpires=MS").
QString sessionFromPragma(const std::string &pragma)
{
    const QString text = QString::fromStdString(pragma);
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString p = part.trimmed();
        // The match ignores case, and the 10 characters cut are those of "dssession=". For
        // "dssession=ab12, dssessionexpires=1200000" the result is "ab12". No such part gives an
        // empty text, which the caller ignores.
        if (p.startsWith(QLatin1String("dssession="), Qt::CaseInsensitive))
            return p.mid(10).trimmed();
    }
    return QString();
}

// Everything but unreserved characters is percent-encoded, so a '/' inside a parameter cannot
// split the path into extra segments.
QByteArray encodeSegment(const QString &text) { return QUrl::toPercentEncoding(text); }

} // namespace

// ---------------------------------------------------------------- TDSRestValue

void TDSRestValue::SetNull()
{
    clearText();
    m_null = true;
    m_json = QJsonValue(QJsonValue::Null);
}

void TDSRestValue::SetString(const QString &value)
{
    clearText();
    m_null = false;
    m_json = QJsonValue(value);
}

void TDSRestValue::SetInt32(qint32 value)
{
    clearText();
    m_null = false;
    m_json = QJsonValue(value);
}

void TDSRestValue::SetBoolean(bool value)
{
    clearText();
    m_null = false;
    m_json = QJsonValue(value);
}

void TDSRestValue::SetJSONValue(const QJsonValue &value)
{
    clearText();
    // Both null and undefined are stored as JSON null with the null flag set, so an absent value
    // reads like an explicit null.
    m_null = value.isNull() || value.isUndefined();
    m_json = m_null ? QJsonValue(QJsonValue::Null) : value;
}

// Forgets any body slice left by SetJSONText. Each setter calls this first, because GetJSONValue
// prefers the slice whenever HasJSONText() holds and would otherwise return the old value.
void TDSRestValue::clearText()
{
    m_text.clear();
    m_textOffset = 0;
    m_textLength = 0;
}

void TDSRestValue::SetJSONText(const QByteArray &body, qsizetype offset, qsizetype length)
{
    // m_json is reset so that no value from an earlier setter survives next to the slice.
    m_json = QJsonValue(QJsonValue::Null);
    // Only the trimmed slice is compared with "null". A non-null slice is kept as the body with
    // its offset and length, not parsed here.
    const QByteArrayView text = QByteArrayView(body).sliced(offset, length).trimmed();
    m_null = text == "null";
    if (m_null) {
        clearText();
        return;
    }
    m_text = body;
    m_textOffset = offset;
    m_textLength = length;
}

QJsonValue TDSRestValue::GetJSONValue() const
{
    if (!HasJSONText())
        return m_json;
    // A slice is parsed again on every call, so repeated reads of a large dataset list cost a
    // parse each time.
    return zel::parseJson(JSONText());
}

QString TDSRestValue::GetString() const
{
    const QJsonValue v = GetJSONValue();
    // The null flag is tested as well, so a null value raises rather than giving an empty text.
    if (m_null || !v.isString())
        throw Error(QStringLiteral("The value is not a text"));
    return v.toString();
}

bool TDSRestValue::GetBoolean() const
{
    const QJsonValue v = GetJSONValue();
    if (m_null || !v.isBool())
        throw Error(QStringLiteral("The value is not a Boolean"));
    return v.toBool();
}

qint32 TDSRestValue::GetInt32() const
{
    const QJsonValue v = GetJSONValue();
    if (m_null || !v.isDouble())
        throw Error(QStringLiteral("The value is not an integer"));
    return v.toInt();
}

QString TDSRestValue::pathText() const
{
    if (m_null)
        return QString();
    if (m_json.isString())
        return m_json.toString();
    if (m_json.isBool())
        return m_json.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers are written as whole numbers, e.g. 1234, because the only numeric inputs are qint32.
    if (m_json.isDouble())
        return QString::number(m_json.toInteger());
    // Null and any other type give an empty text, which makes an empty path segment ("//") in
    // requestTarget.
    return QString();
}

// ---------------------------------------------------------------- TDSRestCommand

TDSRestCommand::TDSRestCommand(TDSRestConnection *connection) : m_connection(connection) {}

TDSRestCommand::~TDSRestCommand() = default;

void TDSRestCommand::Prepare(const TDSRestParameterMetaData *metaData, int count)
{
    // Replaces every parameter, so values bound before Prepare are lost. Ordinals follow the order
    // of the metadata table.
    m_params.clear();
    for (int i = 0; i < count; ++i) {
        TDSRestParameter p;
        p.Name = QString::fromLatin1(metaData[i].Name);
        p.Direction = metaData[i].Direction;
        p.DBXType = metaData[i].DBXType;
        p.TypeName = QString::fromLatin1(metaData[i].TypeName);
        p.Ordinal = i;
        m_params.append(p);
    }
}

TDSRestParameter &TDSRestCommand::Parameter(int ordinal)
{
    if (ordinal < 0 || ordinal >= m_params.size())
        throw Error(QStringLiteral("%1: parameter %2 does not exist").arg(Text).arg(ordinal));
    return m_params[ordinal];
}

QString TDSRestCommand::requestTarget(const QString &ARequestFilter) const
{
    // Text is split at its first dot into class and method. Without a dot the whole text is the
    // class and the method segment is empty. E.g. "TSM.RecebeCPF" with inputs "123" and "a@b"
    // gives "/" + UrlPath + Context + RESTContext + "TSM/RecebeCPF/123/a%40b/".
    const int dot = Text.indexOf(QLatin1Char('.'));
    const QString cls = dot < 0 ? Text : Text.left(dot);
    const QString method = dot < 0 ? QString() : Text.mid(dot + 1);
    QByteArray target = "/";
    target += m_connection->UrlPath().toUtf8();
    target += m_connection->Context().toUtf8();
    target += m_connection->RESTContext().toUtf8();
    target += encodeSegment(cls) + '/' + encodeSegment(method) + '/';
    for (const TDSRestParameter &p : m_params) {
        const bool input = p.Direction == TDSRestParamDirection::Input
                           || p.Direction == TDSRestParamDirection::InOut;
        // JSON-typed inputs are left out here because run() sends them in the body. Outputs and
        // the return value never appear in the path.
        if (!input || p.DBXType == TDBXDataTypes::JsonValueType)
            continue;
        target += encodeSegment(p.Value.pathText()) + '/';
    }
    if (!ARequestFilter.isEmpty())
        target += '?' + QUrl::toPercentEncoding(ARequestFilter, "=&,;:/!$'()*+@");
    return QString::fromLatin1(target);
}

void TDSRestCommand::Execute(const QString &ARequestFilter) { run(ARequestFilter, false); }

void TDSRestCommand::ExecuteCache(const QString &ARequestFilter) { run(ARequestFilter, true); }

void TDSRestCommand::run(const QString &ARequestFilter, bool cached)
{
    // The objects of the previous execution go first.
    m_freeOnExecute.clear();

    // JSON inputs travel in the body: one value as itself, several in "_parameters".
    QJsonArray bodyValues;
    // Only JSON-typed inputs are collected, in ordinal order; a null input becomes JSON null
    // rather than being skipped, so positions are kept.
    for (const TDSRestParameter &p : m_params)
        if ((p.Direction == TDSRestParamDirection::Input || p.Direction == TDSRestParamDirection::InOut)
            && p.DBXType == TDBXDataTypes::JsonValueType)
            bodyValues.append(p.Value.IsNull() ? QJsonValue(QJsonValue::Null) : p.Value.GetJSONValue());
    QByteArray body;
    if (RequestType.compare(QLatin1String("GET"), Qt::CaseInsensitive) != 0) {
        if (bodyValues.size() == 1) {
            // Wrapping the value in an array lets QJsonDocument serialise a scalar or null; e.g.
            // [null] gives "null" once the brackets are cut.
            body = QJsonDocument(bodyValues).toJson(QJsonDocument::Compact);
            body = body.mid(1, body.size() - 2);   // the single value without the brackets
        } else if (bodyValues.size() > 1) {
            body = QJsonDocument(QJsonObject{{QStringLiteral("_parameters"), bodyValues}})
                       .toJson(QJsonDocument::Compact);
        }
    }

    // The connection lock is taken inside request(), so the target and body are built without it.
    // The cached flag changes only the Accept header.
    const TDSRestReply reply = m_connection->request(RequestType.toUpper(), requestTarget(ARequestFilter),
                                                     body, cached);
    // A dataset list is kept as its text and read by the codec in one pass: building
    // a JSON tree of a large answer would cost several times its size.
    const auto isDataSetList = [](const TDSRestParameter &p) {
        return p.DBXType == TDBXDataTypes::JsonValueType && p.TypeName == QLatin1String("TFDJSONDataSets");
    };
    // Text mode is chosen only for a call that is not cached and has a dataset list among its
    // non-input parameters. Cached calls return item paths, so they always go through the parsed
    // branch.
    bool textResult = false;
    for (const TDSRestParameter &p : m_params)
        textResult = textResult || (!cached && p.Direction != TDSRestParamDirection::Input && isDataSetList(p));
    QJsonArray result;
    QVector<QPair<qsizetype, qsizetype>> spans;
    if (textResult) {
        // One (offset, length) pair into reply.body per element of "result". The null placeholders
        // keep result.size() equal to the element count for the check below.
        spans = resultSpans(reply.body);
        for (qsizetype i = 0; i < spans.size(); ++i)
            result.append(QJsonValue(QJsonValue::Null));   // placeholders; values are read below
    } else {
        result = parseResultArray(reply.body);
    }

    QVector<int> outputs;
    // Every non-Input parameter is an output, in ordinal order, and outputs match the result
    // elements by position: result[k] belongs to m_params[outputs[k]].
    for (int i = 0; i < m_params.size(); ++i)
        if (m_params[i].Direction != TDSRestParamDirection::Input)
            outputs.append(i);
    // Such a method stores nothing. Outside text mode its answer has already been parsed above, so
    // a malformed body still raises.
    if (outputs.isEmpty())
        return;
    // E.g. a method with two outputs answered with {"result":["x"]} raises "...holds 1 result
    // values where 2 were expected".
    if (result.size() != outputs.size())
        throw Error(QStringLiteral("%1: the answer holds %2 result values where %3 were expected")
                        .arg(Text).arg(result.size()).arg(outputs.size()));

    // In text mode only the dataset lists stay as slices. Every other output is parsed from its
    // own span now, so the type checks below can see it.
    if (textResult)
        for (int k = 0; k < outputs.size(); ++k)
            if (!isDataSetList(m_params[outputs[k]]))
                result[k] = jsonOfSpan(reply.body, spans[k]);

    // Check every value before storing any.
    for (int k = 0; k < outputs.size(); ++k) {
        const TDSRestParameter &p = m_params[outputs[k]];
        const QJsonValue v = result[k];
        // In a cached call every output must be a text (the item path), whatever its declared
        // type. Outputs of types other than wide string, Boolean and Int32 pass unchecked.
        const bool returnsText = cached || p.DBXType == TDBXDataTypes::WideStringType;
        bool ok = true;
        QString expected;
        if (returnsText) {
            ok = v.isString();
            expected = QStringLiteral("a text");
        } else if (p.DBXType == TDBXDataTypes::BooleanType) {
            ok = v.isBool();
            expected = QStringLiteral("a Boolean");
        } else if (p.DBXType == TDBXDataTypes::Int32Type) {
            ok = v.isDouble();
            expected = QStringLiteral("an integer");
        }
        if (!ok)
            throw Error(QStringLiteral("%1: the result is not %2").arg(Text, expected));
    }
    // Storing only after every check passed means a rejected answer leaves all outputs as they
    // were. A dataset slice holds the whole body, which stays in memory as long as that value
    // does.
    for (int k = 0; k < outputs.size(); ++k) {
        TDSRestParameter &p = m_params[outputs[k]];
        if (textResult && isDataSetList(p))
            p.Value.SetJSONText(reply.body, spans[k].first, spans[k].second);
        else
            p.Value.SetJSONValue(result[k]);
    }
}

// ---------------------------------------------------------------- parsing

namespace {

// Reads an answer body: a JSON object whose "result" is an array. `element` reads each
// element of "result", the scanner standing on it. Raises zel::Error naming the fault.
template <class Element>
void readResult(const QByteArray &body, Element element)
{
    // The body is scanned token by token without building a tree. Members other than "result" are
    // skipped, and element is called once per element of the "result" array.
    zel::JsonScanner s(body.constData(), body.constData() + body.size());
    bool haveResult = false;
    bool resultIsArray = false;
    try {
        // A non-object body is first scanned whole. Malformed text therefore raises a syntax
        // error, reported as "not JSON", and only valid JSON of another type gives "not a JSON
        // object".
        if (s.peek() != '{') {
            s.skipValue();
            s.expectEnd();
            throw Error(QStringLiteral("The server's answer is not a JSON object"));
        }
        s.expect('{');
        if (!s.consume('}')) {
            zel::JsonMemberNames names;
            do {
                if (s.readKey(names) != "result") {
                    s.skipValue();
                    continue;
                }
                haveResult = true;
                resultIsArray = s.peek() == '[';
                if (!resultIsArray) {
                    s.skipValue();
                    continue;
                }
                s.expect('[');
                if (!s.consume(']')) {
                    do
                        element(s);
                    while (s.next(']'));
                }
            } while (s.next('}'));
        }
        s.expectEnd();
    } catch (const zel::JsonSyntaxError &e) {
        throw Error(QStringLiteral("The server's answer is not JSON (%1)").arg(e.message()));
    }
    // These checks run after the whole scan, so a syntax error anywhere in the body wins over a
    // missing or non-array "result".
    if (!haveResult)
        throw Error(QStringLiteral("The server's answer has no \"result\""));
    if (!resultIsArray)
        throw Error(QStringLiteral("The server's answer has a \"result\" that is not an array"));
}

} // namespace

QVector<QPair<qsizetype, qsizetype>> resultSpans(const QByteArray &body)
{
    QVector<QPair<qsizetype, qsizetype>> spans;
    readResult(body, [&spans](zel::JsonScanner &s) {
        // offset() is read after peek(), and the span ends where skipValue() stops, giving the
        // element's begin and length within body.
        s.peek();
        const qsizetype begin = s.offset();
        s.skipValue();
        spans.append({begin, s.offset() - begin});
    });
    return spans;
}

QJsonValue jsonOfSpan(const QByteArray &body, const QPair<qsizetype, qsizetype> &span)
{
    // The span must lie within body; spans made by resultSpans from this same body always do.
    return zel::parseJson(QByteArrayView(body).sliced(span.first, span.second));
}

QJsonArray parseResultArray(const QByteArray &body)
{
    QJsonArray result;
    // readValue builds each element as a QJsonValue, so this path builds the full tree that
    // resultSpans avoids.
    readResult(body, [&result](zel::JsonScanner &s) { result.append(s.readValue()); });
    return result;
}

// ---------------------------------------------------------------- TDSRestConnection

TDSRestConnection::TDSRestConnection() = default;

TDSRestConnection::~TDSRestConnection()
{
    // Taking the request lock waits for a running request to finish before the client is stopped
    // and freed.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    closeLocked();
    m_client.reset();
}

QString TDSRestConnection::host() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_host;
}

void TDSRestConnection::setHost(const QString &host)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_host = host;
}

int TDSRestConnection::port() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_port;
}

void TDSRestConnection::setPort(int port)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_port = port;
}

QString TDSRestConnection::sessionId() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_sessionId;
}

void TDSRestConnection::setSessionId(const QString &id)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_sessionId = id;
}

bool TDSRestConnection::isSocketOpen() const
{
    // Reading the flag needs no request lock: it only looks at the socket handle.
    return m_client && m_client->isSocketOpen();
}

std::unique_ptr<TDSRestCommand> TDSRestConnection::CreateCommand()
{
    return std::make_unique<TDSRestCommand>(this);
}

bool TDSRestConnection::tls() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_tls;
}

void TDSRestConnection::setTls(bool on)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_tls = on;
}

QString TDSRestConnection::caCertPath() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_caCertPath;
}

void TDSRestConnection::setCaCertPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_caCertPath = path;
}

HttpClient &TDSRestConnection::client()
{
    // Runs from requestLocked, under the request lock. A client is built on first use and rebuilt
    // whenever host, port, TLS flag or CA path differ from those it was built with; e.g. after
    // setPort(8088) the next request gets a new client.
    const QString h = host();
    const int p = port();
    const bool secure = tls();
    const QString ca = caCertPath();
    if (!m_client || h != m_clientHost || p != m_clientPort || secure != m_clientTls || ca != m_clientCaCertPath) {
        // Loads the transport's module on the first request (a shutdown need not wait).
        HttpClientFactory &factory = zel::httpClientFactory();
        // m_clientMutex guards replacing the client against shutdown(), which stops it without
        // taking the request lock.
        std::lock_guard<std::mutex> guard(m_clientMutex);
        if (m_client)
            m_client->stop();
        // httplib would take a missing CA file for an empty one.
        if (secure && !ca.isEmpty() && !QFileInfo(ca).isReadable())
            throw Error(QStringLiteral("Could not read the trusted certificates %1 for %2:%3").arg(ca, h).arg(p));
        // If this or the CA check raises, the stopped old client and its remembered settings stay,
        // so the next request compares again and retries the rebuild.
        m_client = factory.createClient(h, p, secure, ca);
        m_clientHost = h;
        m_clientPort = p;
        m_clientTls = secure;
        m_clientCaCertPath = ca;
    }
    // Timeouts are applied on every request, so a changed timeout takes effect without rebuilding
    // the client.
    m_client->setTimeouts(connectTimeout(), readTimeout());
    return *m_client;
}

namespace {
// The per-thread flag set by a NoWait guard. Each guard restores the previous value on
// destruction, so nested guards unwind correctly.
thread_local bool t_noWait = false;
} // namespace

TDSRestConnection::NoWait::NoWait() : m_previous(t_noWait) { t_noWait = true; }
TDSRestConnection::NoWait::~NoWait() { t_noWait = m_previous; }

// Without NoWait this blocks until the lock is free. Under NoWait it raises ConnectionBusy at once
// when another thread holds the lock.
std::unique_lock<std::mutex> TDSRestConnection::lockRequest()
{
    if (!t_noWait)
        return std::unique_lock<std::mutex>(m_requestMutex);
    std::unique_lock<std::mutex> lock(m_requestMutex, std::try_to_lock);
    if (!lock.owns_lock())
        throw ConnectionBusy();
    return lock;
}

TDSRestReply TDSRestConnection::request(const QString &method, const QString &target,
                                        const QByteArray &body, bool cachedMode)
{
    const std::unique_lock<std::mutex> lock = lockRequest();
    return requestLocked(method, target, body, cachedMode);
}

TDSRestReply TDSRestConnection::requestLocked(const QString &method, const QString &target,
                                              const QByteArray &body, bool cachedMode)
{
    // After shutdown() every new request is refused before any client is built or rebuilt.
    if (m_shutdown.load())
        throw Error(QStringLiteral("The connection to the server has been closed"));
    HttpClient &c = client();
    HttpRequest request;
    request.headers = {
        {"Connection", "Keep-Alive"},
        {"Accept", cachedMode ? "application/rest" : "application/JSON"},
    };
    const QString sid = sessionId();
    if (!sid.isEmpty())
        request.headers.emplace_back("Pragma", ("dssession=" + sid).toStdString());

    request.path = target.toStdString();
    // Counted before the request type is checked, so an unsupported type is counted too.
    ++m_requestCount;
    if (method == QLatin1String("GET"))
        request.method = HttpMethod::Get;
    else if (method == QLatin1String("POST"))
        request.method = HttpMethod::Post;
    else if (method == QLatin1String("PUT"))
        request.method = HttpMethod::Put;
    else if (method == QLatin1String("DELETE"))
        request.method = HttpMethod::Delete;
    else
        throw Error(QStringLiteral("Unsupported request type %1").arg(method));
    // Only POST and PUT carry the body and the JSON content type; for GET and DELETE the body
    // argument is ignored.
    if (request.method == HttpMethod::Post || request.method == HttpMethod::Put) {
        request.body = body;
        request.contentType = "application/json";
    }
    HttpResponse res = c.send(request);
    // With no answer at all, the client is stopped so the next request opens a new connection. The
    // session id is kept in this case.
    if (!res.answered) {
        c.stop();
        throw Error(res.error);
    }

    TDSRestReply reply;
    reply.status = res.status;
    if (request.method == HttpMethod::Get)
        res.body.squeeze();   // the room grown ahead of the data
    reply.body = std::move(res.body);
    // Any status outside 200..299 clears the session id. E.g. 404 with no reason phrase and body
    // {"error":"x"} raises "Not Found:\nx".
    if (res.status < 200 || res.status >= 300) {
        setSessionId(QString());
        const QString reason = res.reason.empty() ? statusText(res.status)
                                                  : QString::fromStdString(res.reason);
        throw Error(reason + QStringLiteral(":\n") + errorTextOf(reply.body));
    }
    if (res.hasPragma) {
        const QString id = sessionFromPragma(res.pragma);
        if (!id.isEmpty())
            setSessionId(id);
    }
    return reply;
}

void TDSRestConnection::testLocked()
{
    // Goes to DSAdmin/GetPlatformName under the same path prefix as every command. Success needs
    // an answer whose last result element is a non-empty text.
    const TDSRestReply reply = requestLocked(QStringLiteral("GET"),
                                             QStringLiteral("/") + UrlPath() + Context() + RESTContext()
                                                 + QStringLiteral("DSAdmin/GetPlatformName/"),
                                             QByteArray(), false);
    const QJsonArray result = parseResultArray(reply.body);
    if (result.isEmpty() || !result.last().isString())
        throw Error(QStringLiteral("DSAdmin.GetPlatformName: the result is not a text"));
    if (result.last().toString().isEmpty())
        throw Error(QStringLiteral("DSAdmin.GetPlatformName: the server answered an empty platform name"));
}

void TDSRestConnection::TestConnection()
{
    const std::unique_lock<std::mutex> lock = lockRequest();
    // The client is stopped whether the test passes or fails, so a test leaves no socket open.
    try {
        testLocked();
    } catch (...) {
        closeLocked();
        throw;
    }
    closeLocked();
}

bool TDSRestConnection::TryTestConnection()
{
    // Unlike TestConnection, this never waits and ignores NoWait. A false result means a request
    // holds the connection, not that the server is down.
    std::unique_lock<std::mutex> lock(m_requestMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    try {
        testLocked();
    } catch (...) {
        closeLocked();
        throw;
    }
    closeLocked();
    return true;
}

void TDSRestConnection::close()
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    closeLocked();
}

void TDSRestConnection::shutdown()
{
    // The flag is set before stopping, so a request starting later raises at once in
    // requestLocked. The request lock is not taken, so this does not wait for a running request.
    m_shutdown.store(true);
    // The client's stop() may be called while another thread's request runs: it shuts
    // the socket, and that request fails at once.
    std::lock_guard<std::mutex> guard(m_clientMutex);
    if (m_client)
        m_client->stop();
}

void TDSRestConnection::closeLocked()
{
    // Only the socket is stopped; the client object and the session id stay, and the next request
    // with unchanged settings reuses that client.
    if (m_client)
        m_client->stop();
}

// ---------------------------------------------------------------- cached items

QString TDSRestCachedItem::cacheTarget() const
{
    // E.g. item path "0/1" with CacheContext "cache/" gives "/" + UrlPath + Context + "cache/0/1".
    // The leading slash is added and the trailing one cut, so exactly one slash joins them.
    QString path = m_itemPath;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    QString cache = m_connection->CacheContext();
    if (cache.endsWith(QLatin1Char('/')))
        cache.chop(1);
    return QStringLiteral("/") + m_connection->UrlPath() + m_connection->Context() + cache + path;
}

QJsonValue TDSRestCachedItem::GetJSONValue()
{
    // Each call sends a new GET; the fetched value is not kept by the item.
    return parseValue(fetch());
}

// Goes through request() like every command, so the same lock applies, and an error status raises
// with the server's error text and clears the session id.
QByteArray TDSRestCachedItem::fetch()
{
    // The body is the value itself.
    return m_connection->request(QStringLiteral("GET"), cacheTarget()).body;
}

QJsonValue TDSRestCachedItem::parseValue(const QByteArray &body) const
{
    try {
        return zel::parseJson(body);
    } catch (const zel::JsonSyntaxError &e) {
        throw Error(QStringLiteral("The cached value %1 is not JSON (%2)").arg(m_itemPath, e.message()));
    }
}

void TDSRestCachedItem::DeleteItem()
{
    // The reply body is not read; only a failing status raises.
    m_connection->request(QStringLiteral("DELETE"), cacheTarget());
}

TDSRestCachedTFDJSONDataSets::~TDSRestCachedTFDJSONDataSets() = default;

TFDJSONDataSets *TDSRestCachedTFDJSONDataSets::GetValue()
{
    // Read from the text in one pass, as the answers of the plain calls.
    const QByteArray body = fetch();
    // The previous value is freed once the fetch succeeds, so a pointer from an earlier GetValue()
    // is invalid afterwards, even if decoding then raises or the result is null.
    m_value.reset();
    if (QByteArrayView(body).trimmed() == "null")
        return nullptr;
    // The item owns the decoded list. Callers get a borrowed pointer, valid until the next
    // GetValue() or the end of the item.
    m_value = DataSetCodec::decode(QByteArrayView(body));
    return m_value.get();
}

QJsonArray TDSRestCachedJSONArray::GetValue()
{
    // A JSON null raises here like any other non-array, whereas the dataset item maps null to
    // nullptr.
    const QJsonValue v = GetJSONValue();
    if (!v.isArray())
        throw Error(QStringLiteral("The cached value %1 is not a JSON array").arg(m_itemPath));
    return v.toArray();
}
