#pragma once
// Certificates for TLS tests, made with the openssl command line in a temporary folder:
// a CA that clients trust and the reference server's certificates, one good and some
// that a client must refuse. All server certificates share one key.
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zeltest {

class TestCertificates {
public:
    enum Kind {
        Good,        // by the trusted CA, for IP:127.0.0.1 and DNS:localhost
        WrongHost,   // by the trusted CA, for DNS:other.example only
        Expired,     // by the trusted CA, for 127.0.0.1, valid in 2020 only
        UnknownCa,   // for 127.0.0.1, by a CA that clients do not trust
    };

    // Makes every file; false with errorString() when openssl fails.
    bool make();
    QString errorString() const { return m_error; }

    QString caFile() const;   // the trusted CA's certificate (PEM)
    QString certFile(Kind kind) const;
    QString keyFile() const;

private:
    bool openssl(const QStringList &args);
    QString path(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_error;
};

} // namespace zeltest
