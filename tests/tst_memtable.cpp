// The in-memory table and the one rule set for reading server values.
#include "store/FieldValue.h"
#include "store/MemTable.h"

#include <QtTest>

namespace {

// Builds the two-row data set the table tests share. Row one fills all four field types, so each
// typed reader can be checked against a real value.
TFDJSONDataSet sample()
{
    TFDJSONDataSet ds;
    // The field names mix case on purpose, so lookups with another case show that FieldByName
    // ignores case. Each addField returns the set, which lets the calls chain.
    ds.addField("codfilial", TFieldType::ftInteger)
        .addField("Nome", TFieldType::ftString)
        .addField("ADMISSAO", TFieldType::ftDateTime)
        .addField("valor", TFieldType::ftFloat);
    // The date-time is UTC midnight, so reading back its date() cannot move the day through a zone
    // offset.
    ds.addRow({qint64(1), QStringLiteral("MARIA"), QDateTime(QDate(2019, 3, 11), QTime(0, 0), Qt::UTC), 56.52});
    // Row two has only its key; the other three values are null QVariants, so the tests can check
    // how each reader treats null.
    ds.addRow({qint64(2), QVariant(), QVariant(), QVariant()});
    return ds;
}

} // namespace

// Checks TFDMemTable: appending from a TFDJSONDataSet, moving the cursor, name lookup, and reading
// values through the zel read rules that FieldByName's readers share.
class TestMemTable : public QObject {
    Q_OBJECT

private slots:
    void copiesFieldsAndRows()
    {
        // Before any AppendData a table is inactive and already at end of data, with no current
        // row.
        TFDMemTable t;
        QVERIFY(!t.Active());
        QVERIFY(t.Eof());
        t.AppendData(sample());
        QVERIFY(t.Active());
        QCOMPARE(t.FieldCount(), 4);
        QCOMPARE(t.RecordCount(), 2);
        // Lookup ignores case, but FieldName returns the spelling given to addField, here lower
        // case.
        QCOMPARE(t.FieldByName("CODFILIAL").FieldName(), QString("codfilial"));   // any case
        QCOMPARE(t.FieldByName("nome").DataType(), TFieldType::ftString);

        // RecNo counts from zero, and AppendData leaves the cursor on the first row.
        QCOMPARE(t.RecNo(), 0);
        QCOMPARE(t.FieldByName("codfilial").AsInteger(), 1);
        QCOMPARE(t.FieldByName("nome").AsString(), QString("MARIA"));
        QCOMPARE(t.FieldByName("admissao").AsDateTime().date(), QDate(2019, 3, 11));
        QCOMPARE(t.FieldByName("valor").AsFloat(), 56.52);
        // AsString on a float gives text with a point and no grouping, e.g. 56.52 gives "56.52"
        // whatever the locale; an integer gives its digits, 1 gives "1".
        QCOMPARE(t.FieldByName("valor").AsString(), QString("56.52"));
        QCOMPARE(t.FieldByName("codfilial").AsString(), QString("1"));
        QVERIFY(!t.FieldByName("nome").IsNull());

        t.Next();
        QVERIFY(!t.Eof());
        // Row two: a null reads as empty text, 0.0 or zel::zeroDateTime, and none of these throws.
        QVERIFY(t.FieldByName("nome").IsNull());
        QCOMPARE(t.FieldByName("nome").AsString(), QString());
        QCOMPARE(t.FieldByName("valor").AsFloat(), 0.0);
        QCOMPARE(t.FieldByName("admissao").AsDateTime(), zel::zeroDateTime());
        // The second Next goes past the last of the two rows, so Eof turns true and every field
        // then reads as null.
        t.Next();
        QVERIFY(t.Eof());
        QVERIFY(t.FieldByName("codfilial").IsNull());   // no current row
        // First brings the cursor back to row 0 after Eof, so values read again; AsLargeInt gives
        // the same key as a qint64.
        t.First();
        QCOMPARE(t.FieldByName("codfilial").AsLargeInt(), qint64(1));

        // An unknown name throws zel::Error, and the message quotes the name as it was asked for.
        try {
            t.FieldByName("matricula");
            QFAIL("no error");
        } catch (const zel::Error &e) {
            QCOMPARE(e.message(), QString("Field 'matricula' not found"));
        }
    }

    void appendsAndCloses()
    {
        TFDMemTable t;
        t.AppendData(sample());
        // A second append with the same field layout adds its rows, 2 + 2 = 4. Value(2, 0) is row
        // 2, column 0: the first row of the second copy, key 1.
        t.AppendData(sample());
        QCOMPARE(t.RecordCount(), 4);
        QCOMPARE(t.Value(2, 0), QVariant(qint64(1)));

        TFDJSONDataSet other;
        other.addField("codfilial", TFieldType::ftString);
        // Here the name matches but the type (string instead of integer) does not, so the append
        // throws. The count stays 4, so a rejected append adds no rows.
        QVERIFY_THROWS_EXCEPTION(zel::Error, t.AppendData(other));
        QCOMPARE(t.RecordCount(), 4);

        // Close drops the rows and the field definitions, which is why the next append may bring a
        // new layout.
        t.Close();
        QVERIFY(!t.Active());
        QCOMPARE(t.FieldCount(), 0);
        t.AppendData(other);   // a closed table takes any fields
        QCOMPARE(t.FieldByName("codfilial").DataType(), TFieldType::ftString);
        // The data set other has a field but no rows, so the table has that field's layout and is
        // empty.
        QVERIFY(t.IsEmpty());
    }

    // Checks that AppendData copies the rows. A row added to the source afterwards, and the
    // source's destruction at the closing brace, leave the table with its two rows.
    void copyIsIndependentOfItsSource()
    {
        TFDMemTable t;
        {
            TFDJSONDataSet source = sample();
            t.AppendData(source);
            source.addRow({qint64(3), QStringLiteral("JOAO"), QVariant(), 1.0});
        }
        QCOMPARE(t.RecordCount(), 2);
        QCOMPARE(t.FieldByName("nome").AsString(), QString("MARIA"));
    }

    // ---------------------------------------------------------------- reading rules

    void readRules_data()
    {
        // Each row gives a raw value, the reader to use and the expected result. An invalid
        // (default) expected QVariant marks a row that must throw.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("as");
        QTest::addColumn<QVariant>("expected");   // invalid: a conversion error

        const QVariant error;
        QTest::newRow("null as integer") << QVariant() << "integer" << QVariant(0);
        QTest::newRow("null as float") << QVariant() << "float" << QVariant(0.0);
        QTest::newRow("null as text") << QVariant() << "text" << QVariant(QString());
        QTest::newRow("null as date-time") << QVariant() << "datetime" << QVariant(zel::zeroDateTime());
        // Empty text reads like null for date-times, giving the zero date-time instead of an
        // error.
        QTest::newRow("empty text as date-time") << QVariant(QString()) << "datetime" << QVariant(zel::zeroDateTime());
        QTest::newRow("integer as text") << QVariant(qint64(411010)) << "text" << QVariant(QString("411010"));
        QTest::newRow("float as text") << QVariant(0.1) << "text" << QVariant(QString("0.1"));
        // Number text is trimmed before parsing, so " 42 " gives 42.
        QTest::newRow("number text as integer") << QVariant(QString(" 42 ")) << "integer" << QVariant(42);
        QTest::newRow("number text as float") << QVariant(QString("18.9")) << "float" << QVariant(18.9);
        // A float with no fraction reads as an integer: 2.0 gives 2.
        QTest::newRow("float as integer") << QVariant(2.0) << "integer" << QVariant(2);
        QTest::newRow("abc as integer") << QVariant(QString("abc")) << "integer" << error;
        QTest::newRow("abc as float") << QVariant(QString("abc")) << "float" << error;
        // In text only the point separates decimals, so "1,5" fails rather than reading as 1.5 or
        // 15.
        QTest::newRow("decimal comma as float") << QVariant(QString("1,5")) << "float" << error;
        // 1 << 31 is 2147483648, one past the largest 32-bit signed value, so readInteger must
        // fail rather than wrap to a negative number.
        QTest::newRow("beyond 32 bits") << QVariant(qint64(1) << 31) << "integer" << error;
        // Date-only text gives UTC midnight of that day. Date-time text may carry milliseconds,
        // here 250.
        QTest::newRow("date text") << QVariant(QString("2019-05-01")) << "datetime"
                                   << QVariant(QDateTime(QDate(2019, 5, 1), QTime(0, 0), Qt::UTC));
        QTest::newRow("date-time text") << QVariant(QString("2019-05-01 10:30:00.250")) << "datetime"
                                        << QVariant(QDateTime(QDate(2019, 5, 1), QTime(10, 30, 0, 250), Qt::UTC));
        // Day/month/year text is refused. So is an ISO date that does not exist, such as 31
        // February, which is not rolled over into March.
        QTest::newRow("31/02/2019") << QVariant(QString("31/02/2019")) << "datetime" << error;
        QTest::newRow("2019-02-31") << QVariant(QString("2019-02-31")) << "datetime" << error;
        // A plain number is not taken as a count of days.
        QTest::newRow("number as date-time") << QVariant(qint64(43000)) << "datetime" << error;
        // Midnight of a day on which daylight saving began in Brazil (no such local time).
        QTest::newRow("midnight skipped by daylight saving, text")
            << QVariant(QString("2018-11-04")) << "datetime"
            << QVariant(QDateTime(QDate(2018, 11, 4), QTime(0, 0), Qt::UTC));
        // The same UTC-midnight result must come from a QDate value as from text, with the clock
        // kept at 00:00.
        QTest::newRow("midnight skipped by daylight saving, date")
            << QVariant(QDate(2018, 11, 4)) << "datetime" << QVariant(QDateTime(QDate(2018, 11, 4), QTime(0, 0), Qt::UTC));
    }

    // Calls one of the four zel readers according to the "as" column, always with field name "F",
    // so the test can check that error messages name the field.
    void readRules()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, as);
        QFETCH(QVariant, expected);
        QVariant got;
        try {
            if (as == "integer")
                got = zel::readInteger(value, "F");
            else if (as == "float")
                got = zel::readFloat(value, "F");
            else if (as == "text")
                got = zel::readString(value, "F");
            else
                got = zel::readDateTime(value, "F");
        } catch (const zel::Error &e) {
            // On a throw, the row must be an error row and the message must name the field, as in
            // "of field 'F'". Either failing check prints the message.
            QVERIFY2(!expected.isValid(), qPrintable(e.message()));
            QVERIFY2(e.message().contains("of field 'F'"), qPrintable(e.message()));
            return;
        }
        // When a should-fail row returns a value instead, the message shows that value.
        QVERIFY2(expected.isValid(), qPrintable(got.toString()));
        QCOMPARE(got, expected);
        // QDateTime equality compares instants, so a result in another zone at the same instant
        // would pass. Comparing time() as well pins the clock time.
        if (as == "datetime")
            QCOMPARE(got.toDateTime().time(), expected.toDateTime().time());
    }
};

// Runs the tests under a QCoreApplication, since no widgets are needed.
QTEST_GUILESS_MAIN(TestMemTable)
#include "tst_memtable.moc"
