#include "shell/FontPreload.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>
#include <condition_variable>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace zel {

namespace {
std::mutex preloadMutex;   // the thread's start and end
std::thread preloader;
std::optional<cpu_set_t> preloaderCores;   // to give back once it has started

enum class Application { Coming, Ready, Gone };
std::mutex applicationMutex;
std::condition_variable applicationChanged;
Application application = Application::Coming;
bool fontconfigSetUp = false;   // the thread's fontconfig set-up has returned
// Who looks up the application font's family: the thread once Qt's database is filled,
// unless the window's thread came for it first (it then looks it up beside the filling).
enum class Resolver { None, Thread, Window };
Resolver resolver = Resolver::None;
QString resolvedByThread;

void setApplication(Application state)
{
    {
        const std::lock_guard<std::mutex> lock(applicationMutex);
        if (application != Application::Coming)
            return;
        application = state;
    }
    applicationChanged.notify_all();
}

// fontconfig comes with Qt's GUI library when Qt uses it: its functions are looked up
// in the program rather than linked, and without it there is nothing to do.
template <typename F> F *fontconfigFunction(const char *name)
{
    return reinterpret_cast<F *>(::dlsym(RTLD_DEFAULT, name));
}

struct Fontconfig {
    decltype(&FcPatternCreate) patternCreate = fontconfigFunction<decltype(FcPatternCreate)>("FcPatternCreate");
    decltype(&FcPatternAddString) addString = fontconfigFunction<decltype(FcPatternAddString)>("FcPatternAddString");
    decltype(&FcPatternAddInteger) addInteger = fontconfigFunction<decltype(FcPatternAddInteger)>("FcPatternAddInteger");
    decltype(&FcConfigSubstitute) substitute = fontconfigFunction<decltype(FcConfigSubstitute)>("FcConfigSubstitute");
    decltype(&FcDefaultSubstitute) defaultSubstitute = fontconfigFunction<decltype(FcDefaultSubstitute)>("FcDefaultSubstitute");
    decltype(&FcFontMatch) match = fontconfigFunction<decltype(FcFontMatch)>("FcFontMatch");
    decltype(&FcPatternGetString) getString = fontconfigFunction<decltype(FcPatternGetString)>("FcPatternGetString");
    decltype(&FcPatternDestroy) destroy = fontconfigFunction<decltype(FcPatternDestroy)>("FcPatternDestroy");
    decltype(&FcConfigCreate) configCreate = fontconfigFunction<decltype(FcConfigCreate)>("FcConfigCreate");
    decltype(&FcConfigParseAndLoad) parseAndLoad = fontconfigFunction<decltype(FcConfigParseAndLoad)>("FcConfigParseAndLoad");
    decltype(&FcConfigGetCacheDirs) cacheDirs = fontconfigFunction<decltype(FcConfigGetCacheDirs)>("FcConfigGetCacheDirs");
    decltype(&FcStrListNext) next = fontconfigFunction<decltype(FcStrListNext)>("FcStrListNext");
    decltype(&FcStrListDone) done = fontconfigFunction<decltype(FcStrListDone)>("FcStrListDone");
    decltype(&FcConfigBuildFonts) buildFonts = fontconfigFunction<decltype(FcConfigBuildFonts)>("FcConfigBuildFonts");
    decltype(&FcConfigSetCurrent) setCurrent = fontconfigFunction<decltype(FcConfigSetCurrent)>("FcConfigSetCurrent");
    decltype(&FcConfigDestroy) configDestroy = fontconfigFunction<decltype(FcConfigDestroy)>("FcConfigDestroy");
    decltype(&FcInit) init = fontconfigFunction<decltype(FcInit)>("FcInit");

    // What resolvedFontFamily uses.
    bool canMatch() const
    {
        return patternCreate && addString && addInteger && substitute && defaultSubstitute && match && getString
            && destroy;
    }
    // What readFontconfigConfiguration and the start's thread use.
    bool canSetUp() const
    {
        return configCreate && parseAndLoad && cacheDirs && next && done && buildFonts && setCurrent && configDestroy;
    }
};

const Fontconfig &fontconfig()
{
    static const Fontconfig fc;
    return fc;
}

// A new thread is most often queued on its creator's core, and starts only when that
// core is free or the thread is moved (1 to 3 ms here); kept off the creator's core it
// starts at once on another. Answers the cores the thread may run on before (empty:
// nothing changed).
std::optional<cpu_set_t> startOffThisCore(pthread_t thread)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int here = ::sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || ::pthread_getaffinity_np(thread, sizeof allowed, &allowed) != 0
        || !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2)
        return std::nullopt;
    cpu_set_t elsewhere = allowed;
    CPU_CLR(here, &elsewhere);
    if (::pthread_setaffinity_np(thread, sizeof elsewhere, &elsewhere) != 0)
        return std::nullopt;
    return allowed;
}
} // namespace

void preloadFonts()
{
    const std::lock_guard<std::mutex> lock(preloadMutex);
    if (preloader.joinable())
        return;
    // Its set-up is safe to run beside Qt's: fontconfig counts the users of its current
    // configuration, and one made current here replaces an equal one. Qt's font
    // database is safe to use from any thread.
    if (!fontconfig().init)
        return;
    {
        const std::lock_guard<std::mutex> state(applicationMutex);
        resolver = Resolver::None;
        resolvedByThread.clear();
    }
    preloader = std::thread([] {
        // The configuration is made current before anyone asks for it, and FcInit finds
        // it (or, when it could not be read so, reads it its own way).
        if (FcConfig *config = readFontconfigConfiguration()) {
            fontconfig().setCurrent(config);
            fontconfig().configDestroy(config);   // the current one holds its own reference
        }
        fontconfig().init();
        std::unique_lock<std::mutex> lock(applicationMutex);
        fontconfigSetUp = true;
        applicationChanged.notify_all();
        applicationChanged.wait(lock, [] { return application != Application::Coming; });
        if (application == Application::Ready) {
            lock.unlock();
            QFontDatabase::families();
            lock.lock();
            if (resolver != Resolver::None)
                return;
            resolver = Resolver::Thread;
            lock.unlock();
            const QString family = resolvedFontFamily(QGuiApplication::font().family());
            lock.lock();
            resolvedByThread = family;
        }
    });
    preloaderCores = startOffThisCore(preloader.native_handle());
}

void fontsApplicationReady()
{
    {
        // Started by now: it may run on any core again.
        const std::lock_guard<std::mutex> lock(preloadMutex);
        if (preloaderCores && preloader.joinable())
            ::pthread_setaffinity_np(preloader.native_handle(), sizeof(cpu_set_t), &*preloaderCores);
        preloaderCores.reset();
    }
    setApplication(Application::Ready);
}

void fontsPreloaded()
{
    setApplication(Application::Gone);   // not ready by now: it will not be waited for
    const std::lock_guard<std::mutex> lock(preloadMutex);
    if (preloader.joinable())
        preloader.join();
}

QString resolvedFontFamily(const QString &family)
{
    static const QStringList generic = {QStringLiteral("Sans Serif"), QStringLiteral("Serif"),
                                        QStringLiteral("Monospace")};
    if (!generic.contains(family, Qt::CaseInsensitive))
        return {};
    const Fontconfig &fc = fontconfig();
    if (!fc.canMatch())
        return {};
    // The pattern of Qt's fallback search for a normal, upright font of any style; its
    // first family is the best match's.
    FcPattern *pattern = fc.patternCreate();
    if (!pattern)
        return {};
    const QByteArray name = family.toUtf8();
    fc.addString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    fc.addInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    fc.substitute(nullptr, pattern, FcMatchPattern);
    fc.defaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = fc.match(nullptr, pattern, &result);
    QString resolved;
    FcChar8 *matched = nullptr;
    if (match && fc.getString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched)
        resolved = QString::fromUtf8(reinterpret_cast<const char *>(matched));
    if (match)
        fc.destroy(match);
    fc.destroy(pattern);
    // Only a family Qt's database holds: anything else stays Qt's to resolve.
    if (resolved.compare(family, Qt::CaseInsensitive) == 0 || !QFontDatabase::families().contains(resolved))
        return {};
    return resolved;
}

FcConfig *readFontconfigConfiguration()
{
    const Fontconfig &fc = fontconfig();
    if (!fc.canSetUp() || qEnvironmentVariableIsSet("FC_DEBUG"))
        return nullptr;
    FcConfig *config = fc.configCreate();
    if (!config)
        return nullptr;
    bool read = fc.parseAndLoad(config, nullptr, FcTrue);
    if (read) {
        FcStrList *dirs = fc.cacheDirs(config);
        read = dirs && fc.next(dirs);
        if (dirs)
            fc.done(dirs);
    }
    if (!read || !fc.buildFonts(config)) {
        fc.configDestroy(config);
        return nullptr;
    }
    return config;
}

void settleApplicationFont()
{
    bool threadResolves = false;
    {
        // Once fontconfig is set up the name can be looked up here, beside the thread's
        // filling of Qt's database; the thread looks it up itself when it is done first.
        const std::lock_guard<std::mutex> start(preloadMutex);
        if (preloader.joinable()) {
            std::unique_lock<std::mutex> lock(applicationMutex);
            applicationChanged.wait(lock, [] { return fontconfigSetUp; });
            threadResolves = resolver == Resolver::Thread;
            if (!threadResolves)
                resolver = Resolver::Window;
        }
    }
    QFont font = QGuiApplication::font();
    QString family = threadResolves ? QString() : resolvedFontFamily(font.family());
    fontsPreloaded();
    if (threadResolves) {
        const std::lock_guard<std::mutex> lock(applicationMutex);
        family = resolvedByThread;
    }
    if (family.isEmpty())
        return;
    font.setFamilies({family});
    QApplication::setFont(font);
}

} // namespace zel
