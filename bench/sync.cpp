// Payslip download end to end against the reference server, its two floors, and the
// client's own store step against the raw-insert floor.
//
//   bench_sync [N] [RUNS]   N payslip lines for one CPF (default 100000), RUNS rounds
//                           (default 5, at least 1)
//
// Each round measures, on the same rows, every database a new file in WAL mode:
//   end to end   TDM::RecebeOlerite into an empty database
//   (a)          fetching and parsing the answer alone (the proxy call); and, beside it,
//                the HTTP transfer alone (the bytes, no parsing)
//   store step   what the client does once it holds the answer's bytes, as the program
//                runs it: finding the dataset list in the answer, decoding it, and the
//                download (key query, the table, one transaction, prepared insert of
//                every row, commit) on a database opened by TDM as the program opens it
//   (b)          raw insert: sqlite3 C API, one prepared statement bound by position,
//                one transaction, values converted beforehand; the same schema, open
//                flags and journal mode (WAL) as the program's database
// Rounds alternate the order of the measurements (forward, then backward). After each
// round the three databases must hold the same rows, value for value and type for type.
// Prints medians with their spread [min .. max], the ratios end-to-end / (a + b) and
// store step / raw insert (medians of the per-round ratios), the answer's size and the
// peak memory (VmHWM) of the first end-to-end run, which runs first.
#include "server/CM.h"
#include "server/DSRestConnection.h"
#include "store/DM.h"
#include "store/Schema.h"
#include "store/Download.h"
#include "support/DevServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <httplib.h>
#include <memory>
#include <sqlite3.h>
#include <vector>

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

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// One payslip line converted for binding.
struct Line {
    qint64 ints[8];
    double reals[2];
    QByteArray texts[4];
    QByteArray dates[2];
};

void execOrFail(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("raw insert", QString::fromUtf8(sqlite3_errmsg(db)));
}

double rawInsert(const QString &file, const QVector<Line> &lines)
{
    // As zel::Database::open and TDM open the program's file.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK)
        fail("raw insert", QStringLiteral("cannot open %1").arg(file));
    execOrFail(db, "PRAGMA journal_mode=WAL");
    execOrFail(db, "BEGIN");
    execOrFail(db, zel::schemaText().toUtf8().constData());
    execOrFail(db, "COMMIT");
    QElapsedTimer t;
    t.start();
    execOrFail(db, "BEGIN");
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
    execOrFail(db, "COMMIT");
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

// The rows of table olerite in insertion order, each value with its storage class, as
// a digest; `rows` receives their number.
QByteArray tableDigest(const QString &file, qint64 &rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("check", QStringLiteral("cannot open %1").arg(file));
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select * from olerite order by rowid", -1, &stmt, nullptr) != SQLITE_OK)
        fail("check", QString::fromUtf8(sqlite3_errmsg(db)));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    rows = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            const char type = char(sqlite3_column_type(stmt, c));
            hash.addData(QByteArrayView(&type, 1));
            switch (type) {
            case SQLITE_INTEGER: {
                const qint64 v = sqlite3_column_int64(stmt, c);
                hash.addData(QByteArrayView(reinterpret_cast<const char *>(&v), sizeof v));
                break;
            }
            case SQLITE_FLOAT: {
                const double v = sqlite3_column_double(stmt, c);
                hash.addData(QByteArrayView(reinterpret_cast<const char *>(&v), sizeof v));
                break;
            }
            case SQLITE_NULL:
                break;
            default: {
                const char *p = static_cast<const char *>(sqlite3_column_blob(stmt, c));
                const int n = sqlite3_column_bytes(stmt, c);
                hash.addData(QByteArrayView(reinterpret_cast<const char *>(&n), sizeof n));
                hash.addData(QByteArrayView(p, n));
                break;
            }
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return hash.result();
}

// A data module on a database of its own: a new, empty file under `folder`.
std::unique_ptr<TDM> newDataModule(const QString &folder)
{
    qputenv("XDG_DATA_HOME", folder.toUtf8());
    auto dm = std::make_unique<TDM>();
    if (!dm->DBZel.isOpen() || !dm->vDirLocalDB().startsWith(folder))
        fail("data module", QStringLiteral("no database under %1").arg(folder));
    dm->setvCPF(DevServer::demoCpf());
    return dm;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    if (n <= 0 || runs <= 0)
        fail("arguments", QStringLiteral("usage: bench_sync [N] [RUNS]"));

    // A private home folder for the databases.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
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

    httplib::Client http(server.host().toStdString(), server.port());
    http.set_read_timeout(120, 0);
    const std::string answerPath = "/datasnap/rest/TSM/RecebeOlerite/" + DevServer::demoCpf().toStdString() + "/1900-01-01/";

    std::vector<double> endToEnd, fetchParse, fetchOnly, store, raw, ratioAll, ratioStore;
    long rssBefore = -1, peakKb = -1;
    QByteArray answer;      // the answer's bytes, for the store step
    QVector<Line> lines;    // its rows converted, for the raw insert
    double answerMb = 0;

    for (int round = 0; round < runs; ++round) {
        const QString folder = home.path() + QStringLiteral("/round%1").arg(round);
        QString endToEndFile, storeFile;
        const QString rawFile = folder + QStringLiteral("/raw.db");
        QDir().mkpath(folder);
        double tEndToEnd = 0, tFetch = 0, tStore = 0, tRaw = 0;
        QElapsedTimer t;

        const auto runEndToEnd = [&] {
            std::unique_ptr<TDM> dm = newDataModule(folder + QStringLiteral("/e2e"));
            DM = dm.get();
            if (round == 0)
                rssBefore = statusKb("VmRSS");
            t.start();
            dm->RecebeOlerite();
            tEndToEnd = seconds(t);
            if (round == 0)
                peakKb = statusKb("VmHWM");
            endToEndFile = dm->vDirLocalDB() + QStringLiteral("Ryl.db");
            DM = nullptr;
        };
        const auto runFetch = [&] {
            t.start();
            const TFDJSONDataSets *list = cm.SMClient()->RecebeOlerite(DevServer::demoCpf(), QStringLiteral("1900-01-01"));
            tFetch = seconds(t);
            if (!list || list->count() != 1 || list->dataset(0).rowCount() != n)
                fail("fetch", QStringLiteral("unexpected answer"));
            if (lines.isEmpty())
                lines = convert(list->dataset(0));
            t.start();
            const auto res = http.Get(answerPath);
            fetchOnly.push_back(seconds(t));
            if (!res || res->status != 200)
                fail("raw fetch", QStringLiteral("no answer"));
            if (answer.isEmpty()) {
                answer = QByteArray(res->body.data(), qsizetype(res->body.size()));
                answerMb = double(answer.size()) / (1024.0 * 1024.0);
            }
        };
        const auto runStore = [&] {
            std::unique_ptr<TDM> dm = newDataModule(folder + QStringLiteral("/store"));
            std::unique_ptr<TFDJSONDataSets> list;
            t.start();
            // As the proxy reads an answer that it has received (TDSRestCommand::Execute).
            zel::runIncrementalDownload(dm->DBZel, TDM::oleriteDownload(), [&](const QString &) {
                const auto spans = resultSpans(answer);
                if (spans.size() != 1)
                    fail("store step", QStringLiteral("unexpected answer"));
                list = DataSetCodec::decode(QByteArrayView(answer).sliced(spans[0].first, spans[0].second));
                return list.get();
            });
            tStore = seconds(t);
            storeFile = dm->vDirLocalDB() + QStringLiteral("Ryl.db");
        };
        const auto runRaw = [&] { tRaw = rawInsert(rawFile, lines); };

        // The store step and the raw insert need the answer: fetched first in round 0.
        if (round % 2 == 0) {
            runEndToEnd();
            runFetch();
            runStore();
            runRaw();
        } else {
            runRaw();
            runStore();
            runFetch();
            runEndToEnd();
        }

        // The same rows, value for value and type for type, in all three.
        qint64 rowsEndToEnd = 0, rowsStore = 0, rowsRaw = 0;
        const QByteArray digest = tableDigest(endToEndFile, rowsEndToEnd);
        if (rowsEndToEnd != n)
            fail("end to end", QStringLiteral("%1 rows stored, %2 expected").arg(rowsEndToEnd).arg(n));
        if (tableDigest(storeFile, rowsStore) != digest || rowsStore != n)
            fail("store step", QStringLiteral("its rows differ from the end-to-end run's"));
        if (tableDigest(rawFile, rowsRaw) != digest || rowsRaw != n)
            fail("raw insert", QStringLiteral("its rows differ from the end-to-end run's"));
        QDir(folder).removeRecursively();

        endToEnd.push_back(tEndToEnd);
        fetchParse.push_back(tFetch);
        store.push_back(tStore);
        raw.push_back(tRaw);
        ratioAll.push_back(tEndToEnd / (tFetch + tRaw));
        ratioStore.push_back(tStore / tRaw);
    }

    const Spread e = spread(endToEnd), a = spread(fetchParse), h = spread(fetchOnly), b = spread(raw),
                 s = spread(store), ra = spread(ratioAll), rs = spread(ratioStore);
    const double peakMb = double(peakKb) / 1024.0;
    const double baseMb = double(rssBefore) / 1024.0;
    std::printf("payslip lines                 %d\n", n);
    std::printf("answer size                   %.1f MiB\n", answerMb);
    std::printf("runs                          %d (medians [min .. max]; order alternates)\n", runs);
    std::printf("end to end (RecebeOlerite)    %.3f s [%.3f .. %.3f]   %.0f rows/s\n", e.median, e.min, e.max,
                n / e.median);
    std::printf("(a) fetch + parse (proxy)     %.3f s [%.3f .. %.3f]   (of which HTTP transfer alone %.3f s)\n",
                a.median, a.min, a.max, h.median);
    std::printf("(b) insert, raw SQLite C API  %.3f s [%.3f .. %.3f]\n", b.median, b.min, b.max);
    std::printf("store step (decode + insert)  %.3f s [%.3f .. %.3f]\n", s.median, s.min, s.max);
    std::printf("ratio end-to-end / (a + b)    %.2f [%.2f .. %.2f]   (target <= 1.5)\n", ra.median, ra.min, ra.max);
    std::printf("store step / raw insert: %.2f [%.2f .. %.2f]   (target <= 1.2)\n", rs.median, rs.min, rs.max);
    std::printf("peak memory (VmHWM)           %.1f MiB = %.2f x the answer; above the %.1f MiB before the run: "
                "%.1f MiB = %.2f x (target < 4)\n",
                peakMb, peakMb / answerMb, baseMb, peakMb - baseMb, (peakMb - baseMb) / answerMb);

    CM = nullptr;
    return 0;
}
