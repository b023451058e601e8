// How a download binds the values it receives: for each field type and each way a
// mapping reads and binds it, the stored value and its storage class, and the error
// of a value that cannot be read. Every case runs twice, on the same rows: as the
// decoder holds them (typed cells) and as plain values, and both must store the same.
#include "server/DataSets.h"
#include "store/Database.h"
#include "store/Download.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using zel::BindAs;
using zel::ReadAs;

namespace {

// A dataset list of fields K (integer) and V (of the given type), one row per value,
// K counting from 0; values are JSON texts.
QByteArray answerText(const QString &type, const QStringList &values)
{
    QStringList rows;
    for (int i = 0; i < values.size(); ++i)
        rows << QStringLiteral("[%1,%2]").arg(i).arg(values[i]);
    return QStringLiteral("{\"datasets\":[{\"fields\":[{\"name\":\"K\",\"type\":\"integer\"},{\"name\":\"V\",\"type\":\"%1\"}],"
                          "\"rows\":[%2]}]}")
        .arg(type, rows.join(QLatin1Char(',')))
        .toUtf8();
}

// The same rows held as plain values: K of the first row as an int (not the decoder's
// qint64) makes the dataset keep every row so.
std::unique_ptr<TFDJSONDataSets> plainCopy(const TFDJSONDataSets &list)
{
    const TFDJSONDataSet &from = list.dataset(0);
    auto out = std::make_unique<TFDJSONDataSets>();
    TFDJSONDataSet &to = out->add();
    to.fields = from.fields;
    for (int r = 0; r < from.rowCount(); ++r) {
        QVector<QVariant> row = from.row(r);
        if (r == 0)
            row[0] = QVariant(int(row[0].toLongLong()));
        to.addRow(row);
    }
    return out;
}

} // namespace

class TestSyncBinding : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    zel::Database db;

    // Runs the download of V into t.v; returns the stored rows ("class:quoted value")
    // or, when the download raised, the error's text.
    QStringList store(const TFDJSONDataSets &list, ReadAs read, BindAs bind)
    {
        db.exec(QStringLiteral("delete from t"));
        const zel::IncrementalDownload download{
            nullptr,
            zel::KeyType::None,
            {"insert into t (k, v) values (:k, :v)"},
            {{"k", "K", ReadAs::Integer, BindAs::Integer}, {"v", "V", read, bind}},
            nullptr,
        };
        try {
            zel::runIncrementalDownload(db, download, [&list](const QString &) { return &list; });
        } catch (const zel::Error &e) {
            // Nothing of the run is kept.
            if (db.scalar(QStringLiteral("select count(*) from t")).toLongLong() != 0)
                return {QStringLiteral("rows left behind")};
            return {QStringLiteral("error: ") + e.message()};
        }
        QStringList out;
        const zel::ResultSet rs = db.query(QStringLiteral("select typeof(v) || ':' || quote(v) from t order by k"));
        for (const auto &row : rs.rows)
            out << row.at(0).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        zeltest::configureTestApplication();
        QVERIFY(dir.isValid());
        db.open(dir.filePath(QStringLiteral("binding.db")));
        // No column affinity: the class stored is the class bound.
        db.exec(QStringLiteral("create table t (k integer primary key, v)"));
    }

    void storedValues_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("bind");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char *name, const char *type, const QStringList &values, ReadAs read, BindAs bind,
                            const QStringList &expected) {
            QTest::newRow(name) << QString::fromLatin1(type) << values << int(read) << int(bind) << expected;
        };

        // Fields of the type the mapping reads.
        row("integer as integer", "integer", {"5", "null", "-2147483648", "2147483647", "5"}, ReadAs::Integer,
            BindAs::Integer, {"integer:5", "integer:0", "integer:-2147483648", "integer:2147483647", "integer:5"});
        row("integer as float", "integer", {"5", "null"}, ReadAs::Integer, BindAs::Float, {"real:5.0", "real:0.0"});
        row("integer beyond 32 bits", "integer", {"1", "2147483648"}, ReadAs::Integer, BindAs::Integer,
            {"error: Could not convert value '2147483648' of field 'V' to a 32-bit integer"});
        row("float", "float", {"1.5", "null", "10.25", "-3"}, ReadAs::Float, BindAs::Float,
            {"real:1.5", "real:0.0", "real:10.25", "real:-3.0"});
        // Texts repeating, coming back, empty, missing, with a byte-order mark and an escape.
        row("string", "string", {"\"A\"", "\"A\"", "\"CAFÉ\"", "\"A\"", "\"\"", "null", "\"\xEF\xBB\xBFX\"",
                                 "\"a\\\"b\\u00e9\""},
            ReadAs::Text, BindAs::Text,
            {"text:'A'", "text:'A'", "text:'CAFÉ'", "text:'A'", "text:''", "text:''", "text:'\xEF\xBB\xBFX'",
             "text:'a\"bé'"});
        row("date as date", "date", {"\"2019-05-01\"", "\"2019-05-01\"", "\"2020-01-31\"", "\"2019-05-01\"", "null"},
            ReadAs::DateTime, BindAs::Date,
            {"text:'2019-05-01'", "text:'2019-05-01'", "text:'2020-01-31'", "text:'2019-05-01'", "text:'1899-12-30'"});
        row("date-time as date", "datetime", {"\"2019-05-01 10:30:00\"", "null", "\"2019-05-01 00:00:00.000\""},
            ReadAs::DateTime, BindAs::Date, {"text:'2019-05-01'", "text:'1899-12-30'", "text:'2019-05-01'"});
        row("date-time as date-time", "datetime",
            {"\"2019-06-01 10:15:30\"", "\"2019-05-01 00:00:00\"", "\"2019-06-01 10:15:30.250\"", "null"},
            ReadAs::DateTime, BindAs::DateTime,
            {"text:'2019-06-01 10:15:30.000'", "text:'2019-05-01'", "text:'2019-06-01 10:15:30.250'",
             "text:'1899-12-30'"});
        row("date as date-time", "date", {"\"2019-05-01\""}, ReadAs::DateTime, BindAs::DateTime,
            {"text:'2019-05-01'"});

        // Fields of another type, read by the value rules.
        row("integer as text", "integer", {"9001", "9001", "null", "7"}, ReadAs::Text, BindAs::Text,
            {"text:'9001'", "text:'9001'", "text:''", "text:'7'"});
        row("float as text", "float", {"2.5", "null", "2.5"}, ReadAs::Text, BindAs::Text,
            {"text:'2.5'", "text:''", "text:'2.5'"});
        row("Boolean as text", "boolean", {"true", "false"}, ReadAs::Text, BindAs::Text,
            {"text:'True'", "text:'False'"});
        row("date as text", "date", {"\"2019-05-01\""}, ReadAs::Text, BindAs::Text, {"text:'2019-05-01'"});
        row("integer as float read", "integer", {"3", "null"}, ReadAs::Float, BindAs::Float, {"real:3.0", "real:0.0"});
        row("string as integer", "string", {"\"42\"", "\" 7 \"", "null"}, ReadAs::Integer, BindAs::Integer,
            {"integer:42", "integer:7", "integer:0"});
        row("string not a number", "string", {"\"42\"", "\"x\""}, ReadAs::Integer, BindAs::Integer,
            {"error: Could not convert value 'x' of field 'V' to an integer"});
        row("float as integer", "float", {"2.0", "2.5", "-1.5"}, ReadAs::Integer, BindAs::Integer,
            {"integer:2", "integer:3", "integer:-2"});
        row("Boolean as integer", "boolean", {"true", "false", "null"}, ReadAs::Integer, BindAs::Integer,
            {"integer:1", "integer:0", "integer:0"});
        row("string as float", "string", {"\"1.25\""}, ReadAs::Float, BindAs::Float, {"real:1.25"});
        row("string as date", "string", {"\"2019-05-01\"", "\"2019-05-01T08:00\"", "\"\"", "null", "\"2019-05-01\""},
            ReadAs::DateTime, BindAs::Date,
            {"text:'2019-05-01'", "text:'2019-05-01'", "text:'1899-12-30'", "text:'1899-12-30'", "text:'2019-05-01'"});
        row("string not a date", "string", {"\"2019-05-01\"", "\"ontem\""}, ReadAs::DateTime, BindAs::Date,
            {"error: Could not convert value 'ontem' of field 'V' to a date-time"});
        row("integer as date", "integer", {"1"}, ReadAs::DateTime, BindAs::Date,
            {"error: Could not convert value '1' of field 'V' to a date-time"});
        row("date as integer", "date", {"\"2019-05-01\""}, ReadAs::Integer, BindAs::Integer,
            {"error: Could not convert value '2019-05-01' of field 'V' to an integer"});
    }

    void storedValues()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, values);
        QFETCH(int, read);
        QFETCH(int, bind);
        QFETCH(QStringList, expected);
        const std::unique_ptr<TFDJSONDataSets> decoded = DataSetCodec::decode(QByteArrayView(answerText(type, values)));
        const std::unique_ptr<TFDJSONDataSets> plain = plainCopy(*decoded);
        QVERIFY(decoded->dataset(0).hasCells());
        QVERIFY(!plain->dataset(0).hasCells());
        QCOMPARE(store(*decoded, ReadAs(read), BindAs(bind)), expected);
        QCOMPARE(store(*plain, ReadAs(read), BindAs(bind)), expected);
    }
};

QTEST_MAIN(TestSyncBinding)
#include "tst_sync_binding.moc"
