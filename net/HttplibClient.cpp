// The HTTP transport's module (see server/HttpClient.h): cpp-httplib with OpenSSL, the
// only part of the program linked to them.
#include "server/HttpClient.h"

#include <QFile>

#include <httplib.h>

namespace {

// Turns an httplib failure into a message naming host:port; verifyResult is OpenSSL's certificate
// check result, read only for a server-verification failure.
QString transportMessage(httplib::Error err, const QString &host, int port, long verifyResult)
{
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    switch (err) {
    case httplib::Error::SSLConnection:
        return QStringLiteral("Could not establish a secure connection with %1").arg(where);
    case httplib::Error::SSLLoadingCerts:
        return QStringLiteral("Could not read the trusted certificates for %1").arg(where);
    case httplib::Error::SSLServerVerification:
        // The chain verified, so the name check failed.
        if (verifyResult == X509_V_OK)
            return QStringLiteral("The certificate of %1 does not name the host %2").arg(where, host);
        // X509_verify_cert_error_string gives OpenSSL's own text for the failing check.
        return QStringLiteral("The certificate of %1 was refused: %2")
            .arg(where, QString::fromUtf8(X509_verify_cert_error_string(verifyResult)));
    case httplib::Error::Connection:
        return QStringLiteral("Could not connect to %1 (connection refused or host not found)").arg(where);
    case httplib::Error::ConnectionTimeout:
        return QStringLiteral("Connect timed out (%1)").arg(where);
    case httplib::Error::Read:
        return QStringLiteral("Read timed out or connection closed by the server (%1)").arg(where);
    case httplib::Error::Write:
        return QStringLiteral("Could not send the request to %1").arg(where);
    case httplib::Error::Canceled:
        return QStringLiteral("Request to %1 cancelled").arg(where);
    // Any other failure falls back to httplib's name for it.
    default:
        return QStringLiteral("HTTP transport error %1 (%2)")
            .arg(QString::fromStdString(httplib::to_string(err)), where);
    }
}

// Wraps one httplib client for one host and port; m_client owns it, and m_ssl is an unowning alias
// of the same object when it speaks TLS, kept to read the certificate check result.
class Client : public HttpClient {
public:
    Client(const QString &host, int port, bool tls, const QString &caCertPath) : m_host(host), m_port(port)
    {
        if (tls) {
            // Verifies the chain against the CA file or the system's store, and the host name.
            auto ssl = std::make_unique<httplib::SSLClient>(host.toStdString(), port);
            ssl->enable_server_certificate_verification(true);
            if (!caCertPath.isEmpty())
                ssl->set_ca_cert_path(QFile::encodeName(caCertPath).toStdString());
            // The alias is taken before the move, which empties ssl; m_client then owns the very
            // object it points to.
            m_ssl = ssl.get();
            m_client = std::move(ssl);
        } else {
            m_client = std::make_unique<httplib::ClientImpl>(host.toStdString(), port);
        }
        // Keep-alive lets successive sends reuse one socket.
        m_client->set_keep_alive(true);
        m_client->set_url_encode(false);   // targets are encoded already
    }

    void setTimeouts(int connectMs, int readMs) override
    {
        // Milliseconds split into seconds and microseconds, e.g. 2500 ms gives 2 s and 500000 µs;
        // the write timeout takes the read value.
        m_client->set_connection_timeout(connectMs / 1000, (connectMs % 1000) * 1000);
        m_client->set_read_timeout(readMs / 1000, (readMs % 1000) * 1000);
        m_client->set_write_timeout(readMs / 1000, (readMs % 1000) * 1000);
    }

    // answered is set only once an HTTP answer arrives; a transport failure fills error and
    // returns at once.
    HttpResponse send(const HttpRequest &request) override
    {
        httplib::ClientImpl &c = *m_client;
        httplib::Headers headers(request.headers.begin(), request.headers.end());
        HttpResponse response;
        // A GET answer goes straight into one buffer. It grows with what arrives, never
        // with the length the server announces.
        const auto onResponse = [](const httplib::Response &) { return true; };
        const auto onContent = [&response](const char *data, size_t size) {
            response.body.append(data, qsizetype(size));
            return true;
        };
        const std::string &path = request.path;
        const QByteArray &body = request.body;
        // The pointer stays valid for the call because request outlives it.
        const char *type = request.contentType.c_str();
        const auto send = [&]() -> httplib::Result {
            // Delete sends no body; Get breaks out to the streamed call below.
            switch (request.method) {
            case HttpMethod::Post: return c.Post(path, headers, body.constData(), size_t(body.size()), type);
            case HttpMethod::Put: return c.Put(path, headers, body.constData(), size_t(body.size()), type);
            case HttpMethod::Delete: return c.Delete(path, headers);
            case HttpMethod::Get: break;
            }
            return c.Get(path, headers, onResponse, onContent);
        };
        const httplib::Result res = send();
        if (!res) {
            response.error = transportMessage(res.error(), m_host, m_port,
                                              m_ssl ? m_ssl->get_openssl_verify_result() : X509_V_OK);
            return response;
        }
        response.answered = true;
        response.status = res->status;
        response.reason = res->reason;
        // A GET body is already in response.body from onContent; the other methods copy httplib's
        // buffered body.
        if (request.method != HttpMethod::Get)
            response.body = QByteArray::fromStdString(res->body);
        response.hasPragma = res->has_header("Pragma");
        if (response.hasPragma)
            response.pragma = res->get_header_value("Pragma");
        return response;
    }

    // httplib returns a number; any nonzero value means open.
    bool isSocketOpen() const override { return m_client->is_socket_open() != 0; }

    // Asks httplib to shut the connection down.
    void stop() override { m_client->stop(); }

private:
    std::unique_ptr<httplib::ClientImpl> m_client;
    httplib::SSLClient *m_ssl = nullptr;   // m_client when over TLS
    QString m_host;
    int m_port;
};

// Each call builds a new, independent client.
class Factory : public HttpClientFactory {
public:
    std::unique_ptr<HttpClient> createClient(const QString &host, int port, bool tls,
                                             const QString &caCertPath) override
    {
        return std::make_unique<Client>(host, port, tls, caCertPath);
    }
};

} // namespace

// A C-named entry point so the module can be looked up by name; every call returns the same static
// factory, which lives until the program ends.
extern "C" Q_DECL_EXPORT HttpClientFactory *zelHttpClientFactory1()
{
    static Factory factory;
    return &factory;
}
