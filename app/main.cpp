// Start-up: the application, then CM, DM and the main window, in this order.
#include "store/DM.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tivoran"));
    QCoreApplication::setApplicationName(QStringLiteral("Zel"));
    DM = new TDM();
    const int rc = app.exec();
    delete DM;
    return rc;
}
