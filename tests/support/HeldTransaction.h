#pragma once
// A write transaction on DM->DBZel held open by another thread, as a download holds
// its own: it inserts with sql, stays open until release() (or, should the test never
// get there, 30 s), then rolls back.
#include "store/DM.h"

#include <QSemaphore>
#include <QString>
#include <atomic>
#include <thread>

namespace zeltest {

class HeldTransaction {
public:
    explicit HeldTransaction(const QString &sql)
        : m_thread([this, sql] {
              {
                  zel::Transaction t(DM->DBZel);
                  DM->DBZel.execBatch(sql);
                  m_begun.release();
                  m_release.tryAcquire(1, 30000);
                  m_open = false;
              }
              m_ended.release();
          })
    {
        m_begun.acquire();
    }
    ~HeldTransaction()
    {
        release();
        m_thread.join();
    }
    bool isOpen() const { return m_open; }
    void release()
    {
        if (!m_released.exchange(true))
            m_release.release();
    }

private:
    QSemaphore m_begun, m_release, m_ended;
    std::atomic<bool> m_open{true};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

} // namespace zeltest
