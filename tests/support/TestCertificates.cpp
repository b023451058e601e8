/*
 * Builds certificates for TLS tests in a new temporary folder by running the openssl command line
 * there. make writes one shared configuration plus the index and serial files that "openssl ca"
 * needs. It then creates two self-signed CAs, one server key with two signing requests, and four
 * signed certificates. The steps are chained with &&, so the first failing step stops the rest and
 * leaves its output in m_error. The path accessors rely on m_dir, which only make creates.
 */
#include "tests/support/TestCertificates.h"

#include <QFile>
#include <QProcess>

namespace zeltest {

namespace {

// One configuration for every step: the two CAs (for "openssl ca -name") and the
// extensions of each certificate.
const char kConfig[] = R"(
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused

[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[trusted]
certificate = ca.pem
private_key = ca.key
database = trusted-index.txt
serial = trusted-serial
new_certs_dir = .
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none

[other]
certificate = other-ca.pem
private_key = other-ca.key
database = other-index.txt
serial = other-serial
new_certs_dir = .
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none

[any]
commonName = supplied

[server_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost

[other_host_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
)";

// These options make a new elliptic-curve key on the named curve, and -nodes leaves it unencrypted
// so openssl never asks for a passphrase.
const QStringList kEcKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

} // namespace

QString TestCertificates::path(const QString &name) const { return m_dir->filePath(name); }

QString TestCertificates::caFile() const { return path(QStringLiteral("ca.pem")); }

QString TestCertificates::keyFile() const { return path(QStringLiteral("server.key")); }

QString TestCertificates::certFile(Kind kind) const
{
    switch (kind) {
    case Good: return path(QStringLiteral("good.pem"));
    case WrongHost: return path(QStringLiteral("wrong-host.pem"));
    case Expired: return path(QStringLiteral("expired.pem"));
    case UnknownCa: return path(QStringLiteral("unknown-ca.pem"));
    }
    // Reached only for a value outside the four enumerators; the result is an empty name.
    return QString();
}

bool TestCertificates::openssl(const QStringList &args)
{
    QProcess p;
    // Running in the temporary folder lets the relative names in the configuration (ca.pem, the
    // index and serial files, new_certs_dir ".") resolve there.
    p.setWorkingDirectory(m_dir->path());
    // With stderr merged into stdout, a failure message carries openssl's own explanation.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(10000)) {
        m_error = QStringLiteral("openssl did not start: %1").arg(p.errorString());
        return false;
    }
    p.waitForFinished(60000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2").arg(args.join(QLatin1Char(' ')),
                                                            QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::make()
{
    // Each make starts in a fresh folder, dropping the files of an earlier make.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    const auto write = [this](const QString &name, const QByteArray &text) {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    // Each CA section names its own empty index file and starting serial file. "openssl ca" reads
    // and updates these.
    if (!write("openssl.cnf", kConfig) || !write("trusted-index.txt", "") || !write("other-index.txt", "")
        || !write("trusted-serial", "1000\n") || !write("other-serial", "2000\n")) {
        m_error = QStringLiteral("cannot write the openssl configuration");
        return false;
    }
    const QStringList config{"-config", "openssl.cnf"};
    // Each CA is self-signed with the ca_ext extensions and is valid for 30 days.
    const auto makeCa = [&](const QString &name, const QString &subject) {
        return openssl(QStringList{"req", "-x509"} + kEcKey + config
                       + QStringList{"-keyout", name + ".key", "-out", name + ".pem", "-days", "30",
                                     "-subj", subject, "-extensions", "ca_ext"});
    };
    // "-name" chooses the CA section (trusted or other). -batch avoids prompts and -notext writes
    // PEM only. Since copy_extensions is none, only the named extension section ends up in the
    // certificate.
    const auto sign = [&](const QString &ca, const QString &csr, const QString &out, const QString &extensions,
                          const QStringList &validity) {
        return openssl(QStringList{"ca", "-batch", "-notext", "-name", ca, "-in", csr, "-out", out,
                                   "-extensions", extensions}
                       + config + validity);
    };
    const QStringList month{"-days", "30"};
    // The CAs must exist before anything is signed. Both requests come before the four signatures,
    // and the expired certificate gets fixed start and end dates instead of "-days 30".
    return makeCa("ca", "/CN=Zel Test CA") && makeCa("other-ca", "/CN=Zel Other Test CA")
           && openssl(QStringList{"req", "-new"} + kEcKey + config
                      + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"})
           && openssl(QStringList{"req", "-new", "-key", "server.key", "-out", "other-host.csr",
                                  "-subj", "/CN=other.example"} + config)
           && sign("trusted", "server.csr", "good.pem", "server_ext", month)
           && sign("trusted", "other-host.csr", "wrong-host.pem", "other_host_ext", month)
           && sign("trusted", "server.csr", "expired.pem", "server_ext",
                   {"-startdate", "20200101000000Z", "-enddate", "20201231235959Z"})
           && sign("other", "server.csr", "unknown-ca.pem", "server_ext", month);
}

} // namespace zeltest
