// tsm-devserver: the reference application server (development tool, loopback only).
// See docs/protocol.md for the wire format, the switches and the control interface.
#include "devserver/TsmServer.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with __SANITIZE_ADDRESS__, while Clang reports it only
// through __has_feature, so both branches define the same macro that turns on the leak check in
// the shutdown path.
#define ZEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ZEL_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Serves both --help, which then exits with status 0, and every argument error, which exits with
// status 2.
void usage()
{
    std::cerr <<
        "usage: tsm-devserver --data FILE [--port N] [switches]\n"
        "       tsm-devserver --print-demo\n"
        "  --port N                 port on 127.0.0.1 (0 = any free port; default 8087)\n"
        "  --data FILE              SQLite data file, seeded from demo.sql when missing or empty\n"
        "  --delay-ms N             wait N ms before answering each method\n"
        "  --delay-method NAME      ... only this method\n"
        "  --fail-method NAME       answer NAME with an HTTP error status\n"
        "  --fail-status CODE       that status (default 500)\n"
        "  --fail-after N           answer the first N calls of that method normally\n"
        "  --two-datasets METHOD    dataset-list answers of METHOD hold the dataset twice\n"
        "  --duplicate-rows METHOD  dataset-list answers of METHOD repeat every row\n"
        "  --empty-platform-name    DSAdmin.GetPlatformName answers an empty text\n"
        "  --version TEXT           GetVersao/GetVer answer (default 1.14)\n"
        "  --truncate-body METHOD   cut the answers of METHOD to half their length\n"
        "  --synthetic-payslips N   RecebeOlerite serves N generated lines for the demo CPF\n"
        "  --stall-body METHOD      send half of each answer of METHOD, then stall\n"
        "  --stall-ms N             ... for N ms before the rest (default 30000)\n"
        "  --exit-on-stdin-eof      stop when standard input reaches its end\n"
        "  --tls-cert FILE          speak HTTPS with this certificate (PEM; with --tls-key)\n"
        "  --tls-key FILE           ... and this private key (PEM)\n";
}

} // namespace

int main(int argc, char *argv[])
{
    // The payslip PDF needs a QGuiApplication, which needs a platform plugin; offscreen lets it
    // start without a display, and a value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Signals end the server from a thread of their own.
    sigset_t stopSignals;
    // The mask is set before QGuiApplication and every std::thread exist, so each later thread
    // inherits it: SIGINT and SIGTERM stay pending until sigwait in the signal thread takes them,
    // instead of ending the process or interrupting a worker.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QGuiApplication app(argc, argv);   // fonts for the payslip PDF
    const QStringList args = app.arguments();

    Faults faults;
    int port = 8087;
    bool exitOnStdinEof = false;
    QString dataFile;
    QString tlsCert, tlsKey;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // Consumes the next argument by advancing the loop index, so the loop skips it; for
        // "--port 9000" i moves onto "9000". An option given last exits with status 2.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                std::cerr << "tsm-devserver: " << a.toStdString() << " needs a value\n";
                std::exit(2);
            }
            return args[++i];
        };
        // toInt with ok rejects text such as "80x" or an empty value; negative numbers pass.
        auto number = [&]() -> int {
            bool ok = false;
            const QString v = value();
            const int n = v.toInt(&ok);
            if (!ok) {
                std::cerr << "tsm-devserver: " << a.toStdString() << " needs a number\n";
                std::exit(2);
            }
            return n;
        };
        // A repeated option overrides the earlier one, and options after --print-demo or --help
        // are never looked at.
        if (a == QLatin1String("--port")) port = number();
        else if (a == QLatin1String("--data")) dataFile = value();
        else if (a == QLatin1String("--delay-ms")) faults.delayMs = number();
        else if (a == QLatin1String("--delay-method")) faults.delayMethod = value();
        else if (a == QLatin1String("--fail-method")) faults.failMethod = value();
        else if (a == QLatin1String("--fail-status")) faults.failStatus = number();
        else if (a == QLatin1String("--fail-after")) faults.failAfter = number();
        else if (a == QLatin1String("--two-datasets")) faults.twoDatasets = value();
        else if (a == QLatin1String("--duplicate-rows")) faults.duplicateRows = value();
        else if (a == QLatin1String("--empty-platform-name")) faults.emptyPlatformName = true;
        else if (a == QLatin1String("--version")) faults.version = value();
        else if (a == QLatin1String("--truncate-body")) faults.truncateBody = value();
        else if (a == QLatin1String("--synthetic-payslips")) faults.syntheticPayslips = number();
        else if (a == QLatin1String("--stall-body")) faults.stallBody = value();
        else if (a == QLatin1String("--stall-ms")) faults.stallMs = number();
        else if (a == QLatin1String("--exit-on-stdin-eof")) exitOnStdinEof = true;
        else if (a == QLatin1String("--tls-cert")) tlsCert = value();
        else if (a == QLatin1String("--tls-key")) tlsKey = value();
        else if (a == QLatin1String("--print-demo")) {
            std::cout << "CPF: " << TsmMethods::demoCpf() << "\nE-mail: " << TsmMethods::demoEmail() << std::endl;
            return 0;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        } else {
            std::cerr << "tsm-devserver: unknown option " << a.toStdString() << "\n";
            usage();
            return 2;
        }
    }
    // Checked only after the loop, so --print-demo and --help work without --data.
    if (dataFile.isEmpty()) {
        std::cerr << "tsm-devserver: --data FILE is required\n";
        usage();
        return 2;
    }
    // True when exactly one of the two files was given.
    if (tlsCert.isEmpty() != tlsKey.isEmpty()) {
        std::cerr << "tsm-devserver: --tls-cert and --tls-key go together\n";
        return 2;
    }

    // The seed script is a Qt resource built into the executable; it is read even for a data file
    // that already holds data, because seedIfEmpty decides whether to run it.
    QFile seed(QStringLiteral(":/devserver/demo.sql"));
    if (!seed.open(QIODevice::ReadOnly)) {
        std::cerr << "tsm-devserver: seed script missing from the executable\n";
        return 1;
    }
    const QString seedSql = QString::fromUtf8(seed.readAll());

    zel::Database db;
    try {
        db.open(dataFile);
        // Makes SQLite wait up to 5 s for a lock held by another connection instead of failing at
        // once with SQLITE_BUSY.
        db.execBatch(QStringLiteral("PRAGMA busy_timeout = 5000;"));
        TsmMethods::seedIfEmpty(db, seedSql);
    } catch (const std::exception &e) {
        std::cerr << "tsm-devserver: cannot prepare " << dataFile.toStdString() << ": " << e.what() << "\n";
        return 1;
    }

    TsmServer server(db, faults, tlsCert, tlsKey);
    if (!server.isValid()) {
        std::cerr << "tsm-devserver: cannot load the certificate " << tlsCert.toStdString() << " with the key "
                  << tlsKey.toStdString() << "\n";
        return 1;
    }
    // A request for port 0 returns the port actually chosen, so a result of 0 counts as failure
    // along with -1.
    const int bound = server.bind(port);
    if (bound <= 0) {
        std::cerr << "tsm-devserver: " << server.bindError().toStdString() << "\n";
        return 1;
    }
    // std::endl flushes, so a starter reading standard output sees the port at once, which matters
    // with --port 0.
    std::cout << "listening on 127.0.0.1:" << bound << (tlsCert.isEmpty() ? "" : " (https)") << std::endl;

    // Captures server by reference, which holds because main stays inside listen until the _Exit
    // below ends the process.
    const auto shutdown = [&server] {
#ifdef ZEL_ADDRESS_SANITIZER
        // The exit below skips the leak check at exit: check here, while the server
        // still holds what it uses. Leaks end the process with a failure status.
        __lsan_do_leak_check();
#endif
        // Unblocks listen on the main thread; without the _Exit, main would return and run
        // destructors while worker threads still run.
        server.stop();
        // Idle keep-alive connections would hold the worker threads for seconds;
        // every answer is complete and every write committed, so leave now.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // _Exit skips stdio flushing and static destructors, so standard output is flushed by
        // hand.
        std::fflush(stdout);
        std::_Exit(0);
    };
    // sigwait takes one of the signals the mask kept pending, then shuts down; the thread holds
    // its own copies of shutdown and the set.
    std::thread signalThread([shutdown, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        shutdown();
    });
    // Never joined: the process ends through _Exit, not through this thread returning.
    signalThread.detach();
    if (exitOnStdinEof) {
        // The starter holds the write end of this pipe: when it ends, even by a crash,
        // the server ends too.
        std::thread stdinThread([shutdown] {
            char buffer[256];
            for (;;) {
                // read returns 0 at end of file; EINTR retries, any other error counts as the end
                // too, and the bytes read are discarded.
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
                if (n == 0 || (n < 0 && errno != EINTR))
                    break;
            }
            shutdown();
        });
        stdinThread.detach();
    }

    // Normally the process ends in shutdown's _Exit, so the return below is reached only if listen
    // returns on its own.
    server.listen();
    return 0;
}
