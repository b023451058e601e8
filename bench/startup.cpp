// Time from process start to the login page being shown, headless.
// Runs itself as a child several times (each on a fresh home folder) and prints
// every run and the median.
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>

static int runOnce(int argc, char *argv[])
{
    zeltest::TempHome home;
    zel::prepareApplication();
    QApplication app(argc, argv);
    zel::configureApplication();
    zel::installWidgetDialogs();
    zel::createModules(true);
    QTest::qWaitForWindowExposed(formPrincipal);
    std::printf("shown\n");
    std::fflush(stdout);
    zel::destroyModules();
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--once")
        return runOnce(argc, argv);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 9;
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        child.start(QCoreApplication::applicationFilePath(), {"--once"});
        double ms = -1;
        while (child.waitForReadyRead(10000)) {
            if (child.readAll().contains("shown")) {
                ms = t.nsecsElapsed() / 1e6;
                break;
            }
        }
        child.waitForFinished(10000);
        if (ms < 0) {
            std::fprintf(stderr, "run %d: the window was not shown\n", i + 1);
            return 1;
        }
        times << ms;
        std::printf("run %d: %.1f ms\n", i + 1, ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("startup to login page (median of %d runs): %.1f ms\n", runs, times[times.size() / 2]);
    return 0;
}
