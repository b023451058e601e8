#pragma once
// The start-up sequence, shared by the program and the tests.
class QString;

namespace zel {
// Before the application object exists (what the web panes' browser needs).
void prepareApplication();
// Organisation and application names (they decide the folders) and resources.
void configureApplication();
// Qt's own texts in Brazilian Portuguese (part of configureApplication).
void installTranslations();
// Message boxes and questions shown with QMessageBox.
void installWidgetDialogs();
// Creates CM, DM and the main window in this order and shows the window (its other
// pages follow its first paint); not shown, the window is built whole.
void createModules(bool show = true);
void destroyModules();
// Brings the main window to the front and gives it the focus (another start asked):
// a minimised window comes back as it was before, a maximised one stays so.
void bringMainWindowToFront();
// The file of the web-page panes' module, looked for before the installed one and
// the one beside the program (the tests name the one of their build). Naming another
// file has the panes look for the module again when they are next built.
void setWebPanesModule(const QString &file);
// The same for the PDF viewer's module, looked for again by the next PDF shown.
void setPdfViewerModule(const QString &file);
// How long after their addresses are known the web-page panes are built when their
// page has not come to the front by then (5 s; the tests shorten it).
void setWebPanesIdleDelay(int ms);
} // namespace zel
