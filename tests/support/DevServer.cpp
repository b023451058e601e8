#include "tests/support/DevServer.h"
#include "routines/ZelError.h"
#include "server/DSRestConnection.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <httplib.h>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using zel::Error;

DevServer::DevServer(const QStringList &switches) : m_switches(switches) {}

DevServer::~DevServer() { stop(); }

QString DevServer::executablePath() { return QStringLiteral(ZEL_DEVSERVER_PATH); }

bool DevServer::start(const QString &dataFile)
{
    // Any earlier process is ended first, and its failure is reported, before the data file or
    // process changes.
    stop();
    if (dataFile.isEmpty()) {
        // The temporary folder is created once and kept, so later starts with no file name reuse
        // the same devserver.db path and its data.
        if (!m_dir) {
            m_dir = std::make_unique<QTemporaryDir>();
            if (!m_dir->isValid()) {
                m_error = QStringLiteral("cannot create a temporary folder");
                return false;
            }
        }
        m_dataFile = m_dir->filePath(QStringLiteral("devserver.db"));
    } else {
        m_dataFile = dataFile;
    }
    // Port 0 is passed on as "--port 0". The port actually in use is learned from the server's
    // output inside launch.
    return launch(0);
}

bool DevServer::restart()
{
    // The old port is kept so the new process binds the same one, and connections already pointed
    // at port() still reach it.
    const int port = m_port;
    stop();
    return launch(port);
}

bool DevServer::launch(int port)
{
    if (executablePath().isEmpty() || !QFileInfo::exists(executablePath())) {
        m_error = QStringLiteral("tsm-devserver not built (%1)").arg(executablePath());
        return false;
    }
    m_process = std::make_unique<QProcess>();
    // Only stderr is forwarded to the test's own stderr. Stdout stays readable here for the port
    // line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with the test that started it, also when the test is killed:
    // the kernel sends it SIGKILL when this thread ends, and it stops when its input
    // pipe (held by this process) reaches its end.
    const pid_t parent = ::getpid();
    m_process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl ran, the death signal would never come, so the child
        // exits at once instead.
        if (::getppid() != parent)   // the parent ended before the call above
            ::_exit(127);
    });
    // With --exit-on-stdin-eof the server also ends when this process's end of its stdin pipe
    // closes.
    QStringList args{QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"), m_dataFile,
                     QStringLiteral("--exit-on-stdin-eof")};
    // TLS switches are added only when a certificate was set through setTls.
    if (tls())
        args += QStringList{QStringLiteral("--tls-cert"), m_tlsCert, QStringLiteral("--tls-key"), m_tlsKey};
    // Extra switches go last, after the fixed ones.
    args += m_switches;
    m_process->start(executablePath(), args);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("tsm-devserver did not start: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }
    // The regex is static, so it is compiled once per process; the first capture group is the port
    // number.
    static const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Lines already buffered are handled without waiting. Otherwise the wait is bounded by the
        // time left on the 30 s deadline, and is at least 1 ms.
        if (m_process->canReadLine() || m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // Every complete line is read. Lines that do not match are dropped.
            while (m_process->canReadLine()) {
                const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
                const auto m = re.match(line);
                if (m.hasMatch()) {
                    m_port = m.captured(1).toInt();
                    return true;
                }
            }
        }
        // Once the process has exited no more output can arrive, so the loop stops before the
        // deadline.
        if (m_process->state() != QProcess::Running)
            break;
    }
    // This covers both a timeout and an early exit. The process is killed and released so
    // isRunning() reports false.
    m_error = QStringLiteral("tsm-devserver did not report its port (exit code %1)").arg(m_process->exitCode());
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
    return false;
}

void DevServer::stop()
{
    if (!m_process)
        return;
    // A process that needed SIGKILL always ends abnormally, so this flag keeps that forced end
    // from being reported as a server failure.
    bool killed = false;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
            killed = true;
        }
    }
    // A server that crashed or ended with a failure (a sanitizer's report included)
    // fails the test; its own output, on stderr, tells why.
    const bool failed = m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0;
    // The exit code is read before reset() destroys the QProcess.
    const int code = m_process->exitCode();
    m_process.reset();
    if (failed && !killed)
        qFatal("tsm-devserver ended with a failure (exit code %d)", code);
}

void DevServer::kill()
{
    if (!m_process)
        return;
    // Unlike stop(), kill() sends SIGKILL at once and never checks the exit status.
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
}

bool DevServer::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

qint64 DevServer::processId() const { return m_process ? m_process->processId() : 0; }

void DevServer::setTls(const QString &certFile, const QString &keyFile, const QString &caFile)
{
    m_tlsCert = certFile;
    m_tlsKey = keyFile;
    m_tlsCa = caFile;
}

void DevServer::configure(TDSRestConnection *connection) const
{
    connection->setHost(host());
    connection->setPort(port());
    connection->setTls(tls());
    // For plain HTTP the CA path is cleared, so a CA left from an earlier TLS setup does not stay
    // on the connection.
    connection->setCaCertPath(tls() ? m_tlsCa : QString());
}

QByteArray DevServer::control(const char *method, const QString &path, const QByteArray &body)
{
    std::unique_ptr<httplib::ClientImpl> client;
    if (tls()) {
        // The fixture's own server, whose certificate may be one that clients refuse.
        auto ssl = std::make_unique<httplib::SSLClient>(host().toStdString(), m_port);
        // The fixture may be serving one of the certificates that clients must refuse, so its own
        // control calls skip verification.
        ssl->enable_server_certificate_verification(false);
        client = std::move(ssl);
    } else {
        client = std::make_unique<httplib::ClientImpl>(host().toStdString(), m_port);
    }
    httplib::ClientImpl &c = *client;
    // Connecting may take up to 5 s and reading an answer up to 30 s.
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(30, 0);
    const std::string p = path.toStdString();
    // Only the method text "GET" gives a GET. Any other text is sent as a POST with the body as
    // JSON.
    httplib::Result res = std::string(method) == "GET"
                              ? c.Get(p)
                              : c.Post(p, body.toStdString(), "application/json");
    // A missing result means no HTTP exchange took place, for example when the server is down. A
    // status other than 200 is handled separately below.
    if (!res)
        throw Error(QStringLiteral("devserver %1 %2: %3").arg(QLatin1String(method), path,
                                                             QString::fromStdString(httplib::to_string(res.error()))));
    if (res->status != 200)
        throw Error(QStringLiteral("devserver %1 %2: HTTP %3 %4")
                        .arg(QLatin1String(method), path)
                        .arg(res->status)
                        .arg(QString::fromStdString(res->body)));
    return QByteArray::fromStdString(res->body);
}

static QJsonDocument parse(const QByteArray &body)
{
    QJsonParseError pe;
    QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("devserver answer is not JSON: %1").arg(QString::fromUtf8(body.left(200))));
    return doc;
}

QJsonObject DevServer::setConfig(const QJsonObject &changes)
{
    return parse(control("POST", QStringLiteral("/devserver/config"), QJsonDocument(changes).toJson())).object();
}

QJsonObject DevServer::config() { return parse(control("GET", QStringLiteral("/devserver/config"))).object(); }

void DevServer::reset() { control("POST", QStringLiteral("/devserver/reset")); }

QStringList DevServer::calls()
{
    QStringList names;
    // Each array element is turned into text; an element that is not a string becomes an empty
    // string.
    for (const QJsonValue &v : parse(control("GET", QStringLiteral("/devserver/calls"))).array())
        names << v.toString();
    return names;
}

void DevServer::clearCalls() { control("POST", QStringLiteral("/devserver/calls/clear")); }

QJsonArray DevServer::requests() { return parse(control("GET", QStringLiteral("/devserver/requests"))).array(); }

QJsonObject DevServer::lastRequest()
{
    const QByteArray body = control("GET", QStringLiteral("/devserver/last-request"));
    // A bare null answer means no request has been logged yet. It gives an empty object without
    // going through parse.
    return body.trimmed() == "null" ? QJsonObject() : parse(body).object();
}

void DevServer::clearRequests() { control("POST", QStringLiteral("/devserver/requests/clear")); }

QJsonObject DevServer::sql(const QString &statement, const QJsonObject &params)
{
    const QJsonObject req{{QStringLiteral("sql"), statement}, {QStringLiteral("params"), params}};
    return parse(control("POST", QStringLiteral("/devserver/sql"), QJsonDocument(req).toJson())).object();
}

void DevServer::sqlBatch(const QString &statements)
{
    const QJsonObject req{{QStringLiteral("sql"), statements}, {QStringLiteral("batch"), true}};
    // The answer is dropped, but a refusal still raises through control.
    control("POST", QStringLiteral("/devserver/sql"), QJsonDocument(req).toJson());
}
