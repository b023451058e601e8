#include "shell/Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace zel {

QObject *loadModule(const QString &named, const QString &name, const char *iid, const char *what)
{
    const QString dir = QCoreApplication::applicationDirPath();
    QStringList files;
    if (!named.isEmpty())
        files << named;
    files << QDir::cleanPath(dir + QStringLiteral("/" ZEL_MODULE_DIR "/") + name) << dir + QLatin1Char('/') + name;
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
