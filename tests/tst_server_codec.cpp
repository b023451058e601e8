// The dataset-list codec shared by the client and the reference server.
#include "server/DataSets.h"

#include <QJsonDocument>
#include <QtTest>

class TestServerCodec : public QObject {
    Q_OBJECT

private slots:
    void roundTripKeepsTypesAndNulls()
    {
        // Encodes a list to compact JSON text and decodes it back, as a client and the server
        // would exchange it, then checks that each field type, each null, a row-less dataset and
        // the error paths come through.
        TFDJSONDataSets list;
        TFDJSONDataSet &ds = list.add();
        ds.name = QStringLiteral("OLERITE");
        // Field order sets the column index, so fields[4] below is the "DT" field and the null row
        // is walked by index 0 to 5.
        ds.addField("I", TFieldType::ftInteger)
            .addField("F", TFieldType::ftFloat)
            .addField("S", TFieldType::ftString)
            .addField("D", TFieldType::ftDate)
            .addField("DT", TFieldType::ftDateTime)
            .addField("B", TFieldType::ftBoolean);
        // The milliseconds and the UTC zone are part of the value, and the decoded date-time must
        // equal it in full.
        const QDateTime dt(QDate(2019, 7, 1), QTime(13, 45, 10, 250), Qt::UTC);
        // The integer is -2^53, at the edge of the accepted range: the "integer beyond 2^53" row
        // below shows one more in magnitude is refused. The string mixes non-ASCII letters, a
        // quote, a slash and a comma to test escaping.
        ds.addRow({qint64(-9007199254740992LL), 56.52, QStringLiteral("Ação \"x\"/,"), QDate(2019, 5, 1), dt, true});
        // A row of null QVariants must decode as nulls in every column, not as zeros or empty
        // strings.
        ds.addRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
        // This dataset keeps its field but has no rows, so the decoder must cope with an empty
        // "rows" array.
        list.add().addField("EMPTY", TFieldType::ftString);   // a second dataset without rows

        // Through text, as on the wire.
        const QByteArray wire = QJsonDocument(DataSetCodec::encode(list)).toJson(QJsonDocument::Compact);
        const auto back = DataSetCodec::decode(QJsonDocument::fromJson(wire).object());

        QCOMPARE(back->count(), 2);
        const TFDJSONDataSet &b = back->dataset(0);
        QCOMPARE(b.name, QStringLiteral("OLERITE"));
        QCOMPARE(b.fieldCount(), 6);
        QCOMPARE(b.fields[4].type, TFieldType::ftDateTime);
        // The field is named "I" but looked up as "i", so lookup by name ignores case, as the
        // duplicate check on "a" and "A" below does.
        QCOMPARE(b.value(0, "i"), QVariant(qint64(-9007199254740992LL)));
        QCOMPARE(b.value(0, "F").toDouble(), 56.52);
        QCOMPARE(b.value(0, "S").toString(), QStringLiteral("Ação \"x\"/,"));
        QCOMPARE(b.value(0, "D"), QVariant(QDate(2019, 5, 1)));
        QCOMPARE(b.value(0, "DT").toDateTime(), dt);
        QCOMPARE(b.value(0, "B"), QVariant(true));
        for (int f = 0; f < 6; ++f)
            QVERIFY(b.value(1, f).isNull());
        QCOMPARE(back->dataset(1).rowCount(), 0);
        // Only indexes 0 and 1 exist; an index past the end throws zel::Error.
        QVERIFY_THROWS_EXCEPTION(zel::Error, back->dataset(2));
        // An unknown field name also throws rather than returning an invalid QVariant.
        QVERIFY_THROWS_EXCEPTION(zel::Error, b.value(0, "NOPE"));
    }

    // The encoder checks values against their field types and row lengths, so it never writes text
    // the decoder would refuse.
    void encodeRejectsValuesThatDoNotFit()
    {
        TFDJSONDataSets list;
        // A string holding digits is not converted for an integer field; it is refused.
        list.add().addField("I", TFieldType::ftInteger).addRow({QStringLiteral("12")});
        QVERIFY_THROWS_EXCEPTION(zel::Error, DataSetCodec::encode(list));
        TFDJSONDataSets shortRow;
        // Two fields but one value: short rows are refused, not padded with nulls.
        shortRow.add().addField("A", TFieldType::ftString).addField("B", TFieldType::ftString).addRow({QStringLiteral("x")});
        QVERIFY_THROWS_EXCEPTION(zel::Error, DataSetCodec::encode(shortRow));
        // What the decoder refuses is not written either.
        for (const double d : {qInf(), 1e-310}) {
            TFDJSONDataSets real;
            real.add().addField("F", TFieldType::ftFloat).addRow({d});
            QVERIFY_THROWS_EXCEPTION(zel::Error, DataSetCodec::encode(real));
        }
    }

    void decodeRejectsMalformedForms_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("fragment");
        // For example, one.arg("integer", "1.5") yields one dataset with a single integer field
        // "A" and one row [1.5].
        const QString one = QStringLiteral("{\"datasets\":[{\"fields\":[{\"name\":\"A\",\"type\":\"%1\"}],\"rows\":[[%2]]}]}");
        QTest::newRow("datasets not array") << "{\"datasets\":{}}" << "\"datasets\" missing or not an array";
        QTest::newRow("dataset not object") << "{\"datasets\":[1]}" << "dataset 0 is not an object";
        QTest::newRow("fields missing") << "{\"datasets\":[{\"rows\":[]}]}" << "\"fields\" missing";
        QTest::newRow("rows missing") << "{\"datasets\":[{\"fields\":[]}]}" << "\"rows\" missing";
        QTest::newRow("field without name") << "{\"datasets\":[{\"fields\":[{\"type\":\"string\"}],\"rows\":[]}]}" << "has no name";
        // "a" and "A" clash because names ignore case, and the message names the later one.
        QTest::newRow("duplicate field") << "{\"datasets\":[{\"fields\":[{\"name\":\"a\",\"type\":\"string\"},{\"name\":\"A\",\"type\":\"string\"}],\"rows\":[]}]}"
                                         << "duplicate field 'A'";
        QTest::newRow("row not array") << "{\"datasets\":[{\"fields\":[],\"rows\":[{}]}]}" << "row 0 is not an array";
        QTest::newRow("row too long") << one.arg("string", "\"x\",\"y\"") << "row 0 has 2 values for 1 fields";
        QTest::newRow("integer with fraction") << one.arg("integer", "1.5") << "is not an integer";
        QTest::newRow("integer beyond 2^53") << one.arg("integer", "9007199254740993") << "out of range";
        QTest::newRow("integer as text") << one.arg("integer", "\"1\"") << "is not a number";
        QTest::newRow("float as text") << one.arg("float", "\"1,5\"") << "is not a number";
        QTest::newRow("string as number") << one.arg("string", "1") << "is not a string";
        QTest::newRow("date with time") << one.arg("date", "\"2019-05-01 00:00:00\"") << "is not a date";
        QTest::newRow("date in Brazilian form") << one.arg("date", "\"01/05/2019\"") << "is not a date";
        QTest::newRow("impossible date-time") << one.arg("datetime", "\"2019-13-01 00:00:00\"") << "is not a date-time";
        QTest::newRow("date-time with T") << one.arg("datetime", "\"2019-05-01T10:00:00\"") << "is not a date-time";
        QTest::newRow("Boolean as number") << one.arg("boolean", "1") << "is not a Boolean";
        // A number is taken only as the exact value of its field's type.
        QTest::newRow("float beyond the double range") << one.arg("float", "1e400") << "'A' is out of range";
        QTest::newRow("negative float beyond the range") << one.arg("float", "-1e400") << "'A' is out of range";
        QTest::newRow("float that would be zero") << one.arg("float", "1e-400") << "'A' is out of range";
        // 2.4e-324 is below half the least subnormal, so it would round to zero.
        QTest::newRow("float just under half the least") << one.arg("float", "2.4e-324") << "'A' is out of range";
        QTest::newRow("subnormal float") << one.arg("float", "4.9e-324") << "'A' is out of range";
        // The fraction is zero, yet the value is 2^53 + 1, so the range check refuses it.
        QTest::newRow("integer 2^53 + 1 with a fraction") << one.arg("integer", "9007199254740993.0") << "'A' is out of range";
        QTest::newRow("integer beyond 2^53 by exponent") << one.arg("integer", "1e16") << "'A' is out of range";
        QTest::newRow("integer that would be zero") << one.arg("integer", "1e-400") << "'A' is out of range";
        // As a double this rounds to 2^52 exactly, so the refusal shows that the fraction is
        // judged from the text, not from the converted value.
        QTest::newRow("integer with fraction beyond 2^52") << one.arg("integer", "4503599627370496.5") << "'A' is not an integer";
        // 15e-1 is 1.5, so an exponent cannot hide a fraction.
        QTest::newRow("integer as a fraction by exponent") << one.arg("integer", "15e-1") << "'A' is not an integer";
        // A member given twice is refused wherever it is.
        QTest::newRow("\"rows\" twice") << "{\"datasets\":[{\"fields\":[],\"rows\":[],\"rows\":[[]]}]}"
                                        << "duplicate member \"rows\" at offset 36";
        // Here the second "type" starts at byte 52, after {"name":"A","type":"string", which
        // begins at byte 24.
        QTest::newRow("\"type\" twice") << "{\"datasets\":[{\"fields\":[{\"name\":\"A\",\"type\":\"string\",\"type\":\"integer\"}],\"rows\":[]}]}"
                                        << "duplicate member \"type\" at offset 52";
    }

    void decodeRejectsMalformedForms()
    {
        QFETCH(QString, json);
        QFETCH(QString, fragment);
        try {
            // The byte-view overload is used so the decoder reads the raw text and can see members
            // given twice.
            DataSetCodec::decode(QByteArrayView(json.toUtf8()));
            QFAIL("accepted");
        } catch (const zel::Error &e) {
            // Every refusal carries the same prefix ahead of the specific reason.
            QVERIFY2(e.message().startsWith(QLatin1String("Invalid dataset list: ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(fragment), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestServerCodec)
#include "tst_server_codec.moc"
