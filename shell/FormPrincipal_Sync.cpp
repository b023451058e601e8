// The synchronisation run and the version check.
#include "routines/AwaitTask.h"
#include "routines/Seams.h"
#include "server/CM.h"
#include "server/DSRestConnection.h"
#include "shell/AniIndicator.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>

namespace {
const QString kServidorIndisponivel = QStringLiteral("Servidor indisponível, sincronização não concluída !!! ");
// Settings key of the moment of the last complete run (ISO 8601, local time).
const QString kUltimaSincronizacao = QStringLiteral("UltimaSincronizacao");

QString ultimaSincronizacaoText(const QDateTime &moment)
{
    return QStringLiteral("Última sincronização: ") + moment.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}
} // namespace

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
        bool skipped = false;   // a probe found the server unreachable
        try {
            for (Step step : steps) {
                if (stop->load())
                    break;   // the window is gone: the program is ending
                if (DM->TestaConexao())
                    (DM->*step)();
                else
                    skipped = true;
            }
        } catch (const std::exception &e) {
            failure = zel::errorText(e);
        } catch (...) {
            failure = QStringLiteral("Erro desconhecido");
        }
        // Complete: every step ran, none was skipped, no error ended the run.
        const bool complete = failure.isNull() && !skipped && !stop->load();
        // The completion step runs on the user-interface thread, also after an error.
        zel::RunOnUiThread([self, complete] {
            if (!self)
                return;
            if (complete)
                self->GravaUltimaSincronizacao(QDateTime::currentDateTime());
            self->TimeTestaConexao->start();
            self->AniSpinner->setAnimating(false);
            self->AniIndicator1->setVisible(false);
            QApplication::processEvents();
            self->m_syncRunning.store(false);
        }, true);
        // One message at most: an error, else the steps the server was not there for.
        if (!stop->load()) {
            if (!failure.isNull())
                zel::ShowMessage(QStringLiteral("Erro ao Sincronizar !!! ") + failure);
            else if (skipped)
                zel::ShowMessage(kServidorIndisponivel);
        }
        zel::RunOnUiThread([self] {
            if (self)
                Q_EMIT self->syncFinished();
        }, false);
    });
}

void TformPrincipal::Timer1Timer()
{
    // A command waiting for the server (or a write) keeps its place: no second command
    // starts from a tick meanwhile.
    if (zel::CommandWaiting())
        return;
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
    // The test and the query run off this thread while the window keeps painting, and
    // they never wait for the connection: when a request is in flight (a watch test
    // against a silent server, a download) the check comes back at the next tick. When
    // the watch already finds the server unreachable the test is not repeated, and a
    // failed test marks the server unreachable at once, so the version query never
    // waits on a server that does not answer.
    enum class Versao { Igual, Outra, Ocupado };
    const QString versao = FvVersao;
    const bool conectado = DM && DM->vConectado();
    if (!conectado)
        setvConectado(false);
    TRotinasGerais *rotinas = RotGer.get();
    const Versao resposta = zel::AwaitTask([rotinas, conectado, versao] {
        TDSRestConnection::NoWait noWait;
        if (conectado) {
            const std::optional<bool> reached = rotinas->TryTestaConexao();
            if (!reached)
                return Versao::Ocupado;
            if (!*reached && DM)
                DM->setvConectado(false);
        }
        try {
            return !DM || DM->VerVersao(versao) ? Versao::Igual : Versao::Outra;
        } catch (const ConnectionBusy &) {
            return Versao::Ocupado;
        }
    });
    if (resposta == Versao::Outra) {
        zel::AskYesNo(QStringLiteral("Existe uma Nova versão do Sistema, deseja Atualizar agora ???"),
                      [this](int answer) {
                          if (answer == zel::mrYes)
                              lbiAtualizaSistemaClick(this);
                      });
    }
}

void TformPrincipal::MostraUltimaSincronizacao()
{
    QDateTime moment;
    try {
        if (DM)
            moment = QDateTime::fromString(DM->GravaRegistro(kUltimaSincronizacao, QString()), Qt::ISODate);
    } catch (const std::exception &) {
        moment = QDateTime();   // an unreadable store: as before any run
    }
    lbUltimaSinc->setText(moment.isValid() ? ultimaSincronizacaoText(moment) : QString());
    lbUltimaSinc->setVisible(moment.isValid());
}

void TformPrincipal::GravaUltimaSincronizacao(const QDateTime &moment)
{
    const QString value = moment.toString(Qt::ISODate);
    try {
        if (DM)
            DM->GravaRegistro(kUltimaSincronizacao, value);
    } catch (const std::exception &) {
        // A store that cannot be written: this session still shows the moment.
    }
    lbUltimaSinc->setText(ultimaSincronizacaoText(moment));
    lbUltimaSinc->setVisible(true);
}
