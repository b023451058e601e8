// Time from process start to the login page being shown, headless.
// Runs itself as a child several times (each on a fresh home folder) and prints
// every run and the median; then, in alternating pairs, the same against a bare Qt
// window (a QApplication and an empty QWidget shown) and the ratio of the medians.
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QWidget>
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

static int runBare(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(360, 640);
    window.show();
    QTest::qWaitForWindowExposed(&window);
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}

// Starts this executable with mode and answers the time until it printed "shown".
static double timeChild(const QString &mode)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    child.start(QCoreApplication::applicationFilePath(), {mode});
    double ms = -1;
    while (child.waitForReadyRead(10000)) {
        if (child.readAll().contains("shown")) {
            ms = t.nsecsElapsed() / 1e6;
            break;
        }
    }
    child.waitForFinished(10000);
    return ms;
}

int main(int argc, char *argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--once")
        return runOnce(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--bare")
        return runBare(argc, argv);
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

    QVector<double> zel, bare;
    for (int i = 0; i < runs; ++i) {
        const bool zelFirst = i % 2 == 0;
        const double a = timeChild(zelFirst ? "--once" : "--bare");
        const double b = timeChild(zelFirst ? "--bare" : "--once");
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "pair %d: a window was not shown\n", i + 1);
            return 1;
        }
        zel << (zelFirst ? a : b);
        bare << (zelFirst ? b : a);
    }
    std::sort(zel.begin(), zel.end());
    std::sort(bare.begin(), bare.end());
    std::printf("paired: start-up %.1f ms [%.1f..%.1f], bare Qt window %.1f ms [%.1f..%.1f]\n", zel[runs / 2],
                zel.first(), zel.last(), bare[runs / 2], bare.first(), bare.last());
    std::printf("start-up / bare Qt window: %.2f\n", zel[runs / 2] / bare[runs / 2]);
    return 0;
}
