#pragma once
// One running copy of the program per user and data folder. The first start holds a
// lock on a file in the data folder and listens on a local socket named after that
// folder; a later start finds the lock held, asks the running copy over the socket to
// bring its window to the front, and ends. A copy that crashed holds nothing: the
// system lets its lock go with the process, and its socket is replaced.
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace zel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this start runs: it holds the lock and listens
        Secondary, // another copy runs: it has been asked to come to the front
    };

    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this start's role; called once, before the database is opened.
    Role claim();

    // The local socket's name for a data folder: the same for every start on that
    // folder, different for another folder.
    static QString socketName(const QString &dataFolder);

Q_SIGNALS:
    // A later start asked for the window (Primary only).
    void activationRequested();

private:
    class Peer;
    void listen();
    void acceptPeers();
    bool askRunningCopy();

    QString m_dataFolder;
    QString m_name;
    QString m_socketPath;   // the socket's file: the name in the temporary folder
    int m_lockFd = -1;      // open, and locked, while this start is the running copy
    int m_listenFd = -1;
    QSocketNotifier *m_listener = nullptr;
};

} // namespace zel
