// The synchronisation run and the version check.
#include "routines/Seams.h"
#include "server/CM.h"
#include "shell/AniIndicator.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>

void TformPrincipal::lbiSincronizarClick(QObject *)
{
    if (m_syncRunning.exchange(true))
        return; // a run is going: runs never overlap
    TimeTestaConexao->stop();
    closeDrawer();
    AniIndicator1->setVisible(true);
    AniSpinner->setAnimating(true);

    QPointer<TformPrincipal> self(this);
    auto stop = m_runStop = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([self, stop] {
        using Step = void (TDM::*)();
        static const Step steps[] = {
            &TDM::RecebePedidos, &TDM::RecebeItemPedidos, &TDM::RecebeAdiantamentos,
            &TDM::RecebeOlerite, &TDM::RecebeAssHolerite, &TDM::VerificaPedidos,
            &TDM::VerificaCorren, &TDM::AtuaAssHolerite, &TDM::AtuaURLs,
        };
        QString failure;
        try {
            for (Step step : steps) {
                if (stop->load())
                    break;   // the window is gone: the program is ending
                if (DM->TestaConexao())
                    (DM->*step)();
            }
        } catch (const std::exception &e) {
            failure = zel::errorText(e);
        } catch (...) {
            failure = QStringLiteral("Erro desconhecido");
        }
        // The completion step runs on the user-interface thread, also after an error.
        zel::RunOnUiThread([self] {
            if (!self)
                return;
            self->TimeTestaConexao->start();
            self->AniSpinner->setAnimating(false);
            self->AniIndicator1->setVisible(false);
            QApplication::processEvents();
            self->m_syncRunning.store(false);
        }, true);
        if (!failure.isNull() && !stop->load())
            zel::ShowMessage(QStringLiteral("Erro ao Sincronizar !!! ") + failure);
        zel::RunOnUiThread([self] {
            if (self)
                Q_EMIT self->syncFinished();
        }, false);
    });
}

void TformPrincipal::Timer1Timer()
{
    Timer1->stop();
    // The timer comes back only once the check is over and any box it showed (the
    // question, an error) has been closed: a box runs its own event loop, so restarting
    // earlier would stack a new box every tick.
    QPointer<TformPrincipal> self(this);
    zel::Guarded([this] { VerificaVersao(); });
    if (self)
        self->Timer1->start();
}

void TformPrincipal::VerificaVersao()
{
    // The test runs on this thread, so it never waits for the connection: when a request
    // is in flight (a watch test against a silent server, a download) the check comes
    // back at the next tick. When the watch already finds the server unreachable the
    // test is not repeated, and a failed test marks the server unreachable at once, so
    // the version query below never waits on a server that does not answer.
    if (DM && DM->vConectado()) {
        const std::optional<bool> reached = RotGer->TryTestaConexao();
        if (!reached)
            return;
        if (!*reached)
            DM->setvConectado(false);
    } else {
        setvConectado(false);
    }
    if (DM && !DM->VerVersao(FvVersao)) {
        zel::AskYesNo(QStringLiteral("Existe uma Nova versão do Sistema, deseja Atualizar agora ???"),
                      [this](int answer) {
                          if (answer == zel::mrYes)
                              lbiAtualizaSistemaClick(this);
                      });
    }
}
