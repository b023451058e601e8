#include "devserver/TsmServer.h"
#include "server/CC.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>

#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using zel::Error;

namespace {

// QJsonDocument serializes only objects and arrays, so the value is wrapped in a one-element array
// and the brackets are cut off: the string a becomes ["a"], then "a".
std::string jsonText(const QJsonValue &v)
{
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2).toStdString();
}

std::string jsonText(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// Sets both status and an {"error": message} body; callers return straight after so nothing
// overwrites it.
void answerError(httplib::Response &res, int status, const QString &message)
{
    res.status = status;
    res.set_content(jsonText(QJsonObject{{QStringLiteral("error"), message}}), "application/json");
}

// Decodes one segment at a time, after splitting, so an encoded slash (%2F) ends up inside its
// argument instead of splitting it.
QString decode(const std::string &segment)
{
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(segment));
}

// A header that is absent yields an empty string, which callers treat as "not given".
QString headerOf(const httplib::Request &req, const char *name)
{
    return QString::fromStdString(req.get_header_value(name));
}

} // namespace

// ---------------------------------------------------------------- Faults

QJsonObject Faults::toJson() const
{
    // rawAnswer is null while no raw method is set; otherwise its body bytes are shown as UTF-8
    // text.
    return QJsonObject{
        {QStringLiteral("delayMs"), delayMs},
        {QStringLiteral("delayMethod"), delayMethod},
        {QStringLiteral("failMethod"), failMethod},
        {QStringLiteral("failStatus"), failStatus},
        {QStringLiteral("failAfter"), failAfter},
        {QStringLiteral("twoDatasets"), twoDatasets},
        {QStringLiteral("duplicateRows"), duplicateRows},
        {QStringLiteral("emptyPlatformName"), emptyPlatformName},
        {QStringLiteral("version"), version},
        {QStringLiteral("truncateBody"), truncateBody},
        {QStringLiteral("syntheticPayslips"), syntheticPayslips},
        {QStringLiteral("stallBody"), stallBody},
        {QStringLiteral("stallMs"), stallMs},
        {QStringLiteral("rawAnswer"),
         rawMethod.isEmpty() ? QJsonValue(QJsonValue::Null)
                             : QJsonValue(QJsonObject{{QStringLiteral("method"), rawMethod},
                                                      {QStringLiteral("status"), rawStatus},
                                                      {QStringLiteral("body"), QString::fromUtf8(rawBody)},
                                                      {QStringLiteral("contentType"), rawContentType}})},
    };
}

// All-or-nothing: changes go into a copy and are assigned only after every key is accepted, so one
// bad key in {"delayMs": 100, "bogus": 1} leaves delayMs unchanged. A null value resets that key
// to the value of a default-constructed Faults.
void Faults::apply(const QJsonObject &o)
{
    Faults next = *this;
    const Faults defaults;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        const QJsonValue v = it.value();
        const bool reset = v.isNull();
        auto text = [&](QString &field, const QString &def) {
            if (reset)
                field = def;
            else if (v.isString())
                field = v.toString();
            else
                throw Error(QStringLiteral("config: '%1' must be a text or null").arg(k));
        };
        // JSON numbers always arrive as doubles, so isDouble is the number check here.
        auto number = [&](int &field, int def) {
            if (reset)
                field = def;
            else if (v.isDouble())
                field = v.toInt();
            else
                throw Error(QStringLiteral("config: '%1' must be a number or null").arg(k));
        };
        if (k == QLatin1String("delayMs")) number(next.delayMs, defaults.delayMs);
        else if (k == QLatin1String("delayMethod")) text(next.delayMethod, defaults.delayMethod);
        else if (k == QLatin1String("failMethod")) text(next.failMethod, defaults.failMethod);
        else if (k == QLatin1String("failStatus")) number(next.failStatus, defaults.failStatus);
        else if (k == QLatin1String("failAfter")) number(next.failAfter, defaults.failAfter);
        else if (k == QLatin1String("twoDatasets")) text(next.twoDatasets, defaults.twoDatasets);
        else if (k == QLatin1String("duplicateRows")) text(next.duplicateRows, defaults.duplicateRows);
        else if (k == QLatin1String("version")) text(next.version, defaults.version);
        else if (k == QLatin1String("truncateBody")) text(next.truncateBody, defaults.truncateBody);
        else if (k == QLatin1String("syntheticPayslips")) number(next.syntheticPayslips, defaults.syntheticPayslips);
        else if (k == QLatin1String("stallBody")) text(next.stallBody, defaults.stallBody);
        else if (k == QLatin1String("stallMs")) number(next.stallMs, defaults.stallMs);
        else if (k == QLatin1String("emptyPlatformName")) {
            // The reset value is the literal false, not taken from the defaults.
            if (reset)
                next.emptyPlatformName = false;
            else if (v.isBool())
                next.emptyPlatformName = v.toBool();
            else
                throw Error(QStringLiteral("config: 'emptyPlatformName' must be true, false or null"));
        } else if (k == QLatin1String("rawAnswer")) {
            // Clearing rawMethod disables the raw answer, because matches() never matches an empty
            // pattern.
            if (reset) {
                next.rawMethod.clear();
                next.rawBody.clear();
                next.rawStatus = 200;
                next.rawContentType = defaults.rawContentType;
            } else if (v.isObject()) {
                const QJsonObject r = v.toObject();
                // method and body are required; a missing status falls back to 200 and a missing
                // contentType to the default.
                if (!r.value(QStringLiteral("method")).isString() || !r.value(QStringLiteral("body")).isString())
                    throw Error(QStringLiteral("config: 'rawAnswer' needs \"method\" and \"body\" texts"));
                next.rawMethod = r.value(QStringLiteral("method")).toString();
                next.rawBody = r.value(QStringLiteral("body")).toString().toUtf8();
                next.rawStatus = r.value(QStringLiteral("status")).toInt(200);
                next.rawContentType = r.value(QStringLiteral("contentType")).toString(defaults.rawContentType);
            } else {
                throw Error(QStringLiteral("config: 'rawAnswer' must be an object or null"));
            }
        } else {
            // Unknown keys are rejected rather than ignored, which aborts the whole update.
            throw Error(QStringLiteral("config: unknown switch '%1'").arg(k));
        }
    }
    *this = next;
}

// ---------------------------------------------------------------- TsmServer

namespace {

// With neither file given the server speaks plain HTTP; if either is set, it takes the TLS path,
// and isValid() then reports whether that server could be set up.
std::unique_ptr<httplib::Server> makeServer(const QString &certFile, const QString &keyFile)
{
    if (certFile.isEmpty() && keyFile.isEmpty())
        return std::make_unique<httplib::Server>();
    return std::make_unique<httplib::SSLServer>(QFile::encodeName(certFile).constData(),
                                                QFile::encodeName(keyFile).constData());
}

} // namespace

// m_defaults keeps the starting faults so /devserver/reset can restore them. A pool of 32 workers
// lets a delayed or stalled call run alongside others, and routes are registered before any bind
// or listen.
TsmServer::TsmServer(zel::Database &db, const Faults &faults, const QString &tlsCertFile, const QString &tlsKeyFile)
    : m_db(db), m_http(makeServer(tlsCertFile, tlsKeyFile)), m_defaults(faults), m_faults(faults)
{
    m_http->new_task_queue = [] { return new httplib::ThreadPool(32); };
    m_http->set_keep_alive_timeout(5);
    routes();
}

// Stopping here also wakes any handler blocked in sleepFor, so no worker is left waiting on a
// server that is going away.
TsmServer::~TsmServer() { stop(); }

bool TsmServer::isValid() const { return m_http->is_valid(); }

namespace {

// SO_REUSEADDR only: a restart may take its port back from connections in TIME_WAIT,
// but a second listener on a port in use fails (SO_REUSEPORT would let it share).
void exclusiveSocketOptions(int sock)
{
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// Why 127.0.0.1:port cannot be bound, tried on a socket of our own.
QString bindFailure(int port)
{
    // httplib reports only success or failure, so a socket of our own, with the same options,
    // retries the bind to learn errno. The result is empty when this probe binds fine, for example
    // because the port was freed in between.
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    exclusiveSocketOptions(sock);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QString reason;
    // listen runs only if bind succeeded, so errno belongs to whichever call failed. It is read
    // before close.
    if (::bind(sock, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(sock, 1) != 0)
        reason = errno == EADDRINUSE ? QStringLiteral("in use")
                                     : QString::fromLocal8Bit(std::strerror(errno));
    ::close(sock);
    return reason;
}

} // namespace

// Returns the bound port, or -1 with m_bindError set. Port 0 asks the system for any free port,
// which is then returned.
int TsmServer::bind(int port)
{
    m_bindError.clear();
    // Installed before binding so the listening socket gets only SO_REUSEADDR in place of the
    // library's default option setter.
    m_http->set_socket_options(exclusiveSocketOptions);
    if (port == 0)
        m_port = m_http->bind_to_any_port("127.0.0.1");
    else
        m_port = m_http->bind_to_port("127.0.0.1", port) ? port : -1;
    // Covers -1 from either bind path.
    if (m_port <= 0) {
        const QString reason = port > 0 ? bindFailure(port) : QString();
        if (reason == QLatin1String("in use"))
            m_bindError = QStringLiteral("port %1 on 127.0.0.1 is already in use").arg(port);
        else
            m_bindError = QStringLiteral("cannot listen on 127.0.0.1:%1%2")
                              .arg(port)
                              .arg(reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
        m_port = -1;
    }
    return m_port;
}

// Blocks the calling thread until stop(); it needs a successful bind() first.
void TsmServer::listen() { m_http->listen_after_bind(); }

// The flag is set under the mutex before notifying, so a sleeper cannot miss the wake-up, and any
// later sleepFor returns at once.
void TsmServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCv.notify_all();
    if (m_http)
        m_http->stop();
}

// Waits up to ms milliseconds but returns as soon as stop() is called; the predicate also absorbs
// spurious wake-ups.
void TsmServer::sleepFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

bool TsmServer::matches(const QString &pattern, const QString &cls, const QString &method)
{
    // A comma-separated list: a call matches when one entry names it and no entry
    // prefixed with "-" excludes it ("*,-EchoString": every method but the echo).
    bool matched = false;
    // An empty pattern matches nothing, so an empty fault field switches that fault off. An
    // exclusion wins wherever it stands: "-GetX,*" still rejects GetX. Names compare
    // case-sensitively and may be qualified as Class.method.
    for (const QString &part : pattern.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString name = part.trimmed();
        const bool exclude = name.startsWith(QLatin1Char('-'));
        if (exclude)
            name.remove(0, 1);
        if (name == QLatin1String("*") || name == method || name == cls + QLatin1Char('.') + method) {
            if (exclude)
                return false;
            matched = true;
        }
    }
    return matched;
}

// Keeps at most the 1000 newest requests, dropping the oldest first.
void TsmServer::record(const httplib::Request &req)
{
    QJsonObject o{
        {QStringLiteral("method"), QString::fromStdString(req.method)},
        {QStringLiteral("target"), QString::fromStdString(req.target)},
        {QStringLiteral("pragma"), headerOf(req, "Pragma")},
        {QStringLiteral("accept"), headerOf(req, "Accept")},
        {QStringLiteral("connection"), headerOf(req, "Connection")},
        {QStringLiteral("contentType"), headerOf(req, "Content-Type")},
        {QStringLiteral("body"), QString::fromStdString(req.body)},
    };
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.append(o);
    while (m_requests.size() > 1000)
        m_requests.removeFirst();
}

QString TsmServer::session(const httplib::Request &req, httplib::Response &res)
{
    QString id;
    for (const QString &part : headerOf(req, "Pragma").split(QLatin1Char(','))) {
        const QString p = part.trimmed();
        if (p.startsWith(QLatin1String("dssession="), Qt::CaseInsensitive))
            id = p.mid(10);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id.isEmpty() || m_sessions.find(id) == m_sessions.end()) {
        auto *rng = QRandomGenerator::global();
        id = QStringLiteral("%1.%2.%3").arg(rng->bounded(1000, 9999)).arg(rng->bounded(100, 999)).arg(rng->bounded(100, 999));
        m_sessions[id];
    }
    res.set_header("Pragma", ("dssession=" + id + QStringLiteral(",dssessionexpires=1200000")).toStdString());
    return id;
}

void TsmServer::handleRest(const httplib::Request &req, httplib::Response &res)
{
    record(req);

    // Split the raw target so that an encoded slash stays inside its segment.
    std::string path = req.target.substr(0, req.target.find('?'));
    const std::string prefix = "/datasnap/rest/";
    path = path.substr(prefix.size());
    std::vector<std::string> raw;
    size_t start = 0;
    // Splits on every slash. For TSM/GetX/a%2Fb/ this gives TSM, GetX, a%2Fb and an empty last
    // piece, which is removed below, leaving the argument a/b.
    while (true) {
        const size_t slash = path.find('/', start);
        raw.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (!raw.empty() && raw.back().empty())
        raw.pop_back();   // the slash that ends the path
    if (raw.size() < 2) {
        answerError(res, 404, QStringLiteral("No class and method in %1").arg(QString::fromStdString(req.target)));
        return;
    }
    const QString cls = decode(raw[0]);
    QString method = decode(raw[1]);
    QStringList args;
    for (size_t i = 2; i < raw.size(); ++i)
        args << decode(raw[i]);
    // A quoted method name is used exactly as written. Otherwise the HTTP verb adds a prefix: POST
    // to Pedido calls updatePedido, PUT acceptPedido, DELETE cancelPedido, and GET uses the bare
    // name. The size check keeps a lone quote from being stripped.
    const bool quoted = method.size() >= 2 && method.startsWith(QLatin1Char('"')) && method.endsWith(QLatin1Char('"'));
    if (quoted)
        method = method.mid(1, method.size() - 2);
    else if (req.method == "POST")
        method.prepend(QStringLiteral("update"));
    else if (req.method == "PUT")
        method.prepend(QStringLiteral("accept"));
    else if (req.method == "DELETE")
        method.prepend(QStringLiteral("cancel"));
    // With this Accept value, object and array results go into the session cache and only a
    // reference is returned.
    const bool cachedMode = headerOf(req, "Accept").contains(QLatin1String("application/rest"), Qt::CaseInsensitive);

    // The faults are copied under the lock so this call sees one consistent set even if
    // /devserver/config changes them meanwhile; the delay then sleeps without holding the lock.
    Faults f;
    bool fail = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        f = m_faults;
        // Only TSM calls are logged, under their name after prefixing or unquoting.
        if (cls == QLatin1String("TSM"))
            m_calls.append(method);
        // The counter counts matching calls since the last config change or reset. With failAfter
        // 2, the first two matches see 0 and 1 and pass, and the third sees 2 and fails.
        if (matches(f.failMethod, cls, method))
            fail = m_failMethodCalls++ >= f.failAfter;
    }
    // An empty delayMethod delays every call. The delay comes before the raw and failure answers,
    // so those are delayed too.
    if (f.delayMs > 0 && (f.delayMethod.isEmpty() || matches(f.delayMethod, cls, method)))
        sleepFor(f.delayMs);

    if (matches(f.rawMethod, cls, method)) {
        res.status = f.rawStatus;
        res.set_content(f.rawBody.toStdString(), f.rawContentType.toStdString());
        return;
    }
    if (fail) {
        answerError(res, f.failStatus, QStringLiteral("Falha simulada em %1.%2").arg(cls, method));
        return;
    }
    // Resolved before dispatch so error answers from the method also carry the session header.
    const QString sid = session(req, res);

    MethodResult result;
    try {
        if (cls == QLatin1String("DSAdmin")) {
            if (method != QLatin1String("GetPlatformName"))
                throw MethodError{404, QStringLiteral("DSAdmin.%1 não encontrado").arg(method)};
            result.value = f.emptyPlatformName ? QString() : QStringLiteral("Linux");
        } else if (cls != QLatin1String("TSM")) {
            throw MethodError{404, QStringLiteral("Classe %1 não encontrada").arg(cls)};
        } else {
            // The method's metadata decides whether it must be called by POST; any other verb
            // mismatch gives 405.
            const TSMMethodInfo *info = TSMMethodByName(method);
            if (!info)
                throw MethodError{404, QStringLiteral("TSM.%1 não encontrado").arg(method)};
            if (info->Post != (req.method == "POST"))
                throw MethodError{405, QStringLiteral("TSM.%1 não aceita %2").arg(method, QString::fromStdString(req.method))};
            // Path arguments are the Input parameters that are not JSON values, which come from
            // the body instead. For Input string, Input Int32, Input JSON value and one output
            // parameter, two path arguments are expected, and the second must parse as an integer.
            int pathInputs = 0;
            for (int i = 0; i < info->ParamCount; ++i) {
                const TDSRestParameterMetaData &p = info->Params[i];
                if (p.Direction != TDSRestParamDirection::Input || p.DBXType == TDBXDataTypes::JsonValueType)
                    continue;
                // The bound check skips validation of arguments that were not sent; the count
                // check below reports that case.
                if (pathInputs < args.size() && p.DBXType == TDBXDataTypes::Int32Type) {
                    bool ok = false;
                    args[pathInputs].toInt(&ok);
                    if (!ok)
                        throw MethodError{500, QStringLiteral("TSM.%1: '%2' não é um inteiro (%3)")
                                                   .arg(method, args[pathInputs], QLatin1String(p.Name))};
                }
                ++pathInputs;
            }
            if (args.size() != pathInputs)
                throw MethodError{500, QStringLiteral("TSM.%1 espera %2 argumento(s), recebeu %3")
                                           .arg(method).arg(pathInputs).arg(args.size())};
            QJsonValue body(QJsonValue::Null);
            if (req.method == "POST" && !req.body.empty()) {
                // Wrapping the body in brackets lets any JSON value, scalars included, be parsed;
                // a body such as 1,2 parses to two elements and is refused.
                const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + QByteArray::fromStdString(req.body) + "]");
                if (!doc.isArray() || doc.array().size() != 1)
                    throw MethodError{400, QStringLiteral("Corpo da requisição não é JSON")};
                body = doc.array().at(0);
            }
            // The version answer comes from the faults, so tests can change it at run time.
            if (method == QLatin1String("GetVersao") || method == QLatin1String("GetVer")) {
                result.value = f.version;
            } else {
                // A fresh TsmMethods is built for every call, using the port and synthetic payslip
                // count from this call's snapshot.
                TsmMethods methods(m_db, m_port);
                methods.setSyntheticPayslips(f.syntheticPayslips);
                result = methods.call(method, args, body);
            }
        }
    } catch (const MethodError &e) {
        answerError(res, e.status, e.message);
        return;
    } catch (const std::exception &e) {
        answerError(res, 500, QString::fromUtf8(e.what()));
        return;
    }

    if (result.dataSets) {
        // Rows are doubled before the first dataset is repeated, so one dataset of 3 rows with
        // both faults on becomes two datasets of 6 rows. The value is re-encoded only when
        // something changed.
        const bool two = matches(f.twoDatasets, cls, method);
        const bool dup = matches(f.duplicateRows, cls, method);
        if (two || dup) {
            TFDJSONDataSets changed = *result.dataSets;
            if (dup)
                for (int s = 0; s < changed.count(); ++s) {
                    TFDJSONDataSet &ds = changed.dataset(s);
                    // The rows are copied before appending so the dataset does not read from
                    // itself while it grows.
                    ds.appendRows(TFDJSONDataSet(ds));
                }
            if (two)
                changed.add(changed.dataset(0));
            result.value = DataSetCodec::encode(changed);
        }
    }

    QJsonObject answer;
    // Procedures answer an empty result array.
    if (!result.hasValue) {
        answer.insert(QStringLiteral("result"), QJsonArray());
    } else if (cachedMode && (result.value.isObject() || result.value.isArray())) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Session &s = m_sessions[sid];
        const int index = s.nextCommand++;
        s.cache[index] = QByteArray::fromStdString(jsonText(result.value));
        answer.insert(QStringLiteral("result"), QJsonArray{QStringLiteral("/0/%1/0").arg(index)});
        answer.insert(QStringLiteral("cacheId"), 0);
        answer.insert(QStringLiteral("cmdIndex"), index);
    } else {
        answer.insert(QStringLiteral("result"), QJsonArray{result.value});
    }
    std::string body = jsonText(answer);
    // Cuts the serialized answer to half its bytes, 41 down to 20, leaving JSON that will not
    // parse.
    if (matches(f.truncateBody, cls, method))
        body.resize(body.size() / 2);
    res.status = 200;
    // Runs after truncation, so a call matching both faults stalls on the truncated body.
    if (matches(f.stallBody, cls, method)) {
        // The full length is announced; the second half comes only after the stall.
        auto text = std::make_shared<std::string>(std::move(body));
        const size_t half = text->size() / 2;
        const int stallMs = f.stallMs;
        res.set_content_provider(text->size(), "application/json",
                                 [this, text, half, stallMs](size_t offset, size_t, httplib::DataSink &sink) {
                                     // The first call sends only up to the midpoint. The next
                                     // call, at an offset past it, sleeps and then sends the rest,
                                     // and stop() cuts the sleep short.
                                     if (offset < half)
                                         return sink.write(text->data() + offset, half - offset);
                                     sleepFor(stallMs);
                                     return sink.write(text->data() + offset, text->size() - offset);
                                 });
        return;
    }
    res.set_content(body, "application/json");
}

void TsmServer::handleCache(const httplib::Request &req, httplib::Response &res)
{
    record(req);
    const std::string prefix = "/datasnap/cache";
    const QString itemPath = QString::fromStdString(req.target.substr(prefix.size()));
    const QStringList parts = itemPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool ok = parts.size() == 3 && parts[0] == QLatin1String("0") && parts[2] == QLatin1String("0");
    // toInt clears ok for a non-numeric middle part; a malformed path gets index -1, which is
    // never found.
    const int index = ok ? parts[1].toInt(&ok) : -1;

    QString id;
    for (const QString &part : headerOf(req, "Pragma").split(QLatin1Char(','))) {
        const QString p = part.trimmed();
        if (p.startsWith(QLatin1String("dssession="), Qt::CaseInsensitive))
            id = p.mid(10);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto s = m_sessions.find(id);
    if (!ok || s == m_sessions.end() || s->second.cache.count(index) == 0) {
        answerError(res, 404, QStringLiteral("Item de cache não encontrado: %1").arg(itemPath));
        return;
    }
    res.set_header("Pragma", ("dssession=" + id + QStringLiteral(",dssessionexpires=1200000")).toStdString());
    // DELETE removes the entry and answers {"result":[true]}, while GET leaves it in place so it
    // can be read again.
    if (req.method == "DELETE") {
        s->second.cache.erase(index);
        res.set_content(jsonText(QJsonObject{{QStringLiteral("result"), QJsonArray{true}}}), "application/json");
        return;
    }
    res.set_content(s->second.cache[index].toStdString(), "application/json");
}

void TsmServer::routes()
{
    auto &h = *m_http;
    auto rest = [this](const httplib::Request &req, httplib::Response &res) { handleRest(req, res); };
    h.Get("/datasnap/rest/.*", rest);
    h.Post("/datasnap/rest/.*", rest);
    h.Put("/datasnap/rest/.*", rest);
    h.Delete("/datasnap/rest/.*", rest);
    auto cache = [this](const httplib::Request &req, httplib::Response &res) { handleCache(req, res); };
    h.Get("/datasnap/cache/.*", cache);
    h.Delete("/datasnap/cache/.*", cache);

    // ---- runtime control
    h.Get("/devserver/config", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        res.set_content(jsonText(m_faults.toJson()), "application/json");
    });
    // A body rejected by apply leaves the faults unchanged. A successful update restarts the
    // failAfter count from zero.
    h.Post("/devserver/config", [this](const httplib::Request &req, httplib::Response &res) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
        if (!doc.isObject())
            return answerError(res, 400, QStringLiteral("config: the body must be a JSON object"));
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            m_faults.apply(doc.object());
        } catch (const Error &e) {
            return answerError(res, 400, e.message());
        }
        m_failMethodCalls = 0;
        res.set_content(jsonText(m_faults.toJson()), "application/json");
    });
    // Restores the faults given at construction and clears the call and request logs; sessions and
    // their caches are kept.
    h.Post("/devserver/reset", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults = m_defaults;
        m_failMethodCalls = 0;
        m_calls.clear();
        m_requests.clear();
        res.set_content(jsonText(m_faults.toJson()), "application/json");
    });
    h.Get("/devserver/calls", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        res.set_content(jsonText(QJsonArray::fromStringList(m_calls)), "application/json");
    });
    h.Post("/devserver/calls/clear", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        res.set_content("[]", "application/json");
    });
    h.Get("/devserver/requests", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        QJsonArray a;
        for (const QJsonObject &o : m_requests)
            a.append(o);
        res.set_content(jsonText(a), "application/json");
    });
    // Answers null when no request has been recorded.
    h.Get("/devserver/last-request", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        res.set_content(m_requests.isEmpty() ? std::string("null") : jsonText(m_requests.last()), "application/json");
    });
    h.Post("/devserver/requests/clear", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
        res.set_content("[]", "application/json");
    });
    // Runs SQL against the server's database. With batch true the text runs as a script and no
    // rows or change count come back. Otherwise params are named by the object's keys, rows come
    // back as arrays in column order, and changes reports SQLite's changes() after the query.
    // Errors answer 400.
    h.Post("/devserver/sql", [this](const httplib::Request &req, httplib::Response &res) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
        const QJsonObject o = doc.object();
        if (!doc.isObject() || !o.value(QStringLiteral("sql")).isString())
            return answerError(res, 400, QStringLiteral("sql: the body must be {\"sql\": text, \"params\": {...}}"));
        const QString sql = o.value(QStringLiteral("sql")).toString();
        try {
            if (o.value(QStringLiteral("batch")).toBool()) {
                m_db.execBatch(sql);
                res.set_content(jsonText(QJsonObject{{QStringLiteral("columns"), QJsonArray()},
                                                     {QStringLiteral("rows"), QJsonArray()}}),
                                "application/json");
                return;
            }
            zel::Params params;
            const QJsonObject p = o.value(QStringLiteral("params")).toObject();
            for (auto it = p.begin(); it != p.end(); ++it)
                params.append({it.key(), it.value().toVariant()});
            const zel::ResultSet rs = m_db.query(sql, params);
            QJsonArray rows;
            for (const auto &row : rs.rows) {
                QJsonArray cells;
                for (const QVariant &v : row)
                    cells.append(QJsonValue::fromVariant(v));
                rows.append(cells);
            }
            const qint64 changes = m_db.scalar(QStringLiteral("select changes()")).toLongLong();
            res.set_content(jsonText(QJsonObject{{QStringLiteral("columns"), QJsonArray::fromStringList(rs.columns)},
                                                 {QStringLiteral("rows"), rows},
                                                 {QStringLiteral("changes"), changes}}),
                            "application/json");
        } catch (const std::exception &e) {
            answerError(res, 400, QString::fromUtf8(e.what()));
        }
    });
    // Hands tests the demo identity that the TSM methods define.
    h.Get("/devserver/demo", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(jsonText(QJsonObject{{QStringLiteral("cpf"), QLatin1String(TsmMethods::demoCpf())},
                                             {QStringLiteral("email"), QLatin1String(TsmMethods::demoEmail())}}),
                        "application/json");
    });
    // The pattern admits only digits, so the number can be put into the page as it is.
    h.Get(R"(/devserver/page/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const std::string n = req.matches[1];
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tivoran " + n +
                            "</title></head><body style=\"margin:0;font-family:sans-serif;background:#0b5394;"
                            "color:white\"><p style=\"margin:14px\">Tivoran &mdash; aviso " + n + "</p></body></html>",
                        "text/html; charset=utf-8");
    });
}
