// The list screens' fills against the bare query, side by side.
//
//   bench_lists [pairs]     pairs per screen and scale (default 9)
//
// Data at 1x: 120 months x 2 kinds x 40 payslip events, 5,000 advances, 5,000 orders of
// 10 items; then the same at 4x. For each screen, alternating A/B:
//   fill   the screen's refresh, from the command to its list being loaded and laid
//          out (for the events page: every loader run), before the window repaints
//   bare   the same query through the sqlite3 C API, reading every row and column
// Prints the medians with their spread and "<screen> fill/bare: R" (goal <= 2).
#include "screens/FormHolerite.h"
#include "screens/FormListaAdiantamentos.h"
#include "screens/FormListaPedidos.h"
#include "shell/FormPrincipal.h"
#include "shell/ListViewZel.h"
#include "store/DM.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

namespace {

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

struct Spread {
    double median, low, high;
};

Spread spread(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.first(), v.last()};
}

// Reads every row and column of sql with the C API on a connection of its own that
// stays open; binds text parameters by position.
double bare(sqlite3 *db, const char *sql, const QList<QByteArray> &params = {})
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    for (int i = 0; i < params.size(); ++i)
        sqlite3_bind_text(stmt, i + 1, params[i].constData(), int(params[i].size()), SQLITE_STATIC);
    qint64 sink = 0;
    const int n = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: sink += sqlite3_column_int64(stmt, c); break;
            case SQLITE_FLOAT: sink += qint64(sqlite3_column_double(stmt, c)); break;
            case SQLITE_NULL: break;
            default: sink += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) ? 1 : 0); break;
            }
        }
    }
    sqlite3_finalize(stmt);
    const double elapsed = ms(t);
    if (sink == 42)
        std::printf(" ");
    return elapsed;
}

void seed(int scale)
{
    zel::Database &db = DM->DBZel;
    zel::Transaction tx(db);
    db.execBatch(QStringLiteral("delete from olerite; delete from adt_salario; delete from pedidos; delete from item_pedidos;"));
    {
        zel::Statement s(db, QStringLiteral(
            "insert into olerite (i_empregados, codi_emp, data, i_eventos, nome_evento, tipo_proces, prov_desc, valor_inf, valor, nome_empr) "
            "values (:e, :c, :d, :ev, :n, :t, :pd, :vi, :v, :ne)"));
        const QDate first(2000, 1, 1);
        for (int m = 0; m < 120 * scale; ++m) {
            const QString data = first.addMonths(m).toString(QStringLiteral("yyyy-MM-dd"));
            for (int t : {11, 42})
                for (int ev = 0; ev < 40; ++ev) {
                    s.bindAll({{QStringLiteral("e"), 1001}, {QStringLiteral("c"), 1}, {QStringLiteral("d"), data},
                               {QStringLiteral("ev"), 100 + ev}, {QStringLiteral("n"), QStringLiteral("EVENTO %1").arg(ev)},
                               {QStringLiteral("t"), t}, {QStringLiteral("pd"), ev % 3 ? QStringLiteral("P") : QStringLiteral("D")},
                               {QStringLiteral("vi"), 30.0}, {QStringLiteral("v"), 1234.56 + ev},
                               {QStringLiteral("ne"), QStringLiteral("EMPRESA EXEMPLO LTDA")}});
                    s.execute();
                }
        }
    }
    {
        zel::Statement s(db, QStringLiteral("insert into adt_salario values (:r, 1, :l, 'ADIANTAMENTO SALARIAL', :h1, 'PAGO', :v, :n, :val)"));
        for (int i = 0; i < 5000 * scale; ++i) {
            const QDate venc = QDate(2000, 1, 20).addDays(i);
            s.bindAll({{QStringLiteral("r"), i + 1}, {QStringLiteral("l"), venc.addDays(-10)},
                       {QStringLiteral("h1"), QStringLiteral("VALE %1").arg(i)}, {QStringLiteral("v"), venc},
                       {QStringLiteral("n"), 40000 + i}, {QStringLiteral("val"), 100.5 + i}});
            s.execute();
        }
    }
    {
        zel::Statement p(db, QStringLiteral("insert into pedidos values (:t, 1, :n, :d, :v)"));
        zel::Statement it(db, QStringLiteral("insert into item_pedidos values (:n, :p, :d, 2, 9.9)"));
        for (int i = 0; i < 5000 * scale; ++i) {
            p.bindAll({{QStringLiteral("t"), i + 1}, {QStringLiteral("n"), 70000 + i},
                       {QStringLiteral("d"), QDate(2000, 1, 1).addDays(i)}, {QStringLiteral("v"), 99.9 + i}});
            p.execute();
            for (int k = 0; k < 10; ++k) {
                it.bindAll({{QStringLiteral("n"), 70000 + i}, {QStringLiteral("p"), k + 1},
                            {QStringLiteral("d"), QStringLiteral("PRODUTO %1").arg(k)}});
                it.execute();
            }
        }
    }
    tx.commit();
}

// The list's entries are all laid out: where its last row goes is known (the view
// lays out what it has put off first).
void laidOut(TListViewZel *list)
{
    const int rows = list->model()->rowCount();
    if (rows > 0 && list->listView()->visualRect(list->model()->index(rows - 1, 0)).isEmpty())
        std::printf("the last row of %s has no place\n", qPrintable(list->objectName()));
}

// Runs start, then the event loop until done() has been signalled; the time runs from
// the start to the signal with the list laid out, before whatever the loop does next
// (painting the window, for one).
template <typename Screen, typename Signal>
double until(Screen *screen, Signal done, TListViewZel *list, const std::function<void()> &start)
{
    QElapsedTimer t;
    double elapsed = -1;
    const QMetaObject::Connection c = QObject::connect(screen, done, screen, [&] {
        laidOut(list);
        elapsed = ms(t);
    });
    t.start();
    start();
    while (elapsed < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(c);
    return elapsed;
}

template <typename Screen>
double refreshAndWait(Screen *screen, TListViewZel *list)
{
    return until(screen, &Screen::listLoaded, list, [screen] { screen->btnAtualizarClick(screen); });
}

// The events page: the list, its totals and the kind selector, all loaders run.
double eventsPage(TFormHolerite *screen)
{
    return until(screen, &TFormHolerite::loadersDone, screen->lvEventos,
                 [screen] { screen->lvListaMesAnoItemClick(screen); });
}

struct Pair {
    QVector<double> fill, bare;
};

Pair measure(int pairs, const std::function<double()> &fill, const std::function<double()> &bareRun)
{
    Pair out;
    fill();     // warm
    bareRun();
    for (int i = 0; i < pairs; ++i) {
        if (i % 2) {
            out.bare << bareRun();
            out.fill << fill();
        } else {
            out.fill << fill();
            out.bare << bareRun();
        }
    }
    return out;
}

double report(const char *screen, int scale, const Pair &p)
{
    const Spread f = spread(p.fill), b = spread(p.bare);
    const double r = f.median / b.median;
    std::printf("%-9s %dx  fill %8.2f ms [%.2f..%.2f]   bare %7.2f ms [%.2f..%.2f]\n", screen, scale, f.median, f.low,
                f.high, b.median, b.low, b.high);
    std::printf("%s fill/bare: %.2f   (%dx)\n", screen, r, scale);
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    zeltest::TempHome home;
    QApplication app(argc, argv);
    zeltest::configureTestApplication();
    const int pairs = std::max(9, argc > 1 ? QByteArray(argv[1]).toInt() : 9);
    zeltest::DialogRecorder dialogs;
    zeltest::AppFixture fixture;
    fixture.start(true);
    formPrincipal->TimeTestaConexao->stop();
    sqlite3 *file = nullptr;
    sqlite3_open_v2((DM->vDirLocalDB() + QStringLiteral("Ryl.db")).toUtf8().constData(), &file, SQLITE_OPEN_READONLY, nullptr);

    double worst = 0;
    for (int scale : {1, 4}) {
        seed(scale);

        formPrincipal->lbiListaAdt->click();
        auto *adt = qobject_cast<TFormListaAdiantamentos *>(formPrincipal->fActiveForm.data());
        refreshAndWait(adt, adt->lvListaAdt);
        worst = std::max(worst, report("advances", scale, measure(pairs, [adt] { return refreshAndWait(adt, adt->lvListaAdt); }, [&] {
            return bare(file, "select a.* from adt_salario a order by dtvenc desc");
        })));

        formPrincipal->lbiListaPedidosClick(formPrincipal);
        auto *ped = qobject_cast<TformListaPedidos *>(formPrincipal->fActiveForm.data());
        refreshAndWait(ped, ped->lvListaPedidos);
        worst = std::max(worst, report("orders", scale, measure(pairs, [ped] { return refreshAndWait(ped, ped->lvListaPedidos); }, [&] {
            return bare(file, "select p.* from pedidos p order by numped desc");
        })));

        formPrincipal->lbiListaHoleritesClick(formPrincipal);
        auto *hol = qobject_cast<TFormHolerite *>(formPrincipal->fActiveForm.data());
        while (hol->pendingLoads() > 0 || hol->lvListaMesAno->Count() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Two months in turn, so that every pick loads a month the page does not show.
        const QByteArray months[] = {hol->lvListaMesAno->Item(1).TagString.left(10).toUtf8(),
                                     hol->lvListaMesAno->Item(2).TagString.left(10).toUtf8()};
        int filled = 0, read = 0;
        worst = std::max(worst, report("payslip", scale, measure(pairs, [hol, &filled] {
            hol->lvListaMesAno->setItemIndex(1 + filled++ % 2);
            return eventsPage(hol);
        }, [&] {
            const QByteArray &month = months[read++ % 2];
            return bare(file,
                        "select i_empregados, i_eventos, nome_evento, prov_desc, valor from olerite where 1 = 1 "
                        "and DATA = ?1 and PROV_DESC in ('P','D') group by i_eventos, nome_evento, prov_desc, valor "
                        "order by PROV_DESC desc",
                        {month})
                + bare(file,
                       "select sum(case when prov_desc = 'P' then valor else 0 end) as valor_P, sum(case when prov_desc "
                       "= 'D' then valor else 0 end) as valor_D from olerite where 1 = 1 and DATA = ?1 and PROV_DESC "
                       "in ('P','D')",
                       {month})
                + bare(file, "select TIPO_PROCES from olerite where 1 = 1 and DATA = ?1 group by TIPO_PROCES order by TIPO_PROCES",
                       {month});
        })));
        formPrincipal->actPrincipal->trigger();
    }
    sqlite3_close(file);
    std::printf("verdict: worst fill/bare %.2f, goal <= 2: %s\n", worst, worst <= 2.0 ? "met" : "not met");
    return 0;
}
