#pragma once
// One running copy of the program per user and data folder. The first start holds a
// lock file in the data folder and listens on a local socket named after that folder;
// a later start finds the lock held, asks the running copy over the socket to bring
// its window to the front, and ends. A lock or socket left behind by a copy that
// crashed does not count: the lock names a process that is gone.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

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
    void listen();
    bool askRunningCopy();

    QString m_dataFolder;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace zel
