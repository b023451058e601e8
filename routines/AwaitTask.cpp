#include "routines/AwaitTask.h"
#include "routines/Seams.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zel {

namespace {
std::mutex g_handlerMutex;
std::function<void(bool)> g_busy;
std::function<void()> g_ending;
int g_depth = 0;                    // user-interface thread only
std::atomic<bool> g_waiting{false};

// Threads of their own: the global pool may be taken by a run and a connection test.
QThreadPool *commandPool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(4);
    }
    return pool;
}

void callBusy(bool on)
{
    std::function<void(bool)> handler;
    {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        handler = g_busy;
    }
    if (handler)
        handler(on);
}

class BusyScope {
public:
    BusyScope()
    {
        if (g_depth++ == 0) {
            g_waiting.store(true);
            callBusy(true);
        }
    }
    ~BusyScope()
    {
        if (--g_depth == 0) {
            g_waiting.store(false);
            callBusy(false);
        }
    }
};
} // namespace

bool CommandWaiting() { return g_waiting.load(); }

void setBusyHandler(std::function<void(bool)> handler)
{
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_busy = std::move(handler);
}

void setEndingHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_ending = std::move(handler);
}

void detail::awaitJob(const std::function<void()> &job)
{
    if (!QCoreApplication::instance() || !IsUiThread()) {
        job();
        return;
    }
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    bool seen = false;   // the loop was ended by the job's own hand-over
    BusyScope busy;
    QEventLoop loop;
    commandPool()->start([state, &job, &loop, &seen] {
        job();
        // Posted before done is set: the loop outlives the posting. A posted call to a
        // loop that is gone is dropped with it.
        QMetaObject::invokeMethod(&loop, [&loop, &seen] {
            seen = true;
            loop.quit();
        }, Qt::QueuedConnection);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
        }
        state->ended.notify_all();
    });
    loop.exec();
    if (seen) {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->ended.wait(lock, [&] { return state->done; });
        return;
    }
    // The application is ending (its event loops no longer turn): cut the work short,
    // and let it end before its references go, still handing work over to this thread.
    std::function<void()> ending;
    {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        ending = g_ending;
    }
    if (ending)
        ending();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            if (state->ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return state->done; }))
                break;
        }
        QCoreApplication::processEvents();
    }
    throw Ending();
}

} // namespace zel
