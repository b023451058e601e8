#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Off by default; QT_LOGGING_RULES="zel.instance.debug=true" shows what each start did.
Q_LOGGING_CATEGORY(lcInstance, "zel.instance", QtWarningMsg)

namespace zel {

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
constexpr int kConnectMs = 5000;   // the running copy may be between its lock and its listen
constexpr qsizetype kMaxLine = 4096;

// The address of the socket file path; false when the path does not fit.
bool socketAddress(const QByteArray &path, sockaddr_un *address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}
} // namespace

// One start that connected: its lines are read as they come; it goes when it hangs up.
class SingleInstance::Peer : public QObject {
public:
    Peer(int fd, SingleInstance *owner) : QObject(owner), m_fd(fd), m_owner(owner), m_notifier(fd, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { read(); });
    }
    ~Peer() override { ::close(m_fd); }

    void read()
    {
        bool ended = false;
        for (;;) {
            char chunk[512];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, qsizetype(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            ended = n == 0 || errno != EAGAIN;
            break;
        }
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end + 1);
            m_buffer.remove(0, end + 1);
            if (line == kActivate) {
                qCDebug(lcInstance, "another start asked for the window");
                Q_EMIT m_owner->activationRequested();
            }
        }
        if (ended || m_buffer.size() > kMaxLine) {
            m_notifier.setEnabled(false);
            deleteLater();
        }
    }

private:
    int m_fd;
    SingleInstance *m_owner;
    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_dataFolder(QDir(dataFolder).absolutePath()), m_name(socketName(dataFolder)),
      m_socketPath(QDir::tempPath() + QLatin1Char('/') + m_name)
{
}

SingleInstance::~SingleInstance()
{
    // Peer has no meta-object of its own (findChildren<Peer *> would match every child).
    const QObjectList children = this->children();
    for (QObject *child : children) {
        if (auto *peer = dynamic_cast<Peer *>(child))
            delete peer;
    }
    if (m_listenFd >= 0) {
        delete m_listener;
        ::close(m_listenFd);
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
    // The lock file stays: only its lock counts, and it goes with the descriptor.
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
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address;
    if (!socketAddress(path, &address)) {
        qCWarning(lcInstance, "cannot listen on %s: the path is too long", path.constData());
        return;
    }
    // Bound in a folder only the user can enter, then renamed into place (over a socket
    // left by a copy that crashed): it is never there for others to connect to.
    QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/zel-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        qCWarning(lcInstance, "cannot listen on %s: %s", path.constData(), std::strerror(errno));
        return;
    }
    const QByteArray bound = folder + "/s";
    sockaddr_un boundAddress;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool listening = fd >= 0 && socketAddress(bound, &boundAddress)
        && ::bind(fd, reinterpret_cast<const sockaddr *>(&boundAddress), sizeof boundAddress) == 0
        && ::chmod(bound.constData(), S_IRWXU) == 0 && ::listen(fd, 50) == 0
        && ::rename(bound.constData(), path.constData()) == 0;
    const int error = errno;
    ::unlink(bound.constData());
    ::rmdir(folder.constData());
    if (!listening) {
        if (fd >= 0)
            ::close(fd);
        qCWarning(lcInstance, "cannot listen on %s: %s", path.constData(), std::strerror(error));
        return;
    }
    m_listenFd = fd;
    m_listener = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listener, &QSocketNotifier::activated, this, [this] { acceptPeers(); });
    qCDebug(lcInstance, "running alone on %s; listening on %s", qUtf8Printable(m_dataFolder), qUtf8Printable(m_name));
}

void SingleInstance::acceptPeers()
{
    for (;;) {
        const int peer = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;   // none left
        }
        (new Peer(peer, this))->read();   // what arrived before the connection was taken
    }
}

bool SingleInstance::askRunningCopy()
{
    sockaddr_un address;
    if (!socketAddress(QFile::encodeName(m_socketPath), &address))
        return false;
    const QDeadlineTimer deadline(kConnectMs);
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const timeval wait{0, 500 * 1000};   // a full backlog makes connect wait
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        ::close(fd);
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    // The line stays in the socket for the running copy after this end closes.
    const bool sent = ::send(fd, kActivate.constData(), size_t(kActivate.size()), MSG_NOSIGNAL) == kActivate.size();
    ::close(fd);
    return sent;
}

} // namespace zel
