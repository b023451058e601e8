#pragma once
// The places where the program reaches the user or the platform: message boxes,
// questions, ending the application, opening documents and addresses, and the
// hand-over of work to the user-interface thread. The core library only knows this
// interface; the widget library installs the real dialogs and tests install recorders.
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>

namespace zel {

// Answers of a question, with the toolkit's modal-result values.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    // Modal message box with one OK button.
    virtual void showMessage(const QString &text) = 0;
    // Warning dialog with one OK button (also the default).
    virtual void showWarning(const QString &text) = 0;
    // Yes/No confirmation, No being the default; the answer goes to the callback.
    virtual void askYesNo(const QString &text, const std::function<void(int)> &answer) = 0;
};

// Installs the dialog implementation (not owned). nullptr restores the silent default.
void setDialogHandler(DialogHandler *handler);
DialogHandler *dialogHandler();

// These may be called from any thread; they run on the user-interface thread and
// return when the dialog has been closed. Never call them while holding a lock that
// the user-interface thread may wait for.
void ShowMessage(const QString &text);
void ShowWarning(const QString &text);
void AskYesNo(const QString &text, const std::function<void(int)> &answer);

// The general error report: shows the error's own text in a message box.
void ReportError(const std::exception &e);
// Runs fn and reports any error that escapes it; never lets it propagate.
void Guarded(const std::function<void()> &fn);

// Ending the application. The default quits the event loop.
void setTerminateHandler(std::function<void()> handler);
void Terminate();

// Opens a document or web address with the system's default program. False when the
// system cannot open it: no program is registered for a local file's type, or none
// could be started. The default opener asks QDesktopServices (tests intercept it there
// with QDesktopServices::setUrlHandler, or replace the opener below).
bool OpenDocument(const QUrl &url);
// Replaces the opener behind OpenDocument; an empty function restores the default.
void setDocumentOpener(std::function<bool(const QUrl &)> opener);
// The default opener. On a Unix desktop a local file is handed over only when a
// program is registered for its type ("xdg-mime query default"): xdg-open itself
// starts without one, and then fails where nobody sees it.
bool SystemOpenDocument(const QUrl &url);

// Shows a PDF file in the program's own viewer, which the main window installs. False
// when there is none or the file cannot be shown. Runs on the user-interface thread.
void setPdfViewer(std::function<bool(const QString &)> viewer);
bool ShowPdf(const QString &file);

// Runs fn on the user-interface thread: directly when already there, otherwise queued,
// waiting for it when wait is true.
void RunOnUiThread(const std::function<void()> &fn, bool wait);
bool IsUiThread();

} // namespace zel
