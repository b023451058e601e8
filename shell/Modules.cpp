#include "shell/Modules.h"
#include "routines/ModuleFiles.h"

#include <QFileInfo>
#include <QPluginLoader>

namespace zel {

QObject *loadModule(const QString &named, const QString &name, const char *iid, const char *what)
{
    const QStringList files = moduleFiles(named, name);
    for (const QString &file : files) {
        if (!QFileInfo::exists(file))
            continue;
        QPluginLoader loader(file);
        QObject *root = loader.instance();
        if (root && root->qt_metacast(iid))
            return root;
        qWarning("zel: %s", qPrintable(loader.errorString()));
    }
    qWarning("zel: %s was not found (%s)", what, qPrintable(files.join(QStringLiteral(", "))));
    return nullptr;
}

} // namespace zel
