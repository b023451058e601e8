#include "shell/AppStartup.h"
#include "shell/FontPreload.h"
#include "routines/AwaitTask.h"
#include "routines/Seams.h"
#include "server/CM.h"
#include "shell/FormPrincipal.h"
#include "shell/WidgetDialogs.h"
#include "store/DM.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QThreadPool>
#include <algorithm>
#include <unistd.h>

// Resources of a static library must be registered explicitly.
static void initZelResources() { Q_INIT_RESOURCE(zel); }

namespace zel {

void prepareApplication()
{
    // The web panes' browser refuses to start its sandbox as root and would end the
    // program; as root it runs without one.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void installTranslations()
{
    // Qt's own texts (message box buttons, text field menus) in Brazilian Portuguese,
    // whatever the machine's locale.
    static QTranslator *qtTexts = nullptr;
    if (qtTexts)
        return;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator))
        qtTexts = translator;
    else
        delete translator;
}

void configureApplication()
{
    initZelResources();
    QCoreApplication::setOrganizationName(QStringLiteral("Tivoran"));
    QCoreApplication::setApplicationName(QStringLiteral("Zel"));
    installTranslations();
    // Pool tasks mostly wait (on the server, or for the user-interface thread): a run
    // and a slow connection test must not hold back the screens' list loaders.
    auto *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::max(8, pool->maxThreadCount()));
}

void installWidgetDialogs()
{
    static WidgetDialogs dialogs;
    setDialogHandler(&dialogs);
}

void createModules(bool show)
{
    CM = new TCM();
    DM = new TDM();
    // The program ending while a command waits for the server: cut the request short.
    setEndingHandler([] {
        if (CM)
            CM->DSRestConnection1->shutdown();
    });
    // The window's texts are laid out as it is made: the start's font reading ends first.
    settleApplicationFont();
    formPrincipal = new TformPrincipal();
    if (show)
        formPrincipal->show();
    else
        formPrincipal->buildOtherPages();
}

void bringMainWindowToFront()
{
    if (!formPrincipal)
        return;
    formPrincipal->setWindowState((formPrincipal->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    formPrincipal->show();
    formPrincipal->raise();
    formPrincipal->activateWindow();
}

void destroyModules()
{
    // Once the window is gone nothing is shown: a task still ending says nothing.
    DialogHandler *dialogs = dialogHandler();
    setDialogHandler(nullptr);
    delete formPrincipal;
    formPrincipal = nullptr;
    // A run going on stops after its current step; the request in flight is cut short,
    // and the download it belongs to rolls back. Background tasks may still use DM and
    // CM: let them end (they may hand work to this thread while they finish, so keep
    // processing events).
    if (CM)
        CM->DSRestConnection1->shutdown();
    while (!QThreadPool::globalInstance()->waitForDone(20))
        QCoreApplication::processEvents();
    setEndingHandler({});
    delete DM;
    DM = nullptr;
    delete CM;
    CM = nullptr;
    setDialogHandler(dialogs);
}

} // namespace zel
