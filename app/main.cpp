// Start-up: the application, then CM, DM and the main window, in this order.
#include "shell/AppStartup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    zel::prepareApplication();
    QApplication app(argc, argv);
    zel::configureApplication();
    zel::installWidgetDialogs();
    zel::createModules();
    const int rc = app.exec();
    zel::destroyModules();
    return rc;
}
