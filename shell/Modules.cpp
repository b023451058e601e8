/*
 * Finds and loads the program's plugin modules by file, caching each module's root object once per
 * file, and can map a module's file in advance on a thread-pool thread so that a later load on the
 * user-interface thread finds it already mapped.
 */
#include "shell/Modules.h"
#include "routines/ModuleFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>
#include <QThreadPool>
#include <utility>

namespace zel {

QObject *loadModule(const QString &named, const QString &name, const char *iid, const char *what)
{
    // Candidates are tried in order; one that exists but does not load, or lacks the interface, is
    // reported and the next is tried.
    const QStringList files = moduleFiles(named, name);
    for (const QString &file : files) {
        if (!QFileInfo::exists(file))
            continue;
        QPluginLoader loader(file);
        QObject *root = loader.instance();
        // qt_metacast confirms that the root implements the interface iid.
        if (root && root->qt_metacast(iid))
            return root;
        qWarning("zel: %s", qPrintable(loader.errorString()));
    }
    qWarning("zel: %s was not found (%s)", what, qPrintable(files.join(QStringLiteral(", "))));
    return nullptr;
}

void preloadModule(const QString &named, const QString &name, std::function<void()> done)
{
    QThreadPool::globalInstance()->start([files = moduleFiles(named, name), done = std::move(done)] {
        // The same file loadModule picks: the first present. Its errors are told there.
        for (const QString &file : files) {
            if (QFileInfo::exists(file)) {
                QPluginLoader(file).load();
                break;
            }
        }
        // Queued to the application object, so done runs on its thread whether or not anything was
        // loaded.
        QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
    });
}

QObject *Module::root()
{
    // Loaded only once per file: a failure stays cached as null until setFile names another file.
    if (!std::exchange(m_tried, true))
        m_root = loadModule(m_named, m_name, m_iid, m_what);
    return m_root;
}

void Module::setFile(const QString &named)
{
    if (named == m_named)
        return;
    m_named = named;
    m_tried = false;
    m_preloading = false;
    m_root = nullptr;
}

} // namespace zel
