#pragma once
// The HTTP transport under the REST connection. Its implementation (cpp-httplib with
// OpenSSL) is a module of its own, zel_net, loaded on the first request: neither the
// library nor OpenSSL is mapped into the program on the way to the login page.
#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class HttpMethod { Get, Post, Put, Delete };

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string path;          // path and query, already encoded
    HttpHeaders headers;
    QByteArray body;           // POST and PUT
    std::string contentType;   // of the body
};

struct HttpResponse {
    // False: the request failed in transport (no answer); error says how.
    bool answered = false;
    QString error;
    int status = 0;
    std::string reason;
    QByteArray body;
    bool hasPragma = false;
    std::string pragma;        // the "Pragma" header
};

// One keep-alive connection to one host and port. send() runs on one thread at a time;
// stop() and isSocketOpen() may be called from another thread meanwhile.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Connect time-out, and read and write time-outs, in milliseconds.
    virtual void setTimeouts(int connectMs, int readMs) = 0;
    virtual HttpResponse send(const HttpRequest &request) = 0;
    // Whether a network connection is open now.
    virtual bool isSocketOpen() const = 0;
    // Shuts the socket: a request in flight fails at once; the next one connects again.
    virtual void stop() = 0;
};

class HttpClientFactory {
public:
    virtual ~HttpClientFactory() = default;
    // A client of host:port with keep-alive and the targets sent as given. With tls,
    // HTTPS with the server's certificate verified against caCertPath (a PEM file; empty:
    // the system's store) and the host name.
    virtual std::unique_ptr<HttpClient> createClient(const QString &host, int port, bool tls,
                                                     const QString &caCertPath) = 0;
};

// The module's one exported function (extern "C"): its factory, which lives as long as
// the process.
#define ZEL_NET_FACTORY_SYMBOL "zelHttpClientFactory1"
using ZelNetFactoryFunction = HttpClientFactory *(*)();

namespace zel {
// The transport's factory, loading the module on the first call (from any thread; the
// calls wait for each other): the file named by setHttpClientModule, then the installed
// one, then the one beside the program. Raises zel::Error naming the module's file when
// it cannot be loaded; the next call tries again.
HttpClientFactory &httpClientFactory();
// The module's file, looked for first (the tests name the one of their build).
void setHttpClientModule(const QString &file);
} // namespace zel
