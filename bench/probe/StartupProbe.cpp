// Loaded into a program with LD_PRELOAD by bench_startup, so that the program measured
// is the one shipped, unchanged. Set up when the application object is created, it
// watches for the first window put on screen and, once that window has been painted,
// prints "shown" and ends the program's event loop.
//
// With ZEL_PROBE_GAPS=<ms> it stays that long after the application object was created,
// a 5 ms timer ticking on the main thread from the event loop's first turn, then
// prints "gap <longest interval between two ticks in ms>" and ends the loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>

namespace {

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
        if (m_last >= 0)
            m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        if (now >= qint64(m_gapsFor) * 1000000) {
            m_tick.stop();
            std::printf("gap %.1f\n", double(m_longest) / 1e6);
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    }

    QElapsedTimer m_clock;
    QTimer m_tick;
    int m_gapsFor = 0;
    qint64 m_last = -1;
    qint64 m_longest = 0;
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
