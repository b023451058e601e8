// Payslip download end to end against the reference server, and its two floors.
//
//   bench_sync [N]      N payslip lines for one CPF (default 100000)
//
// Prints, from one run on the same rows:
//   end to end   TDM::RecebeOlerite into an empty database (rows/s, time)
//   (a)          fetching and parsing the answer alone (the proxy call)
//   (b)          inserting the rows alone: raw SQLite C API, one prepared statement,
//                one transaction, values converted beforehand
//   the ratio end-to-end / (a + b), the answer's size and the peak memory (VmHWM).
#include "server/CM.h"
#include "store/DM.h"
#include "support/DevServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <httplib.h>
#include <sqlite3.h>

namespace {

// A field of /proc/self/status in kB.
long statusKb(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

double seconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

[[noreturn]] void fail(const char *what, const QString &why)
{
    std::fprintf(stderr, "bench_sync: %s: %s\n", what, qPrintable(why));
    std::exit(1);
}

// One payslip line converted for binding.
struct Line {
    qint64 ints[8];
    double reals[2];
    QByteArray texts[4];
    QByteArray dates[2];
};

double rawInsert(const QString &file, const QVector<Line> &lines)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        fail("raw insert", QStringLiteral("cannot open %1").arg(file));
    if (sqlite3_exec(db, TDM::schemaText().toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("raw insert", QString::fromUtf8(sqlite3_errmsg(db)));
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const char *sql =
        "insert into olerite (I_EMPREGADOS, CODI_EMP, DATA, I_EVENTOS, NOME_EVENTO, TIPO_PROCES, PROV_DESC, "
        "VALOR_INF, VALOR, NOME_EMPR, I_DEPTO, I_CARGOS, I_FILIAIS, NOME_CARGO, CBO_2002, DATA_ADMI) "
        "values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail("raw insert", QString::fromUtf8(sqlite3_errmsg(db)));
    for (const Line &l : lines) {
        sqlite3_bind_int64(stmt, 1, l.ints[0]);
        sqlite3_bind_int64(stmt, 2, l.ints[1]);
        sqlite3_bind_text(stmt, 3, l.dates[0].constData(), int(l.dates[0].size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 4, l.ints[2]);
        sqlite3_bind_text(stmt, 5, l.texts[0].constData(), int(l.texts[0].size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 6, l.ints[3]);
        sqlite3_bind_text(stmt, 7, l.texts[1].constData(), int(l.texts[1].size()), SQLITE_STATIC);
        sqlite3_bind_double(stmt, 8, l.reals[0]);
        sqlite3_bind_double(stmt, 9, l.reals[1]);
        sqlite3_bind_text(stmt, 10, l.texts[2].constData(), int(l.texts[2].size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 11, l.ints[4]);
        sqlite3_bind_int64(stmt, 12, l.ints[5]);
        sqlite3_bind_int64(stmt, 13, l.ints[6]);
        sqlite3_bind_text(stmt, 14, l.texts[3].constData(), int(l.texts[3].size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 15, l.ints[7]);
        sqlite3_bind_text(stmt, 16, l.dates[1].constData(), int(l.dates[1].size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fail("raw insert", QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("raw insert", QString::fromUtf8(sqlite3_errmsg(db)));
    const double s = seconds(t);
    sqlite3_close(db);
    return s;
}

QVector<Line> convert(const TFDJSONDataSet &ds)
{
    const char *ints[] = {"I_EMPREGADOS", "CODI_EMP", "I_EVENTOS", "TIPO_PROCES", "I_DEPTO", "I_CARGOS", "I_FILIAIS", "CBO_2002"};
    const char *reals[] = {"VALOR_INF", "VALOR"};
    const char *texts[] = {"NOME_EVENTO", "PROV_DESC", "NOME_EMPR", "NOME_CARGO"};
    const char *dates[] = {"DATA", "admissao"};
    QVector<Line> out(ds.rowCount());
    for (int r = 0; r < ds.rowCount(); ++r) {
        Line &l = out[r];
        for (int i = 0; i < 8; ++i)
            l.ints[i] = ds.value(r, QLatin1String(ints[i])).toLongLong();
        for (int i = 0; i < 2; ++i)
            l.reals[i] = ds.value(r, QLatin1String(reals[i])).toDouble();
        for (int i = 0; i < 4; ++i)
            l.texts[i] = ds.value(r, QLatin1String(texts[i])).toString().toUtf8();
        for (int i = 0; i < 2; ++i)
            l.dates[i] = ds.value(r, QLatin1String(dates[i])).toDateTime().date().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    if (n <= 0)
        fail("arguments", QStringLiteral("usage: bench_sync [N]"));

    // A private home folder for the database.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Tivoran"));
    QCoreApplication::setApplicationName(QStringLiteral("Zel"));
    DevServer server({QStringLiteral("--synthetic-payslips"), QString::number(n)});
    if (!server.start())
        fail("tsm-devserver", server.errorString());

    TCM cm;
    CM = &cm;
    server.configure(cm.DSRestConnection1);
    cm.DSRestConnection1->setReadTimeout(120000);
    // A first request opens the session, so that every measured call finds it.
    cm.SMClient()->EchoString(QStringLiteral("TESTE"));

    TDM dm;
    DM = &dm;
    dm.setvCPF(DevServer::demoCpf());

    const long rssBefore = statusKb("VmRSS");

    // End to end.
    QElapsedTimer t;
    t.start();
    dm.RecebeOlerite();
    const double endToEnd = seconds(t);
    const long peakKb = statusKb("VmHWM");
    const qint64 stored = dm.DBZel.scalar(QStringLiteral("select count(*) from olerite")).toLongLong();
    if (stored != n)
        fail("end to end", QStringLiteral("%1 rows stored, %2 expected").arg(stored).arg(n));

    // (a) fetch and parse alone.
    t.restart();
    const TFDJSONDataSets *list = cm.SMClient()->RecebeOlerite(DevServer::demoCpf(), QStringLiteral("1900-01-01"));
    const double fetchParse = seconds(t);
    if (!list || list->count() != 1 || list->dataset(0).rowCount() != n)
        fail("fetch", QStringLiteral("unexpected answer"));

    // (b) insert alone, from values converted beforehand.
    const QVector<Line> lines = convert(list->dataset(0));
    const double insert = rawInsert(home.path() + QStringLiteral("/raw.db"), lines);

    // The answer's size, fetched once more without parsing.
    httplib::Client http(server.host().toStdString(), server.port());
    http.set_read_timeout(120, 0);
    const std::string path = "/datasnap/rest/TSM/RecebeOlerite/" + DevServer::demoCpf().toStdString() + "/1900-01-01/";
    t.restart();
    const auto res = http.Get(path);
    const double fetchOnly = seconds(t);
    if (!res || res->status != 200)
        fail("raw fetch", QStringLiteral("no answer"));
    const double answerMb = double(res->body.size()) / (1024.0 * 1024.0);

    const double peakMb = double(peakKb) / 1024.0;
    const double baseMb = double(rssBefore) / 1024.0;
    std::printf("payslip lines                 %d\n", n);
    std::printf("answer size                   %.1f MiB\n", answerMb);
    std::printf("end to end (RecebeOlerite)    %.3f s   %.0f rows/s\n", endToEnd, n / endToEnd);
    std::printf("(a) fetch + parse (proxy)     %.3f s   (of which HTTP transfer alone %.3f s)\n", fetchParse, fetchOnly);
    std::printf("(b) insert, raw SQLite C API  %.3f s\n", insert);
    std::printf("ratio end-to-end / (a + b)    %.2f   (target <= 1.5)\n", endToEnd / (fetchParse + insert));
    std::printf("peak memory (VmHWM)           %.1f MiB = %.2f x the answer; above the %.1f MiB before the run: "
                "%.1f MiB = %.2f x (target < 4)\n",
                peakMb, peakMb / answerMb, baseMb, peakMb - baseMb, (peakMb - baseMb) / answerMb);

    DM = nullptr;
    CM = nullptr;
    return 0;
}
