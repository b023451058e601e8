// Dataset lists read from the answer's text, their compact row storage, and the reading
// of an answer's "result" without a JSON tree.
#include "server/DSRestConnection.h"
#include "server/DataSets.h"
#include "server/JsonScan.h"
#include "support/TestSupport.h"
#include "support/alloc/MemoryMeter.h"

#include <QJsonDocument>
#include <QtTest>
#include <cmath>
#include <limits>

using zeltest::errorOf;

// Each private slot is a Qt Test case, and a slot ending in _data fills the table of rows that the
// slot of the same name without the suffix runs once per row. The cases cover three things:
// decoding dataset lists straight from bytes, the row storage of a dataset, and reading the
// "result" of a server answer without building a JSON tree.
class TestDataSetText : public QObject {
    Q_OBJECT

private slots:
    // Each row wraps one value in a one-field, one-row dataset list and gives the value the
    // decoder must produce, including its exact QVariant type.
    void readsValuesFromText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("expected");

        // Builds the whole list text around one value; the field is named "A" and the spacing and
        // line break are there so that whitespace between tokens is crossed too.
        const auto doc = [](const char *type, const char *value) {
            return QByteArray(" { \"datasets\" : [ { \"fields\" : [ { \"type\" : \"") + type
                   + "\", \"name\" : \"A\" } ] ,\n\"rows\" : [ [ " + value + " ] ] } ] }\n";
        };
        QTest::newRow("escapes") << doc("string", "\"a\\\"b\\\\c\\/d\\n\\u00e7\\u00E3o\"") << "string"
                                 << QVariant(QString::fromUtf8("a\"b\\c/d\nção"));
        QTest::newRow("surrogate pair") << doc("string", "\"\\ud83d\\ude00\"") << "string"
                                        << QVariant(QString::fromUtf8("\xF0\x9F\x98\x80"));
        QTest::newRow("UTF-8 text") << doc("string", "\"CAFÉ\"") << "string" << QVariant(QString::fromUtf8("CAFÉ"));
        QTest::newRow("every escape") << doc("string", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\"") << "string"
                                      << QVariant(QString::fromUtf8("\"\\/\b\f\n\r\tAé"));
        // Four raw UTF-8 bytes at the top of the code space are still accepted; one step higher is
        // refused in rejectsBrokenText.
        QTest::newRow("four-byte UTF-8") << doc("string", "\"\xF4\x8F\xBF\xBF\"") << "string"
                                         << QVariant(QString::fromUcs4(U"\U0010FFFF", 1));
        // A byte-order mark inside a string value is ordinary text and is kept, whereas the same
        // bytes before the document or in a member name are refused.
        QTest::newRow("leading U+FEFF kept") << doc("string", "\"\xEF\xBB\xBFx\"") << "string"
                                             << QVariant(QString(QChar(0xFEFF)) + QLatin1Char('x'));
        // An integer field accepts any JSON number whose value is whole: -0 gives 0, 1E+2 gives
        // 100 and 100e-2 gives 1, each as qint64.
        QTest::newRow("integer -0") << doc("integer", "-0") << "integer" << QVariant(qint64(0));
        QTest::newRow("integer 1E+2") << doc("integer", "1E+2") << "integer" << QVariant(qint64(100));
        QTest::newRow("integer 100e-2") << doc("integer", "100e-2") << "integer" << QVariant(qint64(1));
        // 2^53, both bare and written with a zero fraction, must come back exact.
        QTest::newRow("largest integer") << doc("integer", "9007199254740992") << "integer"
                                         << QVariant(qint64(9007199254740992LL));
        QTest::newRow("largest integer with fraction zero") << doc("integer", "9007199254740992.000") << "integer"
                                                            << QVariant(qint64(9007199254740992LL));
        QTest::newRow("float 0.5") << doc("float", "0.5") << "float" << QVariant(0.5);
        // Only the signbit check in readsValuesFromText tells this row apart from a positive zero.
        QTest::newRow("float -0") << doc("float", "-0") << "float" << QVariant(-0.0);
        // An exponent far below the double range is still accepted when the digits are zero,
        // unlike 1e-400 in the result tests, which is refused as out of range.
        QTest::newRow("float zero with exponent") << doc("float", "0e-400") << "float" << QVariant(0.0);
        QTest::newRow("smallest normal float") << doc("float", "2.2250738585072014e-308") << "float"
                                               << QVariant(std::numeric_limits<double>::min());
        QTest::newRow("largest float") << doc("float", "1.7976931348623157e308") << "float"
                                       << QVariant(std::numeric_limits<double>::max());
        QTest::newRow("integer with exponent") << doc("integer", "1e3") << "integer" << QVariant(qint64(1000));
        QTest::newRow("integer written as 2.0") << doc("integer", "2.0") << "integer" << QVariant(qint64(2));
        QTest::newRow("negative integer") << doc("integer", "-9007199254740992") << "integer"
                                          << QVariant(qint64(-9007199254740992LL));
        QTest::newRow("float") << doc("float", "-12.5e-1") << "float" << QVariant(-1.25);
        QTest::newRow("integer as float") << doc("float", "3") << "float" << QVariant(3.0);
        QTest::newRow("date") << doc("date", "\"2018-11-04\"") << "date" << QVariant(QDate(2018, 11, 4));
        // Date-time text has no zone, and the decoder reads it as UTC; milliseconds are optional.
        QTest::newRow("date-time") << doc("datetime", "\"1899-12-30 00:00:00\"") << "datetime"
                                   << QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC));
        QTest::newRow("date-time with milliseconds")
            << doc("datetime", "\"2019-07-01 13:45:10.250\"") << "datetime"
            << QVariant(QDateTime(QDate(2019, 7, 1), QTime(13, 45, 10, 250), Qt::UTC));
        QTest::newRow("Boolean") << doc("boolean", "false") << "boolean" << QVariant(false);
        // A JSON null in any field type gives an invalid QVariant.
        QTest::newRow("null") << doc("float", "null") << "float" << QVariant();
        // Member order inside a dataset does not matter, so rows may come before fields, and an
        // unrelated member with nested arrays and objects is skipped.
        QTest::newRow("rows before fields")
            << QByteArray("{\"other\":{\"x\":[1,{}]},\"datasets\":[{\"rows\":[[7]],\"name\":\"N\","
                          "\"fields\":[{\"name\":\"A\",\"type\":\"integer\"}]}]}")
            << "integer" << QVariant(qint64(7));
    }

    // Runs one row of readsValuesFromText_data through both the byte decoder and the tree decoder.
    void readsValuesFromText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVariant, expected);
        // Decodes straight from the bytes, with no QJsonDocument in between.
        const auto list = DataSetCodec::decode(QByteArrayView(text));
        QCOMPARE(list->count(), 1);
        const TFDJSONDataSet &ds = list->dataset(0);
        QCOMPARE(ds.rowCount(), 1);
        // The lookup uses "a" while the field is named "A", so the test relies on field names
        // matching without regard to case.
        const QVariant v = ds.value(0, "a");
        QCOMPARE(v, expected);
        // QCOMPARE on QVariant alone would let an int pass for a qint64, so the type is compared
        // on its own.
        QCOMPARE(v.metaType(), expected.metaType());
        // 0.0 and -0.0 compare equal, so the sign is checked separately for doubles.
        if (expected.metaType() == QMetaType::fromType<double>())
            QCOMPARE(std::signbit(v.toDouble()), std::signbit(expected.toDouble()));
        // The tree form of the same text reads the same.
        QCOMPARE(DataSetCodec::decode(zel::parseJson(text))->dataset(0).value(0, 0), expected);
    }

    // Each row is a broken text and the start of the message it must raise; rows that stop before
    // "at offset" check only a prefix of the message.
    void rejectsBrokenText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        // 71 bytes long; the "x" value's quote is at offset 63 and its first content byte is at
        // 64, which is where most offsets below come from.
        const QByteArray good = "{\"datasets\":[{\"fields\":[{\"name\":\"A\",\"type\":\"string\"}],\"rows\":[[\"x\"]]}]}";
        // left(35) cuts the text after "A", so the end of the text is reached at offset 35.
        QTest::newRow("cut short") << good.left(good.size() / 2) << "not JSON (unexpected end of text at offset 35)";
        QTest::newRow("trailing text") << good + "x" << "not JSON (garbage at the end of the document at offset 71)";
        QTest::newRow("missing comma") << QByteArray(good).replace("],\"rows", "]\"rows") << "not JSON (unterminated object";
        QTest::newRow("control character") << QByteArray(good).replace("\"x\"", "\"x\ty\"") << "not JSON (control character";
        QTest::newRow("bad literal") << QByteArray(good).replace("\"x\"", "nul") << "not JSON (illegal value";
        // Replacing "string" with "float" shortens the text by one byte, so the number starts at
        // offset 62 instead of 63.
        QTest::newRow("bad number") << QByteArray(good).replace("string", "float").replace("\"x\"", "01")
                                    << "not JSON (leading zero in number at offset 62)";
        QTest::newRow("not an object") << QByteArray("[1]") << "not a JSON object";
        // Whitespace alone is an empty document, and the reported offset is after the two spaces.
        QTest::newRow("empty") << QByteArray("  ") << "not JSON (unexpected end of text at offset 2)";

        // Every fault of the text is named with its offset, wherever it lies.
        const auto value = [&good](const char *v) { return QByteArray(good).replace("\"x\"", v); };
        // Makes the field a float and puts a raw number where the string was, starting at offset
        // 62.
        const auto number = [&good](const char *v) { return QByteArray(good).replace("string", "float").replace("\"x\"", v); };
        QTest::newRow("overlong UTF-8") << value("\"\xC0\xAF\"") << "not JSON (invalid UTF-8 (overlong form) at offset 64)";
        QTest::newRow("overlong 3-byte UTF-8") << value("\"\xE0\x80\xAF\"") << "not JSON (invalid UTF-8 (overlong form) at offset 64)";
        // The lead byte C3 needs a continuation byte but is followed by the closing quote; the
        // offset 65 points at C3, after the "a" at 64.
        QTest::newRow("truncated UTF-8") << value("\"a\xC3\"") << "not JSON (invalid UTF-8 (truncated sequence) at offset 65)";
        // The text ends inside a three-byte sequence; the offset points at its lead byte.
        QTest::newRow("UTF-8 cut by the end") << good.left(64) + "\xE2\x82" << "not JSON (invalid UTF-8 (truncated sequence) at offset 64)";
        QTest::newRow("surrogate in UTF-8") << value("\"\xED\xA0\x80\"") << "not JSON (invalid UTF-8 (surrogate) at offset 64)";
        QTest::newRow("beyond U+10FFFF") << value("\"\xF4\x90\x80\x80\"") << "not JSON (invalid UTF-8 (beyond U+10FFFF) at offset 64)";
        QTest::newRow("lone continuation byte") << value("\"\x80\"") << "not JSON (invalid UTF-8 (unexpected continuation byte) at offset 64)";
        // The field name's content starts at offset 33, so a bad byte in a name is reported where
        // it lies, just as a bad byte in a value is.
        QTest::newRow("invalid UTF-8 in a name") << QByteArray(good).replace("\"A\"", "\"\xFF\"")
                                                 << "not JSON (invalid UTF-8 (not a UTF-8 byte) at offset 33)";
        QTest::newRow("byte-order mark in a key") << QByteArray(good).replace("\"rows\"", "\"\xEF\xBB\xBFrows\"")
                                                  << "not JSON (byte-order mark in a member name at offset 54)";
        QTest::newRow("escaped byte-order mark in a key") << QByteArray(good).replace("\"rows\"", "\"\\ufeffrows\"")
                                                          << "not JSON (byte-order mark in a member name at offset 54)";
        // A UTF-8 byte-order mark before the document is refused, not skipped.
        QTest::newRow("byte-order mark before the text") << "\xEF\xBB\xBF" + good << "not JSON (byte-order mark at offset 0)";
        QTest::newRow("raw line break in a string") << value("\"a\nb\"") << "not JSON (control character in string at offset 65)";
        QTest::newRow("unknown escape") << value("\"\\q\"") << "not JSON (invalid escape sequence at offset 64)";
        QTest::newRow("short \\u escape") << value("\"\\u12G4\"") << "not JSON (invalid \\u escape at offset 64)";
        QTest::newRow("lone high surrogate") << value("\"g.\\ud800bin\"") << "not JSON (unpaired surrogate in \\u escape at offset 66)";
        QTest::newRow("lone low surrogate") << value("\"\\udc00\"") << "not JSON (unpaired surrogate in \\u escape at offset 64)";
        // A high surrogate followed by an escape that is not a low surrogate is reported at the
        // high one, offset 64.
        QTest::newRow("high surrogate, then no low one") << value("\"\\ud83d\\u0041\"") << "not JSON (unpaired surrogate in \\u escape at offset 64)";
        QTest::newRow("1.") << number("1.") << "not JSON (digit missing after the decimal point at offset 62)";
        QTest::newRow(".010") << number(".010") << "not JSON (number without an integer part at offset 62)";
        QTest::newRow("+1") << number("+1") << "not JSON (number with a leading '+' at offset 62)";
        QTest::newRow("-01") << number("-01") << "not JSON (leading zero in number at offset 62)";
        QTest::newRow("1e") << number("1e+") << "not JSON (digit missing in the exponent at offset 62)";
        QTest::newRow("minus alone") << number("-") << "not JSON (illegal number at offset 62)";
        QTest::newRow("+1 where a string is expected") << value("+1") << "not JSON (number with a leading '+' at offset 63)";
        // The prefix "{\"x\":" is five bytes, so a number in a member the decoder does not use
        // still stops decoding, at offset 5.
        QTest::newRow("out of range in another member") << "{\"x\":1e400," + good.mid(1)
                                                        << "not JSON (number out of range at offset 5)";
        // 1 followed by 309 zeros is 1e309, beyond the largest double, even though it is written
        // without an exponent.
        QTest::newRow("310 digits in another member") << "{\"x\":1" + QByteArray(309, '0') + "," + good.mid(1)
                                                      << "not JSON (number out of range at offset 5)";
        // 330 zeros after the point put the 1 at 1e-331, below the smallest double, so the number
        // is out of range rather than rounded to zero.
        QTest::newRow("tiny number without exponent") << "{\"x\":0." + QByteArray(330, '0') + "1," + good.mid(1)
                                                      << "not JSON (number out of range at offset 5)";
        // The prefix is 15 bytes, so the second "datasets" name, taken from good.mid(1), starts at
        // offset 15; duplicates are reported at the opening quote of the repeated name.
        QTest::newRow("duplicate \"datasets\"") << "{\"datasets\":[]," + good.mid(1)
                                                << "not JSON (duplicate member \"datasets\" at offset 15)";
        // "\"rows\":[]," is ten bytes inserted at offset 54, so the repeated name starts at 64.
        QTest::newRow("duplicate \"rows\"") << QByteArray(good).replace("\"rows\":[[\"x\"]]", "\"rows\":[],\"rows\":[[\"x\"]]")
                                            << "not JSON (duplicate member \"rows\" at offset 64)";
        QTest::newRow("duplicate \"name\" of a field") << QByteArray(good).replace("\"name\":\"A\"", "\"name\":\"A\",\"name\":\"B\"")
                                                       << "not JSON (duplicate member \"name\" at offset 36)";
        QTest::newRow("duplicate written with an escape") << QByteArray(good).replace("\"rows\":[[\"x\"]]", "\"rows\":[],\"\\u0072ows\":[[\"x\"]]")
                                                          << "not JSON (duplicate member \"rows\" at offset 64)";
        // Duplicate names are refused even inside an object the decoder otherwise ignores: the
        // second "a" is at offset 12.
        QTest::newRow("duplicate in an ignored member") << "{\"x\":{\"a\":1,\"a\":2}," + good.mid(1)
                                                        << "not JSON (duplicate member \"a\" at offset 12)";
        // After the space, the second value begins at offset 72 and counts as garbage, so the text
        // may hold only one value.
        QTest::newRow("a value after the value") << good + " {}" << "not JSON (garbage at the end of the document at offset 72)";
    }

    // Each message must follow the fixed prefix "Invalid dataset list: ".
    void rejectsBrokenText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        // errorOf runs the lambda and returns the text of the error it throws.
        const QString error = errorOf([&] { DataSetCodec::decode(QByteArrayView(text)); });
        QVERIFY2(error.startsWith("Invalid dataset list: " + message), qPrintable(error));
    }

    // Memory follows what the text holds, never a guess from its length or a count in
    // it: at its peak, decoding takes less than four times the text's size whatever
    // its shape.
    void decodeMemoryFollowsTheText_data()
    {
        // Each row is a list text with the expected number of datasets and the expected row count
        // of its last dataset.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("datasets");
        QTest::addColumn<int>("rows");   // of the last dataset

        // Builds the "fields" member with n fields named F0, F1 and so on, all of one type.
        const auto fields = [](int n, const char *type) {
            QByteArray out;
            for (int f = 0; f < n; ++f)
                out += (f ? ",{\"name\":\"F" : "{\"name\":\"F") + QByteArray::number(f) + "\",\"type\":\"" + type + "\"}";
            return "\"fields\":[" + out + "]";
        };
        // Builds the "rows" member; value gets the running cell index r * width + f, so cells can
        // differ from one another.
        const auto rows = [](int n, int width, const std::function<QByteArray(int)> &value) {
            QByteArray out;
            for (int r = 0; r < n; ++r) {
                out += r ? ",[" : "[";
                for (int f = 0; f < width; ++f)
                    out += (f ? "," : "") + value(r * width + f);
                out += "]";
            }
            return "\"rows\":[" + out + "]";
        };
        // Joins the datasets' member lists into one list object, one dataset per entry.
        const auto list = [](const QByteArrayList &sets) { return "{\"datasets\":[{" + sets.join("},{") + "}]}"; };
        const auto digit = [](int) { return QByteArray("1"); };
        const auto number = [](int i) { return QByteArray::number(i); };

        // A thousand datasets with 16 fields and no rows, so storage reserved per field or per
        // dataset would show up, before a last dataset with 2000 rows of distinct integers.
        QByteArrayList emptyThenRows(1000, fields(16, "integer") + ",\"rows\":[]");
        emptyThenRows.append(fields(16, "integer") + "," + rows(2000, 16, number));
        QTest::newRow("empty datasets before a large one") << list(emptyThenRows) << 1001 << 2000;
        // Twenty thousand datasets with no fields or rows, each taking only about twenty bytes of
        // text.
        QTest::newRow("many empty datasets") << list(QByteArrayList(20000, "\"fields\":[],\"rows\":[]")) << 20000 << 0;
        // Five thousand fields with no rows, so field entries must cost less than their text.
        QTest::newRow("many fields, no rows") << list({fields(5000, "integer") + ",\"rows\":[]"}) << 1 << 0;
        // 5000 string cells of one character each: "\"a\"," is four bytes a cell, so each cell may
        // take under sixteen bytes at the peak.
        QTest::newRow("many text fields, one row")
            << list({fields(5000, "string") + "," + rows(1, 5000, [](int) { return QByteArray("\"a\""); })}) << 1 << 1;
        QTest::newRow("many fields, few rows") << list({fields(5000, "integer") + "," + rows(3, 5000, digit)}) << 1 << 3;
        // Each row "[1]," is four bytes of text, so 200000 rows must fit in under sixteen bytes a
        // row at the peak.
        QTest::newRow("one digit a row") << list({fields(1, "integer") + "," + rows(200000, 1, digit)}) << 1 << 200000;
        // A row of sixteen 1s is 34 bytes of text with brackets and commas, so its 16 cells must
        // take under 136 bytes, about 8.5 bytes a cell.
        QTest::newRow("sixteen digits a row") << list({fields(16, "integer") + "," + rows(20000, 16, digit)}) << 1 << 20000;
        // Base-36 numbers make 100000 different short strings, so no repeated value can be shared
        // to save memory.
        QTest::newRow("distinct short texts")
            << list({fields(1, "string") + "," + rows(100000, 1, [](int i) { return '"' + QByteArray::number(i, 36) + '"'; })})
            << 1 << 100000;
    }

    void decodeMemoryFollowsTheText()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, datasets);
        QFETCH(int, rows);
        // Without a counting allocator, peakGrowth cannot be measured, so the case is skipped
        // instead of failing.
        if (!MemoryMeter::available())
            QSKIP("the allocator is not counted in this build");
        std::unique_ptr<TFDJSONDataSets> list;
        // The peak is the largest growth of the allocated bytes while the lambda runs, so memory
        // that is freed before the decode returns still counts.
        const qint64 peak = MemoryMeter::peakGrowth([&] { list = DataSetCodec::decode(QByteArrayView(text)); });
        QCOMPARE(list->count(), datasets);
        QCOMPARE(list->dataset(datasets - 1).rowCount(), rows);
        // Four times the text size is the bound the case's comment states, checked for every shape
        // above.
        QVERIFY2(peak < 4 * text.size(), qPrintable(QStringLiteral("%1 bytes at the peak for a text of %2 bytes")
                                                        .arg(peak).arg(text.size())));
    }

    // ---------------------------------------------------------------- row storage

    void rowsKeepTheValuesTheyWereGiven()
    {
        // addField returns the dataset itself, so the calls chain.
        TFDJSONDataSet ds;
        ds.addField("I", TFieldType::ftInteger).addField("S", TFieldType::ftString).addField("DT", TFieldType::ftDateTime);
        const QDateTime utc(QDate(2019, 5, 1), QTime(10, 0), Qt::UTC);
        ds.addRow({qint64(1), QStringLiteral("x"), utc});
        // A null QVariant cell reads back as an invalid value.
        ds.addRow({qint64(2), QStringLiteral("x"), QVariant()});
        QCOMPARE(ds.value(1, 1), QVariant(QStringLiteral("x")));
        QVERIFY(!ds.value(1, 2).isValid());

        // A value in a form of its own (an int, a local time) is kept as given, and so are the others.
        const QDateTime local(QDate(2019, 5, 2), QTime(11, 0));
        ds.addRow({int(3), QStringLiteral("y"), local});
        // A row may be shorter than the field list: rowLength gives 1 for it, and reading a field
        // past its end gives an invalid value.
        ds.addRow({qint64(4)});
        QCOMPARE(ds.rowCount(), 4);
        QCOMPARE(ds.value(0, 2), QVariant(utc));
        QCOMPARE(ds.value(0, 0).metaType(), QMetaType::fromType<qint64>());
        // An int given to an integer field keeps the int type instead of turning into a qint64,
        // and a local date-time keeps its time spec.
        QCOMPARE(ds.value(2, 0).metaType(), QMetaType::fromType<int>());
        QCOMPARE(ds.value(2, 2).toDateTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(ds.rowLength(3), 1);
        QVERIFY(!ds.value(3, 1).isValid());
        QCOMPARE(ds.row(2), QVector<QVariant>({int(3), QStringLiteral("y"), local}));
        // A row index past the last row throws zel::Error instead of returning an empty value.
        QVERIFY_THROWS_EXCEPTION(zel::Error, ds.value(4, 0));
    }

    // Copies and appends must not share rows that a later change could alter.
    void copiesAndAppendsAreIndependent()
    {
        TFDJSONDataSet ds;
        ds.addField("S", TFieldType::ftString);
        ds.addRow({QStringLiteral("a")});
        // Adding a row to the copy must leave the source at one row.
        TFDJSONDataSet copy = ds;
        copy.addRow({QStringLiteral("b")});
        QCOMPARE(ds.rowCount(), 1);
        QCOMPARE(copy.rowCount(), 2);

        // Appending a dataset to itself takes its rows as they were before the call: two rows
        // become four, a b a b, and not an endless loop.
        copy.appendRows(copy);   // itself
        QCOMPARE(copy.rowCount(), 4);
        QCOMPARE(copy.value(3, 0), QVariant(QStringLiteral("b")));
        // ds gains copy's four rows after its own "a", making five with "b" last, and copy keeps
        // its four.
        ds.appendRows(copy);
        QCOMPARE(ds.rowCount(), 5);
        QCOMPARE(ds.value(4, 0), QVariant(QStringLiteral("b")));
        QCOMPARE(copy.rowCount(), 4);

        // Appended to a dataset without rows, and changed after.
        TFDJSONDataSet fresh;
        fresh.addField("S", TFieldType::ftString);
        // fresh starts with no rows, takes copy's rows a b a b, and gains its own "c"; adding "d"
        // to copy afterwards must not show up in fresh.
        fresh.appendRows(copy);
        fresh.addRow({QStringLiteral("c")});
        copy.addRow({QStringLiteral("d")});
        QCOMPARE(fresh.row(3), QVector<QVariant>{QStringLiteral("b")});
        QCOMPARE(fresh.row(4), QVector<QVariant>{QStringLiteral("c")});
        QCOMPARE(copy.row(4), QVector<QVariant>{QStringLiteral("d")});
        QCOMPARE(fresh.rowCount(), 5);
        QCOMPARE(copy.rowCount(), 5);
    }

    // Enough rows to fill many storage blocks: copies, changes of a copy and appends
    // keep every value where it was.
    void manyRowsSurviveCopiesAndAppends()
    {
        // Enough rows of three cells each to need many storage blocks.
        const int n = 100000;
        QByteArray text = "{\"datasets\":[{\"fields\":[{\"name\":\"I\",\"type\":\"integer\"},{\"name\":\"S\",\"type\":\"string\"},"
                          "{\"name\":\"F\",\"type\":\"float\"}],\"rows\":[";
        // Row r holds r, "t" followed by r % 7, and r + 0.5, except that the float is null when r
        // is a multiple of 5.
        for (int r = 0; r < n; ++r)
            text += (r ? ",[" : "[") + QByteArray::number(r) + ",\"t" + QByteArray::number(r % 7) + "\","
                    + (r % 5 ? QByteArray::number(r) + ".5" : QByteArray("null")) + "]";
        text += "]}]}";
        const TFDJSONDataSet ds = DataSetCodec::decode(QByteArrayView(text))->dataset(0);
        // from is the row where this run of decoded rows starts, so row - from gives r in the
        // text; in the doubled dataset, row n + k holds the text's row k.
        const auto check = [](const TFDJSONDataSet &d, int row, int from) {
            const int r = row - from;
            QCOMPARE(d.value(row, 0), QVariant(qint64(r)));
            QCOMPARE(d.value(row, 1), QVariant(QStringLiteral("t%1").arg(r % 7)));
            // For example, row 21845 is a multiple of 5 and 21845 % 7 is 5, so it must read 21845,
            // "t5" and null.
            QCOMPARE(d.value(row, 2), r % 5 ? QVariant(r + 0.5) : QVariant());
        };
        // The copy is changed by one row and must still read every one of the original's rows the
        // same way.
        TFDJSONDataSet copy = ds;
        copy.addRow({qint64(-1), QStringLiteral("last"), QVariant()});
        QCOMPARE(ds.rowCount(), n);
        QCOMPARE(copy.rowCount(), n + 1);
        // twice is built from a copy of ds with ds's rows appended, and both halves are checked
        // against the text.
        TFDJSONDataSet twice = ds;
        twice.appendRows(ds);
        QCOMPARE(twice.rowCount(), 2 * n);
        // Each listed row is read from the original, the changed copy, and both halves of the
        // doubled dataset.
        for (int row : {0, 1, 2, 5, 21844, 21845, 65535, 65536, 99999}) {
            check(ds, row, 0);
            check(copy, row, 0);
            check(twice, row, 0);
            check(twice, n + row, n);
        }
        // The row added to the copy sits right after the decoded rows.
        QCOMPARE(copy.value(n, 1), QVariant(QStringLiteral("last")));
    }

    // A byte that ends a string's plain run (a quote, a backslash, a control character,
    // a byte of a multi-byte sequence) is found wherever it lies in a long run.
    void stringBytesFoundAtEveryPosition()
    {
        // One byte or sequence that ends a run of plain string bytes, with what it must read as or
        // the error it must raise.
        struct Special {
            const char *json;     // as written in the string
            const char *text;     // as read; nullptr: the string is refused
            const char *error;
        };
        // The first four read as text: two escapes and two valid UTF-8 sequences. The other four
        // are refused.
        const Special specials[] = {
            {"\\\"", "\"", nullptr},
            {"\\\\", "\\", nullptr},
            {"\xC3\xA9", "\xC3\xA9", nullptr},
            {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", nullptr},
            {"\t", nullptr, "control character in string"},
            {"\x1F", nullptr, "control character in string"},
            {"\xFF", nullptr, "invalid UTF-8 (not a UTF-8 byte)"},
            {"\x80", nullptr, "invalid UTF-8 (unexpected continuation byte)"},
        };
        // head ends with the opening quote of the value, so head.size() is the offset of the
        // string's first content byte.
        const QByteArray head = "{\"datasets\":[{\"fields\":[{\"name\":\"A\",\"type\":\"string\"}],\"rows\":[[\"";
        // Runs of 0 to 20 plain bytes, each with the special bytes put at every position from the
        // start to the end of the run.
        for (int length = 0; length <= 20; ++length) {
            const QByteArray plain(length, 'a');
            // The run with no special bytes must read back unchanged.
            QCOMPARE(DataSetCodec::decode(QByteArrayView(head + plain + "\"]]}]}"))->dataset(0).value(0, 0),
                     QVariant(QString::fromLatin1(plain)));
            for (int at = 0; at <= length; ++at)
                for (const Special &special : specials) {
                    const QByteArray text = head + plain.left(at) + special.json + plain.mid(at) + "\"]]}]}";
                    // Names the case by the hex of the special bytes, its position and the run
                    // length, since the bytes themselves may not print.
                    const QString where = QStringLiteral("%1 at %2 of %3").arg(QString::fromLatin1(QByteArray(special.json).toHex())).arg(at).arg(length);
                    if (special.text) {
                        const QString expected = QString::fromLatin1(plain.left(at)) + QString::fromUtf8(special.text)
                                                 + QString::fromLatin1(plain.mid(at));
                        QVERIFY2(DataSetCodec::decode(QByteArrayView(text))->dataset(0).value(0, 0) == QVariant(expected),
                                 qPrintable(where));
                    } else {
                        const QString error = errorOf([&] { DataSetCodec::decode(QByteArrayView(text)); });
                        // The special bytes start at head.size() + at, and that is where the error
                        // must point.
                        const QString offset = QStringLiteral(" at offset %1)").arg(head.size() + at);
                        QVERIFY2(error.contains(QLatin1String(special.error) + offset), qPrintable(where + ": " + error));
                    }
                }
        }
    }

    // Dates and date-times that repeat, change and come back are each read as written;
    // a text that is not one is refused even right after a valid one like it.
    void repeatedDatesReadAsWritten()
    {
        // Rows repeat a date and a date-time, change both, go back to them, hold nulls, and write
        // one date with an escaped hyphen; each must read as written, not as the value read just
        // before it.
        const QByteArray text =
            "{\"datasets\":[{\"fields\":[{\"name\":\"D\",\"type\":\"date\"},{\"name\":\"T\",\"type\":\"datetime\"}],"
            "\"rows\":[[\"2019-05-01\",\"2019-05-01 10:00:00\"],[\"2019-05-01\",\"2019-05-01 10:00:00\"],"
            "[\"2019-05-02\",\"2019-05-01 10:00:00.001\"],[\"2019-05-01\",\"2019-05-01 10:00:00\"],"
            "[null,null],[\"2019-05\\u002d01\",\"2019-05-01 10:00:00\"],[\"2019-05-01\",\"2019-05-01 10:00:00\"]]}]}";
        const TFDJSONDataSet ds = DataSetCodec::decode(QByteArrayView(text))->dataset(0);
        const QDate may1(2019, 5, 1), may2(2019, 5, 2);
        const QDateTime ten(may1, QTime(10, 0), Qt::UTC), tenPlus(may1, QTime(10, 0, 0, 1), Qt::UTC);
        const QList<QVariant> dates{may1, may1, may2, may1, QVariant(), may1, may1};
        const QList<QVariant> times{ten, ten, tenPlus, ten, QVariant(), ten, ten};
        QCOMPARE(ds.rowCount(), dates.size());
        for (int r = 0; r < ds.rowCount(); ++r) {
            QCOMPARE(ds.value(r, 0), dates[r]);
            QCOMPARE(ds.value(r, 1), times[r]);
        }
        // 2019 is not a leap year, so "2019-02-29" is refused even right after two valid dates
        // that share its first eight bytes.
        const QString error = errorOf([] {
            DataSetCodec::decode(QByteArrayView("{\"datasets\":[{\"fields\":[{\"name\":\"D\",\"type\":\"date\"}],"
                                                "\"rows\":[[\"2019-02-28\"],[\"2019-02-28\"],[\"2019-02-29\"]]}]}"));
        });
        // Rows are counted from 0 in the message, so the third row is row 2.
        QVERIFY2(error.contains("row 2, field 'D' is not a date"), qPrintable(error));
    }

    // The typed cells of a decoded list read as its values do, for rows that cross the
    // storage's blocks (three cells a row: rows straddle them).
    void cellsReadLikeValues()
    {
        // Rows of three fields, where each field turns null on its own cycle: 3 for the integer, 4
        // for the string, 5 for the float.
        const int n = 70000;
        QByteArray text = "{\"datasets\":[{\"fields\":[{\"name\":\"I\",\"type\":\"integer\"},{\"name\":\"S\",\"type\":\"string\"},"
                          "{\"name\":\"F\",\"type\":\"float\"}],\"rows\":[";
        // The integer is r - 5 or null when r % 3 is 0, the string is "t" with r % 9 or null when
        // r % 4 is 0, and the float is r + 0.25 or null when r % 5 is 0.
        for (int r = 0; r < n; ++r)
            text += (r ? ",[" : "[") + (r % 3 ? QByteArray::number(r - 5) : QByteArray("null")) + ","
                    + (r % 4 ? "\"t" + QByteArray::number(r % 9) + "\"" : QByteArray("null")) + ","
                    + (r % 5 ? QByteArray::number(r) + ".25" : QByteArray("null")) + "]";
        text += "]}]}";
        const TFDJSONDataSet ds = DataSetCodec::decode(QByteArrayView(text))->dataset(0);
        // A decoded list keeps its rows as typed cells, which hasCells reports.
        QVERIFY(ds.hasCells());
        // rowCells fills one qint64 a field, so the buffer holds the three fields of this dataset.
        qint64 cells[3];
        // For every row, rowCells must agree with cell read one at a time, and each cell's null
        // flag and content must agree with value.
        for (int r = 0; r < n; ++r) {
            ds.rowCells(r, cells);
            for (int f = 0; f < 3; ++f)
                if (cells[f] != ds.cell(r, f))
                    QFAIL(qPrintable(QStringLiteral("row %1, field %2: rowCells and cell differ").arg(r).arg(f)));
            const QVariant i = ds.value(r, 0), s = ds.value(r, 1), x = ds.value(r, 2);
            // isNullCell, integerOfCell and realOfCell read a cell on their own, while textOfCell
            // needs the dataset, which holds the cells' text; the text is compared as UTF-8 bytes.
            const bool same = TFDJSONDataSet::isNullCell(cells[0]) == !i.isValid()
                              && TFDJSONDataSet::isNullCell(cells[1]) == !s.isValid()
                              && TFDJSONDataSet::isNullCell(cells[2]) == !x.isValid()
                              && (!i.isValid() || TFDJSONDataSet::integerOfCell(cells[0]) == i.toLongLong())
                              && (!s.isValid() || ds.textOfCell(cells[1]) == s.toString().toUtf8())
                              && (!x.isValid() || TFDJSONDataSet::realOfCell(cells[2]) == x.toDouble());
            if (!same)
                QFAIL(qPrintable(QStringLiteral("row %1: the cells differ from the values").arg(r)));
        }
        // Row 7: 7 % 3 is 1, so the integer is 7 - 5 = 2; 7 % 5 is 2, so the float is 7.25.
        QCOMPARE(ds.value(7, 0), QVariant(qint64(2)));
        QCOMPARE(ds.value(7, 2), QVariant(7.25));

        // Rows held as plain values have no cells.
        TFDJSONDataSet plain = ds;
        // An int is not one of the cell types, so after this row the copy holds plain values and
        // has no cells, while the source keeps its own.
        plain.addRow({int(1), QStringLiteral("x"), 1.0});
        QVERIFY(!plain.hasCells());
        QVERIFY(ds.hasCells());
    }

    // ---------------------------------------------------------------- the answer's "result"

    // Both readings of an answer's body (the values as a JSON tree, and where they lie
    // for the dataset codec) take the same texts and refuse the others alike.
    void resultSpansCheckLikeTheTreeReader_data()
    {
        // Each row is an answer body, the error it must raise if any, and otherwise its first
        // "result" element written as compact JSON.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");       // empty: the body is read
        QTest::addColumn<QByteArray>("first");    // then the first value, as compact JSON

        // The body text is also the row's name.
        const auto good = [](const char *body, const char *first) {
            QTest::newRow(body) << QByteArray(body) << QString() << QByteArray(first);
        };
        good("{\"result\":[ {\"datasets\":[]} , null ]}", "{\"datasets\":[]}");
        good("{\"result\":[\"\\u00e9\"]}", "\"\xC3\xA9\"");
        good("{\"result\":[\"\\ud83d\\ude00\"]}", "\"\xF0\x9F\x98\x80\"");
        // The expectation is what QJsonDocument writes: the escaped slash comes out as a plain
        // "/", and the other escapes stay escaped.
        good("{\"result\":[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]}", "\"\\\"\\\\/\\b\\f\\n\\r\\t\"");
        // -0 is accepted and written back as 0.
        good("{\"result\":[-0]}", "0");
        good("{\"result\":[1E+2]}", "100");
        good("{\"result\":[0.5]}", "0.5");
        // The largest qint64 must read the same through both readers.
        good("{\"result\":[9223372036854775807]}", "9223372036854775807");
        good("{\"result\":[2.2250738585072014e-308]}", "2.2250738585072014e-308");
        // Members other than "result", such as "cacheId", are allowed, and so is whitespace,
        // including CR LF, after the object.
        good("{\"result\":[\"1.14\"],\"cacheId\":0} \r\n", "\"1.14\"");

        const auto bad = [](const char *name, const QByteArray &body, const char *error) {
            QTest::newRow(name) << body << QString::fromUtf8(error) << QByteArray();
        };
        // The body ends after "[1," at offset 13.
        bad("not JSON", "{\"result\":[1,", "not JSON (unexpected end of text at offset 13)");
        // A body that is valid JSON but not an object, with no "result" member, or with a "result"
        // that is not an array each gets its own message rather than an offset.
        bad("not an object", "[1]", "The server's answer is not a JSON object");
        bad("no result", "{\"error\":\"x\"}", "The server's answer has no \"result\"");
        bad("result not an array", "{\"result\":1}", "The server's answer has a \"result\" that is not an array");
        // `{"result":[` is 11 bytes, so a bad byte inside the first string is at offset 12 and a
        // bad number starts at 11.
        bad("overlong UTF-8", "{\"result\":[\"\xC1\xA9\"]}", "invalid UTF-8 (overlong form) at offset 12");
        bad("truncated UTF-8", "{\"result\":[\"\xC3(\"]}", "invalid UTF-8 (truncated sequence) at offset 12");
        bad("surrogate in UTF-8", "{\"result\":[\"\xED\xBF\xBF\"]}", "invalid UTF-8 (surrogate) at offset 12");
        bad("beyond U+10FFFF", "{\"result\":[\"\xF5\x80\x80\x80\"]}", "invalid UTF-8 (beyond U+10FFFF) at offset 12");
        // The bad byte follows `{"x`, at offset 3, while the key's own errors, such as the BOM
        // below, are reported at its opening quote, offset 1.
        bad("invalid UTF-8 in a key", "{\"x\xFE\":0,\"result\":[1]}", "invalid UTF-8 (not a UTF-8 byte) at offset 3");
        bad("byte-order mark in the key", "{\"\xEF\xBB\xBFresult\":[\"1.14\"]}", "byte-order mark in a member name at offset 1");
        bad("raw control character", "{\"result\":[\"a\x01\"]}", "control character in string at offset 13");
        bad("unknown escape", "{\"result\":[\"\\q\"]}", "invalid escape sequence at offset 12");
        bad("lone surrogate", "{\"result\":[\"\\ud800\"]}", "unpaired surrogate in \\u escape at offset 12");
        // The lone surrogate is inside a nested array and an escaped quote; counting from the
        // body's start puts its backslash at offset 25.
        bad("file name with a lone surrogate", "{\"result\":[[\"[1]\",1,\"\\\"g.\\ud800bin\\\"\"]]}",
            "unpaired surrogate in \\u escape at offset 25");
        bad("1.", "{\"result\":[1.]}", "digit missing after the decimal point at offset 11");
        bad(".010", "{\"result\":[.010]}", "number without an integer part at offset 11");
        bad("01", "{\"result\":[01]}", "leading zero in number at offset 11");
        bad("+1", "{\"result\":[+1]}", "number with a leading '+' at offset 11");
        bad("1e400", "{\"result\":[1e400]}", "number out of range at offset 11");
        bad("-1e400", "{\"result\":[-1e400]}", "number out of range at offset 11");
        // Unlike the dataset row with 0e-400, a nonzero number that underflows is refused.
        bad("1e-400", "{\"result\":[1e-400]}", "number out of range at offset 11");
        bad("2.4e-324", "{\"result\":[2.4e-324]}", "number out of range at offset 11");
        // 1e-310 lies below the smallest normal double, so subnormal values are refused as out of
        // range rather than kept with reduced precision.
        bad("subnormal", "{\"result\":[1e-310]}", "number out of range at offset 11");
        // The prefix `{"result":[1],` is 14 bytes, so the second "result" starts at offset 14.
        bad("duplicate result", "{\"result\":[1],\"result\":[1,2]}", "duplicate member \"result\" at offset 14");
        bad("duplicate inside a value", "{\"result\":[{\"a\":1,\"a\":2}]}", "duplicate member \"a\" at offset 18");
        bad("garbage after the object", "{\"result\":[1]}x", "garbage at the end of the document at offset 14");
    }

    // Both readers run on every body, and they must fail with the exact same message or both
    // succeed.
    void resultSpansCheckLikeTheTreeReader()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QByteArray, first);
        // parseResultArray builds the JSON tree of the "result" array.
        const QString treeError = errorOf([&] { parseResultArray(body); });
        QVector<QPair<qsizetype, qsizetype>> spans;
        // resultSpans returns, for each element of the "result" array, a pair of positions that
        // locate it in the body, without building the tree.
        const QString spanError = errorOf([&] { spans = resultSpans(body); });
        QCOMPARE(spanError, treeError);
        if (!error.isEmpty()) {
            QVERIFY2(treeError.contains(error), qPrintable(treeError));
            return;
        }
        // errorOf gives "<no error>" when the lambda throws nothing.
        QCOMPARE(treeError, QStringLiteral("<no error>"));
        const QJsonArray tree = parseResultArray(body);
        QCOMPARE(spans.size(), tree.size());
        // jsonOfSpan turns the bytes of one span into a JSON value, which must equal the tree's
        // element at the same index.
        for (int i = 0; i < spans.size(); ++i)
            QCOMPARE(jsonOfSpan(body, spans[i]), tree.at(i));
        // QJsonDocument only writes arrays and objects, so the value is wrapped in an array and
        // mid(1, size - 2) strips the brackets: "[0.5]" gives "0.5".
        const QByteArray text = QJsonDocument(QJsonArray{tree.at(0)}).toJson(QJsonDocument::Compact);
        QCOMPARE(text.mid(1, text.size() - 2), first);
    }
};

// Runs the cases with a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestDataSetText)
#include "tst_dataset_text.moc"
