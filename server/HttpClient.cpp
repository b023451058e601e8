/*
 * Loads the HTTP transport's factory from a shared module on first use, then hands the same
 * factory to every later caller. The mutex serializes setHttpClientModule and httpClientFactory,
 * so concurrent first calls wait and load the module only once. A failed search leaves no factory
 * behind.
 */
#include "server/HttpClient.h"
#include "routines/ModuleFiles.h"
#include "routines/ZelError.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <mutex>

namespace {

std::mutex g_moduleMutex;
HttpClientFactory *g_factory = nullptr;   // under g_moduleMutex; set once

// Under g_moduleMutex. Named before main by the tests: made on first use.
QString &moduleFile()
{
    static QString file;
    return file;
}

HttpClientFactory *load(const QString &file, QString *error)
{
    QLibrary library(file);
    // Clients may outlive the library's bookkeeping at program end.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    const auto function = reinterpret_cast<ZelNetFactoryFunction>(library.resolve(ZEL_NET_FACTORY_SYMBOL));
    if (!function) {
        *error = library.errorString();
        return nullptr;
    }
    return function();
}

} // namespace

namespace zel {

void setHttpClientModule(const QString &file)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    moduleFile() = file;
}

HttpClientFactory &httpClientFactory()
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    if (g_factory)
        return *g_factory;
    const QString name = QStringLiteral("zel_net.so");
    QStringList faults;
    // Candidates are tried in turn. A missing file, or a library whose factory symbol does not
    // resolve, adds a note to faults and the loop goes on. The first factory obtained is kept in
    // g_factory for all later calls.
    for (const QString &file : moduleFiles(moduleFile(), name)) {
        if (!QFileInfo::exists(file)) {
            faults << QStringLiteral("%1: not found").arg(file);
            continue;
        }
        QString error;
        if ((g_factory = load(file, &error)))
            return *g_factory;
        faults << error;
    }
    // Reached only when no candidate gave a factory; g_factory stays null, so the next call
    // searches again.
    throw Error(QStringLiteral("Could not load the HTTP client module %1 (%2)").arg(name, faults.join(QStringLiteral("; "))));
}

} // namespace zel
