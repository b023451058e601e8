#include "shell/FontPreload.h"

#include <QFontDatabase>
#include <QStringList>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace zel {

namespace {
std::mutex preloadMutex;   // the thread's start and end
std::thread preloader;

enum class Application { Coming, Ready, Gone };
std::mutex applicationMutex;
std::condition_variable applicationChanged;
Application application = Application::Coming;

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
} // namespace

void preloadFonts()
{
    const std::lock_guard<std::mutex> lock(preloadMutex);
    if (preloader.joinable())
        return;
    // fontconfig comes with Qt's GUI library when Qt uses it; without it there is
    // nothing to read ahead. Its set-up is safe to run beside Qt's: the first
    // configuration stored wins. Qt's font database is safe to use from any thread.
    using FcInitFunction = int (*)();
    auto *init = reinterpret_cast<FcInitFunction>(::dlsym(RTLD_DEFAULT, "FcInit"));
    if (!init)
        return;
    preloader = std::thread([init] {
        init();
        std::unique_lock<std::mutex> lock(applicationMutex);
        applicationChanged.wait(lock, [] { return application != Application::Coming; });
        if (application == Application::Ready) {
            lock.unlock();
            QFontDatabase::families();
        }
    });
}

void fontsApplicationReady() { setApplication(Application::Ready); }

void fontsPreloaded()
{
    setApplication(Application::Gone);   // not ready by now: it will not be waited for
    const std::lock_guard<std::mutex> lock(preloadMutex);
    if (preloader.joinable())
        preloader.join();
}

} // namespace zel
