// Bad answers of the server to the downloads, one table of cases against the reference
// server's fault switches: each reaches the caller as a clear error (or, for a
// duplicate row, as the silent rollback of the run) and leaves every local table
// exactly as it was.
#include "server/CM.h"
#include "store/DM.h"
#include "tests/support/SyncFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace zeltest;

namespace {

// The employee number used twice: substituted for :cpf in the server rows seeded by initTestCase,
// and used to open each run's LocalStore, so the downloads find rows for the local user.
const QString kCpf = QStringLiteral("00000000353");

// The payslip fields as the server sends them.
const QVector<QPair<QString, QString>> &payslipFields()
{
    // Sixteen name/type pairs whose order fixes the column positions: entry i describes value i of
    // payslipRow, and payslipAnswer relies on that to drop or change a column by index.
    static const QVector<QPair<QString, QString>> f{
        {"I_EMPREGADOS", "integer"}, {"CODI_EMP", "integer"},   {"DATA", "datetime"},     {"I_EVENTOS", "integer"},
        {"NOME_EVENTO", "string"},   {"TIPO_PROCES", "integer"}, {"PROV_DESC", "string"},  {"VALOR_INF", "float"},
        {"VALOR", "float"},          {"NOME_EMPR", "string"},    {"I_DEPTO", "integer"},   {"I_CARGOS", "integer"},
        {"I_FILIAIS", "integer"},    {"NOME_CARGO", "string"},   {"CBO_2002", "integer"},  {"admissao", "datetime"},
    };
    // The function-local static is built on the first call only, so the repeated calls inside
    // payslipAnswer's loops all read the same table.
    return f;
}

// Only I_EVENTOS varies, so rows built with 1 and 2 differ; the last value, for admissao, is JSON
// null while its declared type is datetime.
QJsonArray payslipRow(int event)
{
    return QJsonArray{900, 9, "2019-05-01 00:00:00.000", event, "EVENTO", 11, "P", 1.5, 10.25,
                      "EMPRESA", 1, 2, 3, "CARGO", 123456, QJsonValue()};
}

// A payslip answer: two good rows, the second one changed by `change` (field, type, value);
// `drop` leaves a field out of the dataset altogether.
QString payslipAnswer(const QString &field = QString(), const QString &type = QString(),
                      const QJsonValue &value = QJsonValue(), const QString &drop = QString())
{
    // The descriptor list is built in the second loop, after any dropped column is gone, so
    // descriptor index and row index stay aligned.
    QJsonArray fields;
    QJsonArray rows{payslipRow(1), payslipRow(2)};
    // Walks the fields from the last to the first, so removing column i never shifts a column not
    // yet checked; with drop empty nothing matches and both rows stay whole.
    for (int i = payslipFields().size() - 1; i >= 0; --i) {
        const auto &f = payslipFields()[i];
        if (f.first == drop) {
            for (int r = 0; r < rows.size(); ++r) {
                // QJsonArray holds its elements by value, so each row is copied out, shortened and
                // written back; changing the copy alone would leave rows untouched.
                QJsonArray row = rows[r].toArray();
                row.removeAt(i);
                rows[r] = row;
            }
        }
    }
    // Emits one descriptor per kept field in table order; the changed field is declared with the
    // given type instead of its own.
    for (const auto &f : payslipFields()) {
        if (f.first == drop)
            continue;
        const bool changed = f.first == field;
        fields.append(QJsonObject{{"name", f.first}, {"type", changed ? type : f.second}});
        if (changed) {
            // The position in fields, not in payslipFields: a dropped column earlier in the table
            // would otherwise point one column too far in the already shortened rows.
            const int i = fields.size() - 1;
            // Example: for I_EMPREGADOS declared "string", the first row's 900 becomes "900", a
            // good value of the new type, and the second row then gets "abc"; declared "integer",
            // the first row keeps 900 unchanged.
            QJsonArray first = rows[0].toArray(), second = rows[1].toArray();
            // The first row carries the same field in the changed type with a good value.
            first[i] = type == "string" ? QJsonValue(first[i].isString() ? first[i].toString()
                                                                          : QString::number(first[i].toInt()))
                                        : first[i];
            // Only the second row carries the bad value, so a failure comes after one good row has
            // been read.
            second[i] = value;
            // Both copies are written back for the same by-value reason as in the drop loop.
            rows[0] = first;
            rows[1] = second;
        }
    }
    // A single dataset named OLERITE inside the datasets array; the "no list" and "two datasets"
    // rows build their other shapes elsewhere.
    const QJsonObject list{{"datasets", QJsonArray{QJsonObject{{"name", "OLERITE"}, {"fields", fields}, {"rows", rows}}}}};
    // Wraps the list as result:[list] and sends it as compact UTF-8 text, ready to be the body of
    // a raw answer.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"result", QJsonArray{list}}}).toJson(QJsonDocument::Compact));
}

// Builds a fault entry telling the reference server to answer method with exactly this status and
// body instead of its own reply; status defaults to 200 so only the body is wrong.
QJsonObject raw(const QString &method, const QString &body, int status = 200)
{
    return QJsonObject{{"rawAnswer", QJsonObject{{"method", method}, {"status", status}, {"body", body}}}};
}

} // namespace

// All rows of the data-driven test share one server and one module: initTestCase starts them once
// and init clears the faults and read timeout before each row.
class TestSyncFaults : public QObject {
    Q_OBJECT

private:
    DevServer server;
    // Created only after the server has started and released in cleanupTestCase.
    std::unique_ptr<ServerModule> module;

private slots:
    void initTestCase()
    {
        configureTestApplication();
        // Stops the whole test case with the server's own error text if it cannot start.
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        module = std::make_unique<ServerModule>(server);
        // New rows on the server for every download of the test employee.
        server.sqlBatch(QString(
            "insert into empregados (cpf, email, codfilial, matricula, nome, admissao, situacao, usuariobd,"
            "  i_empregados, codi_emp, nome_empr, i_depto, i_cargos, i_filiais, nome_cargo, cbo_2002, salario)"
            " values (:cpf, 'falhas@tivoran.com.br', 8, 8001, 'FALHAS', '2010-01-04', 'A', 'FALHAS',"
            "  800, 8, 'EMPRESA', 1, 2, 3, 'CARGO', 123456, 1000);"
            "insert into olerite values (:cpf, 800, 8, '2019-04-01', 1, 'SALARIO BASE', 11, 'P', 30, 1000),"
            "                           (:cpf, 800, 8, '2019-04-01', 501, 'INSS', 11, 'D', 9, 90);"
            "insert into ass_holerite values (:cpf, 800, 8, '2019-04-01', 11, 'abril', NULL);"
            "insert into adiantamentos (recnum, cpf, codfilial, dtlanc, numvale, valor) values"
            "  (92001, :cpf, 8, '2019-04-01', 8901, 10), (92002, :cpf, 8, '2019-04-02', 8902, 20);"
            "insert into pedidos (numtransvenda, cpf, codfilial, numped, data, total) values"
            "  (980001, :cpf, 8, 8001, '2019-04-01', 10);"
            "insert into item_pedidos values (8001, 1010, 'CAFE', 2, 18.9)").replace(":cpf", "'" + kCpf + "'"));
    }

    // Releases the module while the server member still exists.
    void cleanupTestCase() { module.reset(); }

    void init()
    {
        // Drops the previous row's faults so each row begins with a well-behaved server.
        server.reset();
        // Puts back the normal read timeout, since the stalled-body row lowers it to 300 ms.
        CM->DSRestConnection1->setReadTimeout(5000);
    }

    void badAnswerLeavesStoreAsItWas_data()
    {
        // The operation name is resolved by operation() into a member function of the data module.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QJsonObject>("faults");
        QTest::addColumn<QString>("error");   // a fragment of the error text; empty: no error

        // The expected fragment for every answer whose shape is not one dataset list.
        const QString assertion = "Assertion failure (Zel.DM)";
        QTest::newRow("no list") << "RecebeOlerite" << raw("RecebeOlerite", "{\"result\":[null]}") << assertion;
        QTest::newRow("zero datasets")
            << "RecebeOlerite" << raw("RecebeOlerite", "{\"result\":[{\"datasets\":[]}]}") << assertion;
        // Two datasets where one is expected; the fault is keyed by the server method the
        // operation calls.
        QTest::newRow("two datasets") << "RecebeOlerite" << QJsonObject{{"twoDatasets", "RecebeOlerite"}} << assertion;
        // AtuaAssHolerite reaches the server through GetAssHolerite, so the fault names that
        // method, not the operation.
        QTest::newRow("two datasets, all signatures")
            << "AtuaAssHolerite" << QJsonObject{{"twoDatasets", "GetAssHolerite"}} << assertion;
        QTest::newRow("missing field")
            << "RecebeOlerite" << raw("RecebeOlerite", payslipAnswer({}, {}, {}, "admissao"))
            << "Field 'admissao' not found";
        // The field is declared as a string and "abc" cannot become the integer the store needs,
        // so the error names both the value and the field.
        QTest::newRow("abc for an integer")
            << "RecebeOlerite" << raw("RecebeOlerite", payslipAnswer("I_EMPREGADOS", "string", "abc"))
            << "Could not convert value 'abc' of field 'I_EMPREGADOS'";
        // Same value, but declared as an integer: the answer fails while the dataset list itself
        // is read, a different message from the conversion row above.
        QTest::newRow("abc in an integer field")
            << "RecebeOlerite" << raw("RecebeOlerite", payslipAnswer("I_EMPREGADOS", "integer", "abc"))
            << "Invalid dataset list: ";
        // As with "abc": a string that is not a valid date fails on conversion, while the next row
        // declares the field datetime and fails while the list is read.
        QTest::newRow("31/02/2019 for a date")
            << "RecebeOlerite" << raw("RecebeOlerite", payslipAnswer("DATA", "string", "31/02/2019"))
            << "Could not convert value '31/02/2019' of field 'DATA'";
        QTest::newRow("31/02/2019 in a date-time field")
            << "RecebeOlerite" << raw("RecebeOlerite", payslipAnswer("DATA", "datetime", "31/02/2019"))
            << "Invalid dataset list: ";
        QTest::newRow("body cut short") << "RecebeOlerite" << QJsonObject{{"truncateBody", "RecebeOlerite"}}
                                        << "not JSON";
        QTest::newRow("body cut short, orders") << "RecebePedidos" << QJsonObject{{"truncateBody", "RecebePedidos"}}
                                                << "not JSON";
        QTest::newRow("HTTP 500") << "RecebeOlerite" << QJsonObject{{"failMethod", "RecebeOlerite"}}
                                  << "Internal Server Error:\nFalha simulada em TSM.RecebeOlerite";
        // The operation and the server method have different names here; the fault and the
        // expected text use the server's.
        QTest::newRow("HTTP 500, order lines")
            << "RecebeItemPedidos" << QJsonObject{{"failMethod", "RecebeItem_Pedidos"}}
            << "Internal Server Error:\nFalha simulada em TSM.RecebeItem_Pedidos";
        // The body stalls for 2000 ms, while the test sets the read timeout to 300 ms, so the read
        // times out part way through the answer.
        QTest::newRow("timeout in mid-answer")
            << "RecebeOlerite" << QJsonObject{{"stallBody", "RecebeOlerite"}, {"stallMs", 2000}}
            << "Read timed out";
        // An empty fragment: the run must end without an error, and the test then checks for the
        // pause instead.
        QTest::newRow("duplicate row") << "RecebeAdiantamentos" << QJsonObject{{"duplicateRows", "RecebeCorren"}}
                                       << QString();
    }

    void badAnswerLeavesStoreAsItWas()
    {
        QFETCH(QString, op);
        QFETCH(QJsonObject, faults);
        QFETCH(QString, error);

        // A fresh local store per row, so no row sees another's data.
        LocalStore store(kCpf);
        // Rows held before the run, in every table.
        store.db().execBatch(
            "insert into usuario (codfilial, matricula, nome, cpf) values (8, 8001, 'FALHAS', '" + kCpf + "');"
            "insert into olerite (i_empregados, codi_emp, data, i_eventos, tipo_proces, valor) values (800, 8, '2019-01-01', 1, 11, 1000);"
            "insert into ass_holerite values (800, 8, '2019-01-01', 11, 'janeiro');"
            "insert into adt_salario (recnum, codfilial, dtlanc, numvale, valor) values (92000, 8, '2019-01-01', 8900, 5);"
            "insert into pedidos values (980000, 8, 8000, '2019-01-01', 5);"
            "insert into item_pedidos values (8000, 1010, 'CAFE', 1, 18.9);");
        // Taken after the local rows are in and before the faults are set; the run must leave this
        // exact snapshot.
        const QString before = storeSnapshot(store.db());
        server.setConfig(faults);
        // 300 ms is well under the stallMs of 2000, so the stalled row times out; every other row
        // keeps 5000.
        CM->DSRestConnection1->setReadTimeout(faults.contains("stallBody") ? 300 : 5000);

        QString raised;
        QElapsedTimer t;
        t.start();
        try {
            (store.dm().*operation(op))();
        } catch (const std::exception &e) {
            // Catches any std::exception and keeps its text, so the checks below compare text
            // whatever the exception type.
            raised = zel::errorText(e);
        }
        if (error.isEmpty()) {
            QVERIFY2(raised.isEmpty(), qPrintable(raised));
            // The silent rollback still takes at least one second, so a run that returned sooner
            // did not reach its pause.
            QVERIFY(t.elapsed() >= 1000);
        } else {
            // Checks only for a fragment, because messages such as "Invalid dataset list: " carry
            // further text after it.
            QVERIFY2(raised.contains(error), qPrintable(raised));
        }
        QCOMPARE(storeSnapshot(store.db()), before);
        // A rollback that left a transaction open would block the second run below.
        QVERIFY(!store.db().inTransaction());
        // Every error must reach the caller as an exception; none may open a message.
        QVERIFY(store.dialogs.all().isEmpty());

        // The connection and the store serve the next run.
        server.reset();
        // Restores the timeout the stall row lowered, so the second run is not cut short.
        CM->DSRestConnection1->setReadTimeout(5000);
        (store.dm().*operation(op))();
        // A differing snapshot shows the second run stored new rows through the same connection
        // and store after the failed one.
        QVERIFY(storeSnapshot(store.db()) != before);
    }
};

QTEST_MAIN(TestSyncFaults)
#include "tst_sync_faults.moc"
