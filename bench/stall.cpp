// The window's responsiveness during a download: the main thread's longest gap.
//
//   bench_stall [N] [runs] [idle]    N payslip lines (default 100000), runs (default 3);
//                                    "idle": no screen is opened (the download's own floor)
//
// A 5 ms timer ticks on the main thread while a pool task runs TDM::RecebeOlerite
// against the reference server (as a synchronisation run does) and the main thread
// keeps opening the list screens (advances, orders, payslips) one after the other.
// The longest interval between two ticks is the longest the window stood still.
// The lists hold a few hundred entries, so that their own fill is a small part of it.
// Prints each run's figure, the median and "longest main-thread gap: N ms" (goal <= 50).
#include "screens/FormHolerite.h"
#include "screens/FormListaAdiantamentos.h"
#include "screens/FormListaPedidos.h"
#include "server/CM.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>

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

} // namespace

int main(int argc, char *argv[])
{
    zeltest::TempHome home;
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

    QVector<double> gaps;
    for (int run = 0; run < runs; ++run) {
        DM->DBZel.exec(QStringLiteral("delete from olerite"));
        std::atomic<bool> done{false};
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        QThreadPool::globalInstance()->start([&done] {
            try {
                DM->RecebeOlerite();
            } catch (const std::exception &e) {
                std::fprintf(stderr, "bench_stall: download: %s\n", e.what());
            }
            done = true;
        });
        int opened = 0;
        while (!done) {
            if (idle) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                continue;
            }
            openScreen(opened % 3);
            ++opened;
            QCoreApplication::processEvents();
        }
        tick.stop();
        const qint64 stored = DM->DBZel.scalar(QStringLiteral("select count(*) from olerite")).toLongLong();
        const double gapMs = double(longest) / 1e6;
        gaps << gapMs;
        std::printf("run %d: %lld lines stored, %d screens opened, longest gap %.1f ms\n", run + 1, stored, opened, gapMs);
        std::fflush(stdout);
    }
    QVector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("longest main-thread gap: %.1f ms   (median of %d runs, spread %.1f..%.1f; goal <= 50)\n",
                sorted[sorted.size() / 2], runs, sorted.first(), sorted.last());
    std::printf("verdict: %s\n", sorted[sorted.size() / 2] <= 50 ? "met" : "not met");
    return 0;
}
