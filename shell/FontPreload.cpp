#include "shell/FontPreload.h"

#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace zel {

namespace {
std::mutex preloadMutex;
std::thread preloader;
} // namespace

void preloadFonts()
{
    const std::lock_guard<std::mutex> lock(preloadMutex);
    if (preloader.joinable())
        return;
    // fontconfig comes with Qt's GUI library when Qt uses it; without it there is
    // nothing to read ahead. Its set-up is safe to run beside Qt's: the first
    // configuration stored wins, and the window waits for this one before it needs one.
    using FcInitFunction = int (*)();
    auto *init = reinterpret_cast<FcInitFunction>(::dlsym(RTLD_DEFAULT, "FcInit"));
    if (!init)
        return;
    preloader = std::thread([init] { init(); });
}

void fontsPreloaded()
{
    const std::lock_guard<std::mutex> lock(preloadMutex);
    if (preloader.joinable())
        preloader.join();
}

} // namespace zel
