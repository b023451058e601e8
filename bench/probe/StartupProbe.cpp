// Loaded into a program with LD_PRELOAD by bench_startup, so that the program measured
// is the one shipped, unchanged. Set up when the application object is created, it
// watches for the first window put on screen and, once that window has been painted,
// prints "shown" and ends the program's event loop.
//
// With ZEL_PROBE_GAPS=<ms> it stays that long after the application object was created,
// a 5 ms timer ticking on the main thread from the event loop's first turn, then
// prints "gap <longest interval between two ticks> <most CPU time the main thread
// used between two ticks>" (in ms) and ends the loop. The second figure is the
// program's own work: on a busy machine the first also holds the waits for a core.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <time.h>

namespace {

qint64 threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Probe : public QObject {
public:
    Probe()
    {
        m_clock.start();
        m_gapsFor = qEnvironmentVariableIntValue("ZEL_PROBE_GAPS");
        if (m_gapsFor > 0) {
            m_tick.setInterval(5);
            QObject::connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
            m_tick.start();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Expose) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()) {
                m_seen = true;
                // Queued: the window paints on this same event first.
                QMetaObject::invokeMethod(this, [this] { shown(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void shown()
    {
        std::printf("shown\n");
        std::fflush(stdout);
        if (m_gapsFor <= 0)
            QCoreApplication::quit();
    }

    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (m_last >= 0) {
            m_longest = std::max(m_longest, now - m_last);
            m_busiest = std::max(m_busiest, cpu - m_lastCpu);
        }
        m_last = now;
        m_lastCpu = cpu;
        if (now >= qint64(m_gapsFor) * 1000000) {
            m_tick.stop();
            std::printf("gap %.1f %.1f\n", double(m_longest) / 1e6, double(m_busiest) / 1e6);
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    }

    QElapsedTimer m_clock;
    QTimer m_tick;
    int m_gapsFor = 0;
    qint64 m_last = -1;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_busiest = 0;
    bool m_seen = false;
};

void installProbe()
{
    auto *probe = new Probe;
    probe->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
