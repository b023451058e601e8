#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

// Off by default; QT_LOGGING_RULES="zel.instance.debug=true" shows what each start did.
Q_LOGGING_CATEGORY(lcInstance, "zel.instance", QtWarningMsg)

namespace zel {

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
constexpr int kConnectMs = 5000;   // the running copy may be between its lock and its listen
} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_dataFolder(QDir(dataFolder).absolutePath()), m_name(socketName(dataFolder))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::socketName(const QString &dataFolder)
{
    const QByteArray key = QDir(dataFolder).absolutePath().toUtf8();
    return QStringLiteral("zel-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

SingleInstance::Role SingleInstance::claim()
{
    QDir().mkpath(m_dataFolder);
    m_lock = std::make_unique<QLockFile>(m_dataFolder + QStringLiteral("/Zel.lock"));
    // Only a live process holds the lock: a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Role::Primary;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock (read-only, say): nothing to coordinate with.
        qCWarning(lcInstance, "cannot lock %s; starting without the check", qUtf8Printable(m_lock->fileName()));
        m_lock.reset();
        return Role::Primary;
    }
    m_lock.reset();
    if (askRunningCopy())
        qCDebug(lcInstance, "another copy runs on %s; it was asked for its window", qUtf8Printable(m_dataFolder));
    else
        qCWarning(lcInstance, "another copy holds %s but does not answer", qUtf8Printable(m_dataFolder));
    return Role::Secondary;
}

void SingleInstance::listen()
{
    // A socket left by a copy that crashed would refuse the name.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        qCWarning(lcInstance, "cannot listen on %s: %s", qUtf8Printable(m_name), qUtf8Printable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            auto read = [this, peer] {
                while (peer->canReadLine()) {
                    if (peer->readLine() == kActivate) {
                        Q_EMIT activationRequested();
                        qCDebug(lcInstance, "another start asked for the window");
                    }
                }
            };
            connect(peer, &QLocalSocket::readyRead, this, read);
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            read();   // what arrived before the connection was taken
        }
    });
    qCDebug(lcInstance, "running alone on %s; listening on %s", qUtf8Printable(m_dataFolder), qUtf8Printable(m_name));
}

bool SingleInstance::askRunningCopy()
{
    const QDeadlineTimer deadline(kConnectMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_name);
        if (socket.waitForConnected(500))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    socket.write(kActivate);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    const bool sent = socket.bytesToWrite() == 0 && socket.state() == QLocalSocket::ConnectedState;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return sent;
}

} // namespace zel
