#pragma once
// Shared test fixtures: a dialog recorder, a private home folder per case, and the
// start-up objects created headless.
#include "routines/Seams.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <QVector>
#include <functional>
#include <memory>
#include <mutex>

class DevServer;
class QTimer;
class TDSRestConnection;

namespace zeltest {

// Records every dialog and answers questions from a script (No when the script is empty).
class DialogRecorder : public zel::DialogHandler {
public:
    DialogRecorder();
    ~DialogRecorder() override;

    void showMessage(const QString &text) override;
    void showWarning(const QString &text) override;
    void askYesNo(const QString &text, const std::function<void(int)> &answer) override;

    QStringList messages() const;
    QStringList warnings() const;
    QStringList questions() const;
    // Every dialog text in order, whatever its kind.
    QStringList all() const;
    void clear();
    void answerNext(int modalResult);
    // Runs inside every message box, while it is "open" (to act during a modal dialog).
    std::function<void(const QString &)> onMessage;
    // Runs inside every question before it is answered, as while a real box is open.
    std::function<void(const QString &)> onQuestion;

private:
    mutable std::mutex m_mutex;
    QStringList m_messages, m_warnings, m_questions, m_all;
    QVector<int> m_answers;
};

// Counts Terminate() calls instead of ending the process.
class TerminateRecorder {
public:
    TerminateRecorder();
    ~TerminateRecorder();
    int count() const { return *m_count; }

private:
    std::shared_ptr<int> m_count;
};

// Intercepts QDesktopServices::openUrl for file, http and https addresses, and decides
// whether the system could open what the program hands to it: when it could, each
// address goes through QDesktopServices to the recorder; when it could not, each is
// recorded and refused.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(bool systemOpens = true);
    ~UrlRecorder() override;
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// Points HOME and the XDG folders at a fresh temporary folder for one test case.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString dbDir() const;       // the data module's database folder
    QString documentsDir() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldConfig, m_oldRuntime;
};

// Sets organisation and application names as the program does.
void configureTestApplication();

// The start-up objects (CM, DM and the main window) created headless for one case.
// CM points at plain HTTP on 127.0.0.1:serverPort; the default is a closed port (no
// server). The second form points it at a reference server as that server's
// configure() does (TLS included).
class AppFixture {
public:
    AppFixture();
    ~AppFixture();
    void start(bool showWindow = true, int serverPort = kNoServerPort);
    void start(bool showWindow, const DevServer &server);
    void stop();
    static constexpr int kNoServerPort = 9;

private:
    void start(bool showWindow, const std::function<void(TDSRestConnection *)> &point);
};

// Creates the database with its schema in the home folder and one user record.
void seedUser(const TempHome &home, const QString &senha, int matricula = 1001,
              const QString &usuario = QStringLiteral("MARIA"), const QString &cpf = QStringLiteral("52998224725"));

// The TSM methods of a synchronisation run as the server logged them, with the
// probes left out and repeated per-row calls collapsed.
QStringList stepsCalled(const QStringList &calls);

// Types text into a widget key by key, accented letters included.
void typeText(QWidget *widget, const QString &text);

// The message of the zel::Error that fn raises; "<no error>" when it raises none.
QString errorOf(const std::function<void()> &fn);

// Watches the main window while a command waits (zel::CommandWaiting()): a 5 ms timer
// counts the ticks the window's thread makes during the wait, notes whether the busy
// indicator showed, and presses Backspace and clicks the window's exit button once
// mid-wait (the window must drop both). duringWait, when set, runs once mid-wait too;
// onTick with each waiting tick's number.
class CommandWaitProbe {
public:
    CommandWaitProbe();
    ~CommandWaitProbe();
    int ticksWhileWaiting() const { return m_ticks; }
    bool indicatorShown() const { return m_indicator; }
    bool inputSent() const { return m_inputSent; }
    std::function<void()> duringWait;
    std::function<void(int)> onTick;

private:
    void tick();
    QTimer *m_timer;
    int m_ticks = 0;
    bool m_indicator = false;
    bool m_inputSent = false;
};

// Executes SQL on a database file directly (fixtures only).
void execSql(const QString &dbFile, const QString &sql);

} // namespace zeltest
