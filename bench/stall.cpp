// The window's responsiveness: the main thread's longest gap, during a download and
// during the commands that wait for the server or for a download's transaction.
//
//   bench_stall [N] [runs] [idle]    N payslip lines (default 100000), runs (default 3);
//                                    "idle": no screen is opened (the download's own floor)
//
// Download: a 5 ms timer ticks on the main thread while a pool task runs
// TDM::RecebeOlerite against the reference server (as a synchronisation run does) and
// the main thread keeps opening the list screens (advances, orders, payslips) one after
// the other. The longest interval between two ticks is the longest the window stood
// still. The lists hold a few hundred entries, so that their own fill is a small part.
//
// Commands: against a reference server that waits 1 s before answering the command's
// method, the same timer during registration, "Gerar Holerite", "Assinar Holerite", the
// version check (also while a run's request holds the connection), and the writes
// (deleting a month, the password) while a download's transaction holds the database
// for 1 s. Each command runs `runs` times. Before the payslip commands the URL list is
// read, as when the window is shown, and the web-page panes are built at the quiet
// moment that follows (a line of its own, not a command's);
// BENCH_STALL_PANES_ON_DEMAND=1 leaves them to the first command that shows them.
// Prints each figure, and "longest main-thread gap: N ms" for each part (goal <= 50).
#include "screens/FormHolerite.h"
#include "screens/FormListaAdiantamentos.h"
#include "screens/FormListaPedidos.h"
#include "screens/FormEnvCPFEmail.h"
#include "screens/FormTrocaSenha.h"
#include "server/CM.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "support/DevServer.h"
#include "support/HeldTransaction.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

void seedLists()
{
    zel::Database &db = DM->DBZel;
    zel::Transaction tx(db);
    zel::Statement a(db, QStringLiteral("insert into adt_salario values (:r, 1, :l, 'ADIANTAMENTO', :h1, '', :v, :n, 10.5)"));
    zel::Statement p(db, QStringLiteral("insert into pedidos values (:t, 1, :n, :d, 99.9)"));
    for (int i = 0; i < 300; ++i) {
        const QDate d = QDate(2018, 1, 1).addDays(i);
        a.bindAll({{QStringLiteral("r"), i + 1}, {QStringLiteral("l"), d}, {QStringLiteral("h1"), QStringLiteral("VALE %1").arg(i)},
                   {QStringLiteral("v"), d}, {QStringLiteral("n"), 40000 + i}});
        a.execute();
        p.bindAll({{QStringLiteral("t"), i + 1}, {QStringLiteral("n"), 70000 + i}, {QStringLiteral("d"), d}});
        p.execute();
    }
    tx.commit();
}

// Opens one list screen and waits until its list is loaded (the payslip screen: its
// month list).
void openScreen(int which)
{
    if (which == 0) {
        formPrincipal->lbiListaAdt->click();
        auto *s = qobject_cast<TFormListaAdiantamentos *>(formPrincipal->fActiveForm.data());
        QSignalSpy loaded(s, &TFormListaAdiantamentos::listLoaded);
        while (loaded.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else if (which == 1) {
        formPrincipal->lbiListaPedidosClick(formPrincipal);
        auto *s = qobject_cast<TformListaPedidos *>(formPrincipal->fActiveForm.data());
        QSignalSpy loaded(s, &TformListaPedidos::listLoaded);
        while (loaded.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        formPrincipal->lbiListaHoleritesClick(formPrincipal);
        auto *s = qobject_cast<TFormHolerite *>(formPrincipal->fActiveForm.data());
        QCoreApplication::processEvents();
        while (s->pendingLoads() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    formPrincipal->actPrincipal->trigger();
}

// The longest interval between two ticks of a 5 ms timer while fn runs (wall), and
// the most CPU time the main thread itself spent between two ticks (busy): on a shared
// machine the wall figure also holds the time the thread waited for a core.
struct Gap {
    double wall = 0, busy = 0;   // ms
};

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Gap longestGap(const std::function<void()> &fn)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, lastCpu = 0, longest = 0, busiest = 0;
    auto mark = [&] {
        const qint64 now = clock.nsecsElapsed(), cpu = threadCpuNs();
        longest = std::max(longest, now - last);
        busiest = std::max(busiest, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    };
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, mark);
    QCoreApplication::processEvents();
    last = clock.nsecsElapsed();
    lastCpu = threadCpuNs();
    tick.start();
    fn();
    mark();
    return {double(longest) / 1e6, double(busiest) / 1e6};
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void settle(TFormHolerite *s)
{
    while (s->pendingLoads() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Each command against a slow server, or a write behind a held transaction; answers
// the median of the command's longest gaps, the largest of them.
double commandGaps(int runs)
{
    zeltest::TempHome home;
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_stall: tsm-devserver: %s\n", qPrintable(server.errorString()));
        return -1;
    }
    zeltest::DialogRecorder dialogs;
    zeltest::UrlRecorder opened;
    zeltest::AppFixture fixture;
    fixture.start(true, server);
    formPrincipal->TimeTestaConexao->stop();
    formPrincipal->Timer1->stop();
    DM->setvConectado(true);
    auto slow = [&server](const QString &method) { server.setConfig({{"delayMs", 1000}, {"delayMethod", method}}); };
    auto quick = [&server] { server.setConfig({{"delayMs", 0}, {"delayMethod", QJsonValue::Null}}); };
    double worst = 0;
    // A command's figure counts in the verdict; another (inVerdict false) is only shown.
    auto report = [&](const char *what, const QVector<Gap> &gaps, bool inVerdict = true) {
        QVector<double> wall, busy;
        for (const Gap &g : gaps) {
            wall << g.wall;
            busy << g.busy;
        }
        std::sort(wall.begin(), wall.end());
        std::printf("%-34s longest gap %6.1f ms [%.1f..%.1f]   busy %5.1f ms [%.1f..%.1f]   (median of %d)\n", what,
                    median(wall), wall.first(), wall.last(), median(busy), *std::min_element(busy.begin(), busy.end()),
                    *std::max_element(busy.begin(), busy.end()), int(gaps.size()));
        std::fflush(stdout);
        if (inVerdict)
            worst = std::max(worst, median(wall));
    };

    // What the machine itself allows: nothing runs but the timer.
    QVector<Gap> gaps;
    for (int i = 0; i < runs; ++i)
        gaps << longestGap([] { QTest::qWait(1000); });
    report("idle floor (1 s, nothing running)", gaps, false);

    // Registration, from the login page.
    gaps.clear();
    for (int i = 0; i < runs; ++i) {
        DM->DBZel.exec(QStringLiteral("delete from usuario"));
        formPrincipal->CarregaUsuario();
        formPrincipal->btnEntrar->click();
        auto *s = qobject_cast<TformEnvCPFEmail *>(formPrincipal->fActiveForm.data());
        s->EdCPF->setText(DevServer::demoCpf());
        s->EdEmail->setText(DevServer::demoEmail());
        slow(QStringLiteral("RecebeCPF"));
        gaps << longestGap([s] { s->btnConfirmar->click(); });
    }
    report("registration (RecebeCPF)", gaps);
    quick();

    // The employee's payslips and the URL list, as a run leaves them.
    DM->setvCPF(DevServer::demoCpf());
    DM->RecebeOlerite();
    if (!qEnvironmentVariableIsSet("BENCH_STALL_NO_URLS")) {
        DM->AtuaURLs();
        if (qEnvironmentVariableIsSet("BENCH_STALL_PANES_ON_DEMAND")) {
            // The commands come before the quiet moment: the first builds the panes.
            zel::setWebPanesIdleDelay(24 * 3600 * 1000);
        } else {
            // The list read (as when the window is shown): the panes are built at a quiet
            // moment, before the commands. Not a command: not in the verdict.
            QElapsedTimer waited;
            waited.start();
            const Gap panes = longestGap([&waited] {
                formPrincipal->CarregaURL();
                while (!formPrincipal->WebBrowser(1) && waited.elapsed() < 60000)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            });
            report("web-page panes, built when quiet", {panes}, false);
        }
    }
    formPrincipal->lbiListaHoleritesClick(formPrincipal);
    auto *screen = qobject_cast<TFormHolerite *>(formPrincipal->fActiveForm.data());
    settle(screen);
    auto openMonth = [screen](int n) {
        formPrincipal->lbiListaHoleritesClick(formPrincipal);
        settle(screen);
        int seen = 0;
        for (int i = 0; i < screen->lvListaMesAno->Count(); ++i) {
            if (screen->lvListaMesAno->Item(i).Heading)
                continue;
            if (seen++ == n) {
                screen->lvListaMesAno->setItemIndex(i);
                screen->lvListaMesAnoItemClick(screen);
                break;
            }
        }
        settle(screen);
    };

    gaps.clear();
    slow(QStringLiteral("ExportPDF"));
    server.clearCalls();
    for (int i = 0; i < runs; ++i) {
        openMonth(i);
        gaps << longestGap([screen] { screen->btnGerarHoleriteClick(screen); });
    }
    if (server.calls().count(QStringLiteral("ExportPDF")) != runs || opened.urls.size() != runs)
        std::fprintf(stderr, "bench_stall: the PDF command did not run to its end\n");
    report("Gerar Holerite (ExportPDF)", gaps);

    gaps.clear();
    slow(QStringLiteral("AssHolerite"));
    for (int i = 0; i < runs; ++i) {
        openMonth(i);
        gaps << longestGap([screen] { screen->btnAssHoleriteClick(screen); });
    }
    report("Assinar Holerite (AssHolerite)", gaps);

    gaps.clear();
    slow(QStringLiteral("GetVersao"));
    for (int i = 0; i < runs; ++i)
        gaps << longestGap([] { formPrincipal->Timer1Timer(); });
    report("version check (GetVersao)", gaps);

    // A run's request in flight: the check must not wait behind it.
    gaps.clear();
    slow(QStringLiteral("GetVer"));
    for (int i = 0; i < runs; ++i) {
        std::atomic<bool> done{false};
        QThreadPool::globalInstance()->start([&done] {
            try {
                CM->SMClient()->GetVer();
            } catch (...) {
            }
            done = true;
        });
        QTest::qWait(200);
        gaps << longestGap([] { formPrincipal->Timer1Timer(); });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    report("version check behind a request", gaps);
    quick();

    // Writes while a download holds the database for 1 s.
    auto heldFor1s = [] {
        auto held = std::make_shared<zeltest::HeldTransaction>(QStringLiteral("insert into pedidos values (1, 1, 1, '2019-01-01', 1)"));
        QTimer::singleShot(1000, [held] { held->release(); });
    };
    gaps.clear();
    for (int i = 0; i < runs; ++i) {
        openMonth(0);
        dialogs.answerNext(zel::mrYes);
        heldFor1s();
        gaps << longestGap([screen] { screen->btnExcluirClick(screen); });
    }
    report("delete a month (held database)", gaps);

    gaps.clear();
    for (int i = 0; i < runs; ++i) {
        formPrincipal->lbiTrocarSenha->click();
        auto *s = qobject_cast<TFormTrocarSenha *>(formPrincipal->fActiveForm.data());
        s->FormShow();
        s->EdSenha->setText(QStringLiteral("KELMOR"));
        s->EdNovaSenha1->setText(QStringLiteral("NOVA%1").arg(i));
        s->EdNovaSenha1Exit(s);
        s->EdNovaSenha2->setText(QStringLiteral("NOVA%1").arg(i));
        s->EdNovaSenha2Exit(s);
        heldFor1s();
        gaps << longestGap([s] { s->btnConfirmarClick(s); });
    }
    report("password (held database)", gaps);
    return worst;
}

} // namespace

int main(int argc, char *argv[])
{
    zeltest::TempHome home;
    zel::prepareApplication();   // the web-page panes are built during the commands
    QApplication app(argc, argv);
    zeltest::configureTestApplication();
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const bool idle = argc > 3 && QByteArray(argv[3]) == "idle";
    DevServer server({QStringLiteral("--synthetic-payslips"), QString::number(lines)});
    if (!server.start()) {
        std::fprintf(stderr, "bench_stall: tsm-devserver: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    zeltest::DialogRecorder dialogs;
    zeltest::AppFixture fixture;
    fixture.start(true, server.port());
    formPrincipal->TimeTestaConexao->stop();
    CM->DSRestConnection1->setReadTimeout(120000);
    DM->setvCPF(DevServer::demoCpf());
    seedLists();

    QVector<double> gaps, busy;
    for (int run = 0; run < runs; ++run) {
        DM->DBZel.exec(QStringLiteral("delete from olerite"));
        int opened = 0;
        const Gap gap = longestGap([&opened, idle] {
            std::atomic<bool> done{false};
            QThreadPool::globalInstance()->start([&done] {
                try {
                    DM->RecebeOlerite();
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "bench_stall: download: %s\n", e.what());
                }
                done = true;
            });
            while (!done) {
                if (idle) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    continue;
                }
                openScreen(opened % 3);
                ++opened;
                QCoreApplication::processEvents();
            }
        });
        const qint64 stored = DM->DBZel.scalar(QStringLiteral("select count(*) from olerite")).toLongLong();
        gaps << gap.wall;
        busy << gap.busy;
        std::printf("run %d: %lld lines stored, %d screens opened, longest gap %.1f ms, busy %.1f ms\n", run + 1, stored,
                    opened, gap.wall, gap.busy);
        std::fflush(stdout);
    }
    QVector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("longest main-thread gap: %.1f ms   (download; median of %d runs, spread %.1f..%.1f; goal <= 50; busy %.1f ms)\n",
                sorted[sorted.size() / 2], runs, sorted.first(), sorted.last(), median(busy));
    std::fflush(stdout);
    fixture.stop();
    const double commands = commandGaps(runs);
    if (commands < 0)
        return 1;
    std::printf("longest main-thread gap: %.1f ms   (commands; the largest of their medians; goal <= 50)\n", commands);
    const bool met = sorted[sorted.size() / 2] <= 50 && commands <= 50;
    std::printf("verdict: %s\n", met ? "met" : "not met");
    return 0;
}
