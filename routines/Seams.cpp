/*
 * Sends messages, questions, program ending and document opening through replaceable hooks kept in
 * globals. The dialog handler is an atomic pointer. The terminate, document-opener and PDF-viewer
 * functions are each copied out under a mutex and called after it is released. Dialog calls and
 * ShowPdf go through RunOnUiThread, which runs the work directly on the user-interface thread and
 * otherwise queues it on the application object and blocks until it has run.
 */
#include "routines/Seams.h"
#include "routines/AwaitTask.h"
#include "routines/ZelError.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <mutex>
#include <optional>

namespace zel {

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

namespace {
std::atomic<DialogHandler *> g_dialogs{nullptr};
std::mutex g_terminateMutex;
std::function<void()> g_terminate;
std::mutex g_documentMutex;
std::function<bool(const QUrl &)> g_documentOpener;
std::function<bool(const QString &)> g_pdfViewer;

// Whether a program is registered to open files of this type; nothing when the system
// cannot be asked (no xdg-mime, or it fails).
std::optional<bool> programRegisteredFor(const QString &mimeType)
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // Any timeout or failed run gives nullopt; a query still running after five seconds is killed
    // first.
    if (!query.waitForStarted(3000))
        return std::nullopt;
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return std::nullopt;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return std::nullopt;
    // Empty output counts as no program registered.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}
} // namespace

void setDialogHandler(DialogHandler *handler) { g_dialogs.store(handler); }
DialogHandler *dialogHandler() { return g_dialogs.load(); }

bool IsUiThread()
{
    auto *app = QCoreApplication::instance();
    // Without an application object every thread counts as the user-interface thread, so
    // RunOnUiThread then runs fn directly.
    return !app || QThread::currentThread() == app->thread();
}

void RunOnUiThread(const std::function<void()> &fn, bool wait)
{
    auto *app = QCoreApplication::instance();
    if (IsUiThread()) {
        fn();
        return;
    }
    // With wait false the caller returns at once and fn runs later on the application's thread.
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
        // Without a dialog handler the question is answered No, so the caller's callback still
        // runs once.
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
    } catch (const Ending &) {
        // the program is ending: nothing more to say
    } catch (const std::exception &e) {
        // Ending is caught before std::exception because it derives from it; in the other order it
        // would be shown as a message.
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
    // The handler runs after the lock is released, so it may itself install another handler.
    if (handler) {
        handler();
        return;
    }
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void setDocumentOpener(std::function<bool(const QUrl &)> opener)
{
    std::lock_guard<std::mutex> lock(g_documentMutex);
    g_documentOpener = std::move(opener);
}

bool SystemOpenDocument(const QUrl &url)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (url.isLocalFile()) {
        const QString type = QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
        // The query starts a shell script: the window does not wait for it.
        const std::optional<bool> registered = AwaitTask([&type] { return programRegisteredFor(type); });
        // Only a definite "no" refuses the file; when the system could not be asked,
        // QDesktopServices still tries.
        if (registered && !*registered)
            return false;
    }
#endif
    return QDesktopServices::openUrl(url);
}

bool OpenDocument(const QUrl &url)
{
    std::function<bool(const QUrl &)> opener;
    {
        std::lock_guard<std::mutex> lock(g_documentMutex);
        opener = g_documentOpener;
    }
    return opener ? opener(url) : SystemOpenDocument(url);
}

void setPdfViewer(std::function<bool(const QString &)> viewer)
{
    std::lock_guard<std::mutex> lock(g_documentMutex);
    g_pdfViewer = std::move(viewer);
}

bool ShowPdf(const QString &file)
{
    bool shown = false;
    // shown is captured by reference; the blocking wait keeps it alive until the lambda has run.
    RunOnUiThread([&shown, file] {
        std::function<bool(const QString &)> viewer;
        {
            std::lock_guard<std::mutex> lock(g_documentMutex);
            viewer = g_pdfViewer;
        }
        shown = viewer && viewer(file);
    }, true);
    return shown;
}

} // namespace zel
