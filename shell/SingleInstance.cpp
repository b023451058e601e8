#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    // The file stays: only its lock counts, and it goes with the descriptor.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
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
    const QString file = m_dataFolder + QStringLiteral("/Zel.lock");
    // An advisory lock on the open file: only a live process holds it, and nothing has
    // to reach the disk for it (the file's content is a note for people).
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        const QByteArray note = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) != 0 || ::write(fd, note.constData(), size_t(note.size())) != note.size())
            qCDebug(lcInstance, "cannot write the process number into %s", qUtf8Printable(file));
        listen();
        return Role::Primary;
    }
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (fd < 0 || error != EWOULDBLOCK) {
        // The folder cannot hold a lock (read-only, say): nothing to coordinate with.
        qCWarning(lcInstance, "cannot lock %s; starting without the check", qUtf8Printable(file));
        return Role::Primary;
    }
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
