// The connection watch and its mirror on the "Sincronizar" item.
#include "server/CM.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

void TformPrincipal::TimeTestaConexaoTimer()
{
    // The exchange both tests and sets the flag, so only one test runs at a time; the flag is
    // cleared only once the result reaches the user-interface thread.
    if (!CM || m_watchBusy.exchange(true))
        return; // the previous test is still going: skip this tick
    QPointer<TformPrincipal> self(this);
    TDSRestConnection *connection = CM->DSRestConnection1;
    QThreadPool::globalInstance()->start([self, connection] {
        bool result = false;
        try {
            // Any exception counts as unreachable.
            connection->TestConnection();
            result = true;
        } catch (...) {
            result = false;
        }
        // Applied on the user-interface thread, and skipped if the window is gone.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, result] {
            if (!self)
                return;
            self->m_watchBusy.store(false);
            if (DM)
                DM->setvConectado(result);
            self->lbiSincronizar->setEnabled(result);
            Q_EMIT self->watchResult(result);
        }, Qt::QueuedConnection);
    });
}

// Mirrors the stored connection flag, which the version check can also clear.
void TformPrincipal::Timer2Timer()
{
    if (DM)
        lbiSincronizar->setEnabled(DM->vConectado());
}
