#include "routines/ModuleFiles.h"

#include <QDir>
#include <QFileInfo>

namespace zel {

QStringList moduleFiles(const QString &named, const QString &name)
{
    // The program's folder, read from the process itself: QCoreApplication's cached
    // copy is not safe to fill from a pool thread while the window's thread reads it.
    const QString dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    QStringList files;
    if (!named.isEmpty())
        files << named;
    files << QDir::cleanPath(dir + QStringLiteral("/" ZEL_MODULE_DIR "/") + name) << dir + QLatin1Char('/') + name;
    return files;
}

} // namespace zel
