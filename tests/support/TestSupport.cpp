/*
 * Test helpers that replace the application's hooks and environment and put them back on
 * destruction. DialogRecorder takes over the dialog handler, records texts under a mutex and
 * answers questions from a queue. TerminateRecorder counts calls of the terminate handler.
 * UrlRecorder takes over URL opening. TempHome points HOME, the XDG folders and QSettings at a
 * temporary folder. AppFixture builds the application modules and points the connection at a
 * server before any timer can send. The free functions seed users, type text, catch errors and run
 * raw SQL, and CommandWaitProbe polls every 5 ms while a command waits.
 */
#include "TestSupport.h"
#include "DevServer.h"

#include "routines/AwaitTask.h"
#include "server/CM.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <sqlite3.h>
#include <stdexcept>

namespace zeltest {

DialogRecorder::DialogRecorder() { zel::setDialogHandler(this); }

DialogRecorder::~DialogRecorder()
{
    // The handler is removed only if no later recorder has replaced this one.
    if (zel::dialogHandler() == this)
        zel::setDialogHandler(nullptr);
}

void DialogRecorder::showMessage(const QString &text)
{
    {
        // The lock is released before onMessage runs, so a callback may call messages() without
        // deadlocking on the non-recursive mutex.
        std::lock_guard<std::mutex> l(m_mutex);
        m_messages << text;
        m_all << text;
    }
    if (onMessage)
        onMessage(text);
}

void DialogRecorder::showWarning(const QString &text)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_warnings << text;
    m_all << text;
}

void DialogRecorder::askYesNo(const QString &text, const std::function<void(int)> &answer)
{
    // When no answer is queued, a question is answered mrNo.
    int a = zel::mrNo;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_questions << text;
        m_all << text;
        if (!m_answers.isEmpty())
            a = m_answers.takeFirst();
    }
    if (onQuestion)
        onQuestion(text);
    // The answer is given synchronously, before askYesNo returns.
    if (answer)
        answer(a);
}

QStringList DialogRecorder::messages() const { std::lock_guard<std::mutex> l(m_mutex); return m_messages; }
QStringList DialogRecorder::warnings() const { std::lock_guard<std::mutex> l(m_mutex); return m_warnings; }
QStringList DialogRecorder::questions() const { std::lock_guard<std::mutex> l(m_mutex); return m_questions; }
QStringList DialogRecorder::all() const { std::lock_guard<std::mutex> l(m_mutex); return m_all; }

void DialogRecorder::clear()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_messages.clear();
    m_warnings.clear();
    m_questions.clear();
    m_all.clear();
}

void DialogRecorder::answerNext(int modalResult)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_answers << modalResult;
}

TerminateRecorder::TerminateRecorder() : m_count(std::make_shared<int>(0))
{
    auto c = m_count;
    // The handler captures the shared counter rather than this.
    zel::setTerminateHandler([c] { ++*c; });
}

TerminateRecorder::~TerminateRecorder() { zel::setTerminateHandler({}); }

UrlRecorder::UrlRecorder(bool systemOpens)
{
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    zel::setDocumentOpener([this, systemOpens](const QUrl &url) {
        // When systemOpens is set, the URL goes to QDesktopServices::openUrl, which the handlers
        // above route to "open". Otherwise it is only recorded and the opener reports failure.
        if (systemOpens)
            return QDesktopServices::openUrl(url);
        urls.append(url);
        return false;
    });
}

UrlRecorder::~UrlRecorder()
{
    zel::setDocumentOpener({});
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

namespace {
// QSettings finds the folder of user settings once per process and keeps it: each home
// points it at its own, or a case's settings land in the first home of the run (and
// make it again after it has been removed).
void pointSettingsAt(const QByteArray &configHome, const QByteArray &home)
{
    // XDG_CONFIG_HOME is preferred; when it is empty, HOME/.config is used.
    const QString dir = !configHome.isEmpty() ? QString::fromLocal8Bit(configHome)
                                              : QString::fromLocal8Bit(home) + QStringLiteral("/.config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
}
} // namespace

TempHome::TempHome()
{
    // The check comes before any variable is changed, so a failure leaves the environment as it
    // was.
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // A variable that was unset reads as empty here and is put back as an empty value.
    m_oldHome = qgetenv("HOME");
    m_oldData = qgetenv("XDG_DATA_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toUtf8());
    const QString runtime = m_dir.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // The runtime folder is made owner-only (rwx for the owner), as the XDG runtime directory
    // rules require.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    pointSettingsAt(qgetenv("XDG_CONFIG_HOME"), qgetenv("HOME"));
}

TempHome::~TempHome()
{
    qputenv("HOME", m_oldHome);
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    pointSettingsAt(m_oldConfig, m_oldHome);
}

QString TempHome::dbDir() const
{
    // The location depends on the organisation and application names set by
    // configureTestApplication. The trailing slash lets callers append a file name, as seedUser
    // does with "Ryl.db".
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/DB/");
}

QString TempHome::documentsDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/");
}

void configureTestApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tivoran"));
    QCoreApplication::setApplicationName(QStringLiteral("Zel"));
}

AppFixture::AppFixture() = default;

AppFixture::~AppFixture() { stop(); }

void AppFixture::start(bool showWindow, int serverPort)
{
    start(showWindow, [serverPort](TDSRestConnection *c) {
        c->setHost(QStringLiteral("127.0.0.1"));
        c->setPort(serverPort);
        c->setTls(false);
        c->setCaCertPath(QString());
    });
}

void AppFixture::start(bool showWindow, const DevServer &server)
{
    // server is captured by reference; this is sound only because point runs before start returns.
    start(showWindow, [&server](TDSRestConnection *c) { server.configure(c); });
}

void AppFixture::start(bool showWindow, const std::function<void(TDSRestConnection *)> &point)
{
    zel::configureApplication();
    zel::setWebPanesModule(QStringLiteral(ZEL_WEB_MODULE_PATH));
    zel::setPdfViewerModule(QStringLiteral(ZEL_PDF_MODULE_PATH));
    zel::createModules(showWindow);
    // Timers only fire from the event loop, so nothing has been sent yet.
    point(CM->DSRestConnection1);
    if (showWindow) {
        // The window is activated and awaited so that keyboard input from the test reaches it.
        formPrincipal->activateWindow();
        if (!QTest::qWaitForWindowActive(formPrincipal))
            qWarning("the main window did not become active");
    }
    // The pages that follow the first paint: there for the test's first look.
    formPrincipal->buildOtherPages();
}

void AppFixture::stop()
{
    // The destructor calls this too, so a test may stop early and the later call runs
    // destroyModules again.
    zel::destroyModules();
}

void seedUser(const TempHome &home, const QString &senha, int matricula, const QString &usuario, const QString &cpf)
{
    // The DB folder must exist before the TDM creates its file there.
    QDir().mkpath(home.dbDir());
    {
        TDM dm; // creates the schema
    }
    zel::Database db;
    db.open(home.dbDir() + QStringLiteral("Ryl.db"));
    // The usuario value fills both the nome and usuario columns, and codfilial is always 1.
    db.exec(QStringLiteral("insert into usuario (codfilial, matricula, nome, cpf, usuario, senha) "
                           "values (1, :matricula, :usuario, :cpf, :usuario, :senha)"),
            {{QStringLiteral("matricula"), matricula}, {QStringLiteral("usuario"), usuario},
             {QStringLiteral("cpf"), cpf}, {QStringLiteral("senha"), senha}});
}

QStringList stepsCalled(const QStringList &calls)
{
    QStringList out;
    // Calls to EchoString and GetPlatformName are dropped and consecutive repeats are collapsed.
    // For example, A, EchoString, A, B, B gives A, B.
    for (const QString &c : calls)
        if (c != QLatin1String("EchoString") && c != QLatin1String("GetPlatformName")
            && (out.isEmpty() || out.last() != c))
            out << c;
    return out;
}

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // ASCII characters go through keyClick. Others are sent as a raw key event carrying the
        // character as text with Key_unknown.
        if (c.unicode() < 128)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const zel::Error &e) {
        return e.message();
    }
    // Only zel::Error is caught. Any other exception passes on to the caller.
    return QStringLiteral("<no error>");
}

void execSql(const QString &dbFile, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(dbFile.toUtf8().constData(), &db) != SQLITE_OK) {
        // sqlite3_open can hand back a handle even when it fails, so the handle is closed before
        // raising.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + dbFile.toStdString());
    }
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    // The message is copied before sqlite3_free releases it and before the raise.
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("sql failed: " + msg);
}

// The timer has no parent and is deleted by the destructor.
CommandWaitProbe::CommandWaitProbe() : m_timer(new QTimer)
{
    m_timer->setInterval(5);
    QObject::connect(m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer->start();
}

CommandWaitProbe::~CommandWaitProbe() { delete m_timer; }

void CommandWaitProbe::tick()
{
    // Ticks are counted only while a command is waiting and the main form exists.
    if (!zel::CommandWaiting() || !formPrincipal)
        return;
    ++m_ticks;
    if (auto *indicator = formPrincipal->findChild<QWidget *>(QStringLiteral("AniComando")))
        m_indicator = m_indicator || indicator->isVisible();
    // On the third counted tick, and only once, the probe sends Backspace, clicks btnSair if it is
    // visible, then calls duringWait.
    if (m_ticks == 3 && !m_inputSent) {
        m_inputSent = true;
        QTest::keyClick(formPrincipal, Qt::Key_Backspace);
        if (formPrincipal->btnSair->isVisible())
            QTest::mouseClick(formPrincipal->btnSair, Qt::LeftButton);
        if (duringWait)
            duringWait();
    }
    // onTick receives the running count of counted ticks.
    if (onTick)
        onTick(m_ticks);
}

} // namespace zeltest
