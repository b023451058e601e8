// The reference server's data rules and switches, as other tests rely on them.
#include "server/CM.h"
#include "tests/support/DevServer.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Both check digits are computed from the digits before them, with weights that fall from
// position+1 down to 2, and the result is (sum*10)%11%10. For example, a sum of 100 gives 1000%11
// = 10, then 10%10 = 0. Any length other than 11 is refused first.
bool validCpf(const QString &cpf)
{
    if (cpf.size() != 11)
        return false;
    for (int check = 9; check <= 10; ++check) {
        int sum = 0;
        for (int i = 0; i < check; ++i)
            sum += cpf[i].digitValue() * (check + 1 - i);
        const int digit = (sum * 10) % 11 % 10;
        if (cpf[check].digitValue() != digit)
            return false;
    }
    return true;
}

} // namespace

// Each test starts from reset server data and a new CM whose connection is pointed at the server,
// so tests do not depend on each other's writes.
class TestServerDevserver : public QObject {
    Q_OBJECT

private:
    // Started once for the whole run and shared by all tests.
    DevServer server;
    TSMClient *p() { return CM->SMClient(); }

    // Runs SQL on the server and returns the first column of the first row as an integer, which
    // suits count(*) queries.
    qint64 count(const QString &sql, const QJsonObject &params = {})
    {
        return server.sql(sql, params).value("rows").toArray().at(0).toArray().at(0).toInteger();
    }

private slots:
    void initTestCase() { QVERIFY2(server.start(), qPrintable(server.errorString())); }

    void init()
    {
        // Reset comes before CM is built, so the new connection meets fresh data and default
        // switches.
        server.reset();
        CM = new TCM();
        server.configure(CM->DSRestConnection1);
    }

    void cleanup()
    {
        // Nulled after deletion so nothing reaches a freed object between tests.
        delete CM;
        CM = nullptr;
    }

    // Checks the properties of the demo data that other tests rely on: valid CPFs, all five
    // process types, paired 11 and 60 payslips, a single 56.52 advance, recent advances and
    // orders, and stored signatures.
    void demoData()
    {
        for (const QJsonValue &row : server.sql("select cpf from empregados").value("rows").toArray())
            QVERIFY2(validCpf(row.toArray().at(0).toString()), qPrintable(row.toArray().at(0).toString()));
        QCOMPARE(count("select count(distinct tipo_proces) from olerite where tipo_proces in (11,42,51,52,60)"), 5);
        // In SQLite a comparison yields 0 or 1, so sum(tipo_proces = 11) counts the matching rows
        // of each date.
        QVERIFY(count("select count(*) from (select data from olerite where cpf = :c group by data "
                      "having sum(tipo_proces = 11) > 0 and sum(tipo_proces = 60) > 0)",
                      {{"c", DevServer::demoCpf()}}) > 0);
        QCOMPARE(count("select count(*) from adiantamentos where valor = 56.52"), 1);
        // The window starts on the first day of the month two months back, measured from the
        // current date, so the demo data must follow today's date.
        QVERIFY(count("select count(*) from adiantamentos where cpf = :c and dtlanc >= date('now','start of month','-2 month')",
                      {{"c", DevServer::demoCpf()}}) >= 2);
        QVERIFY(count("select count(*) from pedidos where cpf = :c and data >= date('now','start of month','-2 month')",
                      {{"c", DevServer::demoCpf()}}) >= 2);
        QVERIFY(count("select count(*) from ass_holerite where cpf = :c", {{"c", DevServer::demoCpf()}}) > 0);
    }

    // Each row names a client method, the key passed to it, the field that key filters on, and SQL
    // giving the expected row count.
    void selectionRules_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("expectedCount");
        QTest::newRow("payslips after a date") << "RecebeOlerite" << "2026-06-01" << "DATA"
            << "select count(*) from olerite where cpf = :c and data > '2026-06-01'";
        QTest::newRow("payslips from scratch") << "RecebeOlerite" << "1900-01-01" << "DATA"
            << "select count(*) from olerite where cpf = :c";
        QTest::newRow("signatures after a date") << "RecebeAssHolerite" << "2024-06-01" << "DATA"
            << "select count(*) from ass_holerite where cpf = :c and data > '2024-06-01'";
        QTest::newRow("orders above a number") << "RecebePedidos" << "302" << "NUMPED"
            << "select count(*) from pedidos where cpf = :c and numped > 302";
        QTest::newRow("order lines above a number") << "RecebeItem_Pedidos" << "303" << "NUMPED"
            << "select count(*) from item_pedidos i join pedidos p using (numped) where p.cpf = :c and i.numped > 303";
        QTest::newRow("advances above a record") << "RecebeCorren" << "5004" << "RECNUM"
            << "select count(*) from adiantamentos where cpf = :c and recnum > 5004";
    }

    // The name picks the method; any name not matched earlier falls through to RecebeCorren.
    void selectionRules()
    {
        QFETCH(QString, method);
        QFETCH(QString, key);
        QFETCH(QString, keyField);
        QFETCH(QString, expectedCount);
        const QString cpf = DevServer::demoCpf();
        TFDJSONDataSets *list = nullptr;
        if (method == "RecebeOlerite") list = p()->RecebeOlerite(cpf, key);
        else if (method == "RecebeAssHolerite") list = p()->RecebeAssHolerite(cpf, key);
        else if (method == "RecebePedidos") list = p()->RecebePedidos(cpf, key);
        else if (method == "RecebeItem_Pedidos") list = p()->RecebeItem_Pedidos(cpf, key);
        else list = p()->RecebeCorren(cpf, key);
        QVERIFY(list);
        QCOMPARE(list->count(), 1);
        const TFDJSONDataSet &ds = list->dataset(0);
        QCOMPARE(ds.rowCount(), count(expectedCount, {{"c", cpf}}));
        // A zero count would make the per-row check below pass without testing anything.
        QVERIFY(ds.rowCount() > 0);
        for (int r = 0; r < ds.rowCount(); ++r) {
            const QVariant v = ds.value(r, keyField);
            // Dates are compared by their date part and must be strictly after the key; numeric
            // keys must be strictly greater.
            if (keyField == "DATA")
                QVERIFY(v.toDateTime().date() > QDate::fromString(key, Qt::ISODate));
            else
                QVERIFY(v.toLongLong() > key.toLongLong());
        }
    }

    void payslipFields()
    {
        // The fields include "admissao" in lower case, checked as written.
        const TFDJSONDataSet &ds = p()->RecebeOlerite(DevServer::demoCpf(), "2026-06-01")->dataset(0);
        for (const char *f : {"I_EMPREGADOS", "CODI_EMP", "DATA", "I_EVENTOS", "NOME_EVENTO", "TIPO_PROCES",
                              "PROV_DESC", "VALOR_INF", "VALOR", "NOME_EMPR", "I_DEPTO", "I_CARGOS",
                              "I_FILIAIS", "NOME_CARGO", "CBO_2002", "admissao"})
            QVERIFY2(ds.fieldIndex(QLatin1String(f)) >= 0, f);
        QSet<QString> kinds;
        for (int r = 0; r < ds.rowCount(); ++r) {
            QVERIFY(ds.value(r, "PROV_DESC") == "P" || ds.value(r, "PROV_DESC") == "D");
            kinds << ds.value(r, "TIPO_PROCES").toString();
        }
        // Both process types 11 and 60 must appear after the given date.
        QVERIFY(kinds.contains("11") && kinds.contains("60"));
    }

    void registrationLookup()
    {
        // The e-mail has a leading space and mixed case and still matches, so the server trims it
        // and ignores case.
        const TFDJSONDataSet &known = p()->RecebeCPF(DevServer::demoCpf(), " MARIA.silva@tivoran.com.br")->dataset(0);
        QCOMPARE(known.rowCount(), 1);
        for (const char *f : {"codfilial", "matricula", "nome", "admissao", "situacao", "usuariobd"})
            QVERIFY2(known.fieldIndex(QLatin1String(f)) >= 0, f);
        const TFDJSONDataSet &wrongMail = p()->RecebeCPF(DevServer::demoCpf(), "outra@tivoran.com.br")->dataset(0);
        QCOMPARE(wrongMail.rowCount(), 0);
        // A lookup with no match still returns all six fields.
        QCOMPARE(wrongMail.fieldCount(), 6);
        QCOMPARE(p()->RecebeCPF("12345678909", DevServer::demoEmail())->dataset(0).rowCount(), 0);
    }

    // Signing returns a 32-digit lowercase hex code. Signing the same payslip again returns the
    // same code whatever the time, and the stored date is the ISO form of the dd/MM/yyyy date
    // given.
    void signingIsStoredAndListed()
    {
        const QString cpf = DevServer::demoCpf();
        const QString code = p()->AssHolerite(cpf, "1", "11", "01/05/2026", "12/12/2026 10:15:30");
        QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(code).hasMatch(), qPrintable(code));
        QCOMPARE(p()->AssHolerite(cpf, "1", "11", "01/05/2026", "13/12/2026 08:00:00"), code);   // already signed
        QCOMPARE(p()->AssHoler(cpf, "1", "11", "01/05/2026", "x"), QJsonValue(code));

        // Finds the row carrying the code and checks that it points at the signed payslip.
        auto holds = [&](TFDJSONDataSets *list) {
            const TFDJSONDataSet &ds = list->dataset(0);
            for (int r = 0; r < ds.rowCount(); ++r)
                if (ds.value(r, "ASS_DIGITAL") == code)
                    return ds.value(r, "DATA").toDateTime().date() == QDate(2026, 5, 1)
                           && ds.value(r, "TIPO_PROCES").toInt() == 11 && ds.value(r, "CODI_EMP").toInt() == 1
                           && ds.value(r, "I_EMPREGADO").toInt() == 123;
            return false;
        };
        QVERIFY(holds(p()->RecebeAssHolerite(cpf, "2026-04-30")));
        // The date filter is strictly after, so a key equal to the signed date leaves the row out.
        QVERIFY(!holds(p()->RecebeAssHolerite(cpf, "2026-05-01")));
        QVERIFY(holds(p()->GetAssHolerite(cpf)));
        QVERIFY(p()->verificaAss(cpf, "2026-05-01"));
        QCOMPARE(server.sql("select data from ass_holerite where ass_digital = :a", {{"a", code}})
                     .value("rows").toArray().at(0).toArray().at(0).toString(),
                 QStringLiteral("2026-05-01"));

        // No payslip exists for that date, so the answer is an empty string, not an exception.
        QCOMPARE(p()->AssHolerite(cpf, "1", "11", "02/05/2026", "x"), QString());   // no such payslip
    }

    // The check answers true for cancelled records and false for unknown numbers. The last
    // statement restores the update made here.
    void cancelledRecordsAnswerTrue()
    {
        QVERIFY(!p()->VerificaPedidos(70004));
        QCOMPARE(server.sql("update pedidos set cancelado = 1 where numtransvenda = 70004").value("changes").toInt(), 1);
        QVERIFY(p()->VerificaPedidos(70004));
        QVERIFY(p()->VerificaPedidos(70005));
        QVERIFY(!p()->VerificaPedidos(123456));
        QVERIFY(p()->VerificaCorren(9003));
        QCOMPARE(p()->VerifCorren(9002), QJsonValue(false));
        server.sql("update pedidos set cancelado = 0 where numtransvenda = 70004");
    }

    void filesAndPdf()
    {
        // The answer has three parts: at 0 the bytes as a bracketed, comma-separated list of
        // numbers, at 1 their count, and at 2 the file name in quotes.
        const QJsonArray urls = p()->RecebeURLs();
        QCOMPARE(urls.at(2).toString(), QStringLiteral("\"URLs.txt\""));
        // mid(1).chopped(1) strips the enclosing brackets before the numbers are split.
        const QString list = urls.at(0).toString().mid(1).chopped(1);
        QByteArray bytes;
        for (const QString &b : list.split(','))
            bytes.append(char(b.toInt()));
        QCOMPARE(qint64(bytes.size()), urls.at(1).toInteger());
        const QStringList lines = QString::fromUtf8(bytes).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("http://127.0.0.1:%1/devserver/page/1").arg(server.port()));

        const QJsonArray pdf = p()->ExportPDF(DevServer::demoCpf(), "2025-12-20", "52");
        // The file name is built as employee-date-process type.
        QCOMPARE(pdf.at(2).toString(), QStringLiteral("\"123-2025-12-20-52.pdf\""));
        QVERIFY(pdf.at(1).toInteger() > 1000);
        try {
            p()->ExportPDF(DevServer::demoCpf(), "2025-12-21", "0");
            QFAIL("no error for a date without payslip");
        } catch (const zel::Error &e) {
            // A date without a payslip surfaces as a server error whose message begins with the
            // server's text.
            QVERIFY2(e.message().startsWith("Internal Server Error:\nHolerite não encontrado"), qPrintable(e.message()));
        }
    }

    // Switches stay set across setConfig calls, which is why twoDatasets is cleared with null. An
    // unknown switch throws, and reset restores the default version and empties the call log, so
    // only the last GetVersao call remains.
    void faultSwitches()
    {
        const QString cpf = DevServer::demoCpf();
        const int rows = p()->RecebeCorren(cpf, "0")->dataset(0).rowCount();
        server.setConfig({{"twoDatasets", "RecebeCorren"}});
        QCOMPARE(p()->RecebeCorren(cpf, "0")->count(), 2);
        server.setConfig({{"twoDatasets", QJsonValue::Null}, {"duplicateRows", "RecebeCorren"}});
        TFDJSONDataSets *dup = p()->RecebeCorren(cpf, "0");
        QCOMPARE(dup->count(), 1);
        // Every row is sent twice, so the count doubles.
        QCOMPARE(dup->dataset(0).rowCount(), 2 * rows);
        server.setConfig({{"version", "2.0"}});
        QCOMPARE(p()->GetVersao(), QStringLiteral("2.0"));
        server.setConfig({{"syntheticPayslips", 250}});
        QCOMPARE(p()->RecebeOlerite(cpf, "1900-01-01")->dataset(0).rowCount(), 250);
        QVERIFY_THROWS_EXCEPTION(zel::Error, server.setConfig({{"noSuchSwitch", 1}}));
        server.reset();
        QCOMPARE(p()->GetVersao(), QStringLiteral("1.14"));
        QCOMPARE(server.calls(), QStringList{"GetVersao"});
    }

    // Command-line switches take effect only at restart. The restart keeps the port and stored
    // data, so an earlier signature returns the same code.
    void restartKeepsDataAndPortAndTakesSwitches()
    {
        const QString code = p()->AssHolerite(DevServer::demoCpf(), "1", "11", "01/06/2026", "x");
        QVERIFY(!code.isEmpty());
        const int port = server.port();
        server.setSwitches({"--version", "3.1", "--empty-platform-name"});
        QVERIFY2(server.restart(), qPrintable(server.errorString()));
        QCOMPARE(server.port(), port);
        QCOMPARE(p()->GetVersao(), QStringLiteral("3.1"));   // the same connection reconnects
        // With --empty-platform-name, the connection test fails even though other calls succeed.
        QVERIFY_THROWS_EXCEPTION(zel::Error, CM->DSRestConnection1->TestConnection());
        QCOMPARE(p()->AssHolerite(DevServer::demoCpf(), "1", "11", "01/06/2026", "y"), code);
        // The switches are cleared and the server restarted so later tests, which share this
        // server, run without them.
        server.setSwitches({});
        QVERIFY(server.restart());
    }
};

QTEST_GUILESS_MAIN(TestServerDevserver)
#include "tst_server_devserver.moc"
