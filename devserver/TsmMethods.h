#pragma once
// The methods of the server class TSM as the reference server implements them,
// over its SQLite data (seeded from demo.sql).
#include "server/DataSets.h"
#include "store/Database.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <memory>

// A failure answered with an HTTP status and {"error": message}.
struct MethodError {
    int status;
    QString message;
};

// The result of one method call, before it is written into {"result":[...]}.
struct MethodResult {
    bool hasValue = true;                       // false for procedures
    QJsonValue value;                           // JSON form of the value
    std::shared_ptr<TFDJSONDataSets> dataSets;  // set for dataset-list results
};

class TsmMethods {
public:
    static const char *demoCpf() { return "52998224725"; }
    static const char *demoEmail() { return "maria.silva@tivoran.com.br"; }

    TsmMethods(zel::Database &db, int port) : m_db(db), m_port(port) {}

    void setSyntheticPayslips(int n) { m_synthetic = n; }

    // Calls a method with its path arguments (already decoded) and, for POST, the
    // body's JSON value. Raises MethodError.
    MethodResult call(const QString &method, const QStringList &args, const QJsonValue &body);

    // Creates the data file's tables and rows from demo.sql when it holds none.
    static void seedIfEmpty(zel::Database &db, const QString &seedSql);

private:
    MethodResult dataSetsResult(const TFDJSONDataSet &ds);
    TFDJSONDataSet payslipLines(const QString &cpf, const QString &afterDate);
    TFDJSONDataSet signatures(const QString &cpf, const QString *afterDate);
    TFDJSONDataSet orders(const QString &cpf, qint64 afterNumPed);
    TFDJSONDataSet orderItems(const QString &cpf, qint64 afterNumPed);
    TFDJSONDataSet advances(const QString &cpf, qint64 afterRecNum);
    TFDJSONDataSet employee(const QString &cpf, const QString &email);
    QString sign(const QStringList &args);
    QJsonArray exportPdf(const QStringList &args);
    QJsonArray fileForm(const QString &name);
    QString lookup(const QStringList &args, bool all);

    zel::Database &m_db;
    int m_port;
    int m_synthetic = 0;
};

// Rows of a dataset as a JSON array of objects (field name -> value).
QJsonArray rowsAsObjects(const TFDJSONDataSet &ds);
// The file form: [byte list text with one extra character each end, byte count,
// file name with one extra character each end].
QJsonArray makeFileForm(const QByteArray &bytes, const QString &name);
