// Start-up: the application, the single-copy check, then CM, DM and the main window,
// in this order.
#include "shell/AppStartup.h"
#include "shell/FontPreload.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QScopeGuard>
#include <QStandardPaths>

int main(int argc, char *argv[])
{
    // The environment is settled first: the font reading's thread reads it.
    zel::prepareApplication();
    zel::preloadFonts();
    QApplication app(argc, argv);
    // Qt's font database ends with the application object: the reading ends first.
    const auto fontsRead = qScopeGuard([] { zel::fontsPreloaded(); });
    zel::fontsApplicationReady();
    zel::configureApplication();
    // One copy per user and data folder, decided before the database is opened: a
    // second start brings the running copy's window to the front and ends.
    zel::SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (instance.claim() == zel::SingleInstance::Role::Secondary)
        return 0;
    QObject::connect(&instance, &zel::SingleInstance::activationRequested, &app,
                     [] { zel::bringMainWindowToFront(); });
    zel::installWidgetDialogs();
    zel::createModules();
    const int rc = app.exec();
    zel::destroyModules();
    return rc;
}
