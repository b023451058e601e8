// Start-up of the program, to its login page, against a bare Qt window.
//
//   bench_startup [pairs] [gap runs] [program]
//       pairs per home (default 11), gap runs (default 5), the program measured (default:
//       the one of this build; another build's, to compare)
//
// Both programs are measured as shipped: the program as built (`zel`) and a bare Qt
// Widgets window (`zel_bare_window`, a QApplication and an empty window, linked to
// Qt Widgets only), each with the start-up probe preloaded (it prints "shown" once the
// first window has been painted and ends the program). Runs alternate in pairs, the
// first of a pair changing each time, on two homes:
//   new   no data folder at all;
//   full  a user, 100,000 payslip lines, 5,000 advances, 5,000 orders and a URL list
//         of ten addresses, prepared once and copied afresh for every run.
// Prints per home each median with its spread and "start-up / bare Qt window: R"
// (ratio of the medians; goal <= 2).
//
// Then, on the full home, the main thread's longest gap in the first 4 s: a 5 ms
// timer ticks from the event loop's first turn to 4 s after the application object
// was created (goal <= 50 ms). Printed with the most CPU time the main thread used
// between two ticks (the program's own stall, without the waits for a core on a busy
// machine), and the same for the bare window as the machine's floor.
#include "store/DM.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

struct Figures {
    QVector<double> values;
    double median() const
    {
        QVector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
    }
    double low() const { return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double high() const { return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// The environment of a child: its own home folder, headless unless a display is asked
// for, the probe preloaded.
QProcessEnvironment childEnvironment(const QString &home, int gapsFor)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZEL_PROBE_PATH));
    if (gapsFor > 0)
        env.insert(QStringLiteral("ZEL_PROBE_GAPS"), QString::number(gapsFor));
    else
        env.remove(QStringLiteral("ZEL_PROBE_GAPS"));
    return env;
}

void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

// A home folder for one run: empty (new) or a copy of the prepared one.
struct RunHome {
    QTemporaryDir dir;
    explicit RunHome(const QString &prepared)
    {
        if (!prepared.isEmpty())
            copyTree(prepared, dir.path());
    }
};

// Runs program once; answers the milliseconds until it printed "shown" (-1: never),
// or with gapsFor the longest gap it printed (and its busiest stretch in busy).
double runChild(const QString &program, const QString &prepared, int gapsFor = 0, double *busy = nullptr)
{
    RunHome home(prepared);
    QProcess child;
    child.setProcessEnvironment(childEnvironment(home.dir.path(), gapsFor));
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    child.start(program, {});
    double result = -1;
    QByteArray out;
    while (result < 0 && child.waitForReadyRead(20000)) {
        out += child.readAll();
        if (gapsFor <= 0 && out.contains("shown\n")) {
            result = t.nsecsElapsed() / 1e6;
        } else if (gapsFor > 0) {
            const int at = out.indexOf("gap ");
            const int end = out.indexOf('\n', at);
            if (at >= 0 && end > at) {
                const QList<QByteArray> figures = out.mid(at + 4, end - at - 4).split(' ');
                result = figures.value(0).toDouble();
                if (busy)
                    *busy = figures.value(1).toDouble();
            }
        }
    }
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished();
    }
    return result;
}

// The full home: prepared once in its own folder.
void prepareFullHome(const zeltest::TempHome &home)
{
    zeltest::seedUser(home, QStringLiteral("X"));
    zel::Database db;
    db.open(home.dbDir() + QStringLiteral("Ryl.db"));
    zel::Transaction tx(db);
    zel::Statement line(db, QStringLiteral(
        "insert into olerite (i_empregados, codi_emp, data, i_eventos, nome_evento, tipo_proces, prov_desc,"
        " valor_inf, valor, nome_empr, i_depto, i_cargos, i_filiais, nome_cargo, cbo_2002, data_admi, ass_digital)"
        " values (123, 1, :d, :e, :n, :t, :pd, 30, :v, 'TIVORAN COMERCIO LTDA', 4, 17, 1, 'ASSISTENTE', 411010,"
        " '2001-03-01', '')"));
    // 400 months, 5 kinds of payroll, 50 events each.
    int count = 0;
    for (int m = 0; m < 400; ++m) {
        const QString month = QDate(1990, 1, 1).addMonths(m).toString(Qt::ISODate);
        for (int kind : {11, 41, 42, 51, 52})
            for (int e = 1; e <= 50; ++e, ++count) {
                line.bindAll({{QStringLiteral("d"), month}, {QStringLiteral("e"), e},
                              {QStringLiteral("n"), QStringLiteral("EVENTO %1").arg(e)}, {QStringLiteral("t"), kind},
                              {QStringLiteral("pd"), e % 5 ? QStringLiteral("P") : QStringLiteral("D")},
                              {QStringLiteral("v"), 100.0 + e}});
                line.execute();
            }
    }
    zel::Statement adv(db, QStringLiteral("insert into adt_salario values (:r, 1, :l, 'ADIANTAMENTO SALARIAL',"
                                          " 'VALE', 'PAGO', :v, :n, 450)"));
    zel::Statement ord(db, QStringLiteral("insert into pedidos values (:t, 1, :n, :d, 99.9)"));
    zel::Statement item(db, QStringLiteral("insert into item_pedidos values (:n, 20, 'PARAFUSO', 2, 5.2)"));
    for (int i = 0; i < 5000; ++i) {
        const QString d = QDate(2000, 1, 1).addDays(i).toString(Qt::ISODate);
        adv.bindAll({{QStringLiteral("r"), i + 1}, {QStringLiteral("l"), d}, {QStringLiteral("v"), d},
                     {QStringLiteral("n"), 40000 + i}});
        adv.execute();
        ord.bindAll({{QStringLiteral("t"), i + 1}, {QStringLiteral("n"), 70000 + i}, {QStringLiteral("d"), d}});
        ord.execute();
        item.bindAll({{QStringLiteral("n"), 70000 + i}});
        item.execute();
    }
    tx.commit();
    db.close();
    QFile urls(home.dbDir() + QStringLiteral("URLs.txt"));
    if (urls.open(QIODevice::WriteOnly))
        for (int i = 1; i <= 10; ++i)
            urls.write(QStringLiteral("http://127.0.0.1:1/p%1\r\n").arg(i).toUtf8());
    std::printf("full home: %d payslip lines, 5000 advances, 5000 orders, 10 addresses\n", count);
}

void printFigures(const char *what, const Figures &f)
{
    std::printf("  %-22s median %7.1f ms   spread %.1f..%.1f   (%lld runs)\n", what, f.median(), f.low(), f.high(),
                qlonglong(f.values.size()));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    zeltest::configureTestApplication();
    const int pairs = argc > 1 ? QByteArray(argv[1]).toInt() : 11;
    const int gapRuns = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    const QString zel = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(ZEL_PATH);
    const QString bare = QStringLiteral(ZEL_BARE_WINDOW_PATH);

    // The prepared full home lives in the driver's own temporary home.
    zeltest::TempHome full;
    prepareFullHome(full);
    const QString fullPath = full.path();

    bool met = true;
    for (const QString &prepared : {QString(), fullPath}) {
        const char *name = prepared.isEmpty() ? "new" : "full";
        Figures zelTimes, bareTimes, ratios;
        for (int i = 0; i < pairs; ++i) {
            const bool zelFirst = i % 2 == 0;
            const double a = runChild(zelFirst ? zel : bare, zelFirst ? prepared : QString());
            const double b = runChild(zelFirst ? bare : zel, zelFirst ? QString() : prepared);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "%s home, pair %d: a window was not shown\n", name, i + 1);
                return 1;
            }
            const double z = zelFirst ? a : b;
            const double w = zelFirst ? b : a;
            zelTimes.values << z;
            bareTimes.values << w;
            ratios.values << z / w;
        }
        std::printf("%s home (%d pairs):\n", name, pairs);
        printFigures("start-up", zelTimes);
        printFigures("bare Qt window", bareTimes);
        std::printf("  per-pair ratio         median %7.2f      spread %.2f..%.2f\n", ratios.median(), ratios.low(),
                    ratios.high());
        const double r = zelTimes.median() / bareTimes.median();
        std::printf("  start-up / bare Qt window: %.2f\n", r);
        std::fflush(stdout);
        met = met && r <= 2;
    }

    Figures gaps, busy, bareGaps, bareBusy;
    for (int i = 0; i < gapRuns; ++i) {
        double gb = 0, bb = 0;
        const double g = runChild(zel, fullPath, 4000, &gb);
        const double b = runChild(bare, QString(), 4000, &bb);
        if (g < 0 || b < 0) {
            std::fprintf(stderr, "gap run %d: no figure\n", i + 1);
            return 1;
        }
        gaps.values << g;
        busy.values << gb;
        bareGaps.values << b;
        bareBusy.values << bb;
    }
    std::printf("full home, 5 ms timer (%d runs):\n", gapRuns);
    printFigures("bare Qt window gap", bareGaps);
    printFigures("bare Qt window busy", bareBusy);
    printFigures("start-up busy", busy);
    std::printf("  longest gap in the first 4 s: %.1f ms   (median; spread %.1f..%.1f; goal <= 50)\n", gaps.median(),
                gaps.low(), gaps.high());
    met = met && gaps.median() <= 50;
    std::printf("verdict: %s\n", met ? "met" : "not met");
    return 0;
}
