#include "routines/Seams.h"
#include "routines/ZelError.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <mutex>

namespace zel {

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

namespace {
std::atomic<DialogHandler *> g_dialogs{nullptr};
std::mutex g_terminateMutex;
std::function<void()> g_terminate;
} // namespace

void setDialogHandler(DialogHandler *handler) { g_dialogs.store(handler); }
DialogHandler *dialogHandler() { return g_dialogs.load(); }

bool IsUiThread()
{
    auto *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void RunOnUiThread(const std::function<void()> &fn, bool wait)
{
    auto *app = QCoreApplication::instance();
    if (IsUiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void ShowMessage(const QString &text)
{
    RunOnUiThread([text] {
        if (auto *d = dialogHandler())
            d->showMessage(text);
    }, true);
}

void ShowWarning(const QString &text)
{
    RunOnUiThread([text] {
        if (auto *d = dialogHandler())
            d->showWarning(text);
    }, true);
}

void AskYesNo(const QString &text, const std::function<void(int)> &answer)
{
    RunOnUiThread([text, answer] {
        if (auto *d = dialogHandler())
            d->askYesNo(text, answer);
        else if (answer)
            answer(mrNo);
    }, true);
}

void ReportError(const std::exception &e) { ShowMessage(errorText(e)); }

void Guarded(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        ReportError(e);
    } catch (...) {
        ShowMessage(QStringLiteral("Erro desconhecido"));
    }
}

void setTerminateHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(g_terminateMutex);
    g_terminate = std::move(handler);
}

void Terminate()
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(g_terminateMutex);
        handler = g_terminate;
    }
    if (handler) {
        handler();
        return;
    }
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool OpenDocument(const QUrl &url) { return QDesktopServices::openUrl(url); }

} // namespace zel
