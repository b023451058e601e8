#pragma once
// Dataset lists: the result of the server's data methods. A list holds datasets in
// order; a dataset holds named, typed fields and rows of values.
//
// Values in rows (QVariant): null (an invalid QVariant) or, by field type,
//   ftInteger -> qint64, ftFloat -> double, ftString -> QString, ftDate -> QDate,
//   ftDateTime -> QDateTime (Qt::UTC, wall-clock value as sent), ftBoolean -> bool.
//
// The JSON form (one codec for client and reference server; docs/protocol.md):
//   {"datasets":[{"name":"...","fields":[{"name":"F","type":"integer"},...],
//                 "rows":[[1,"x",null,...],...]}]}
// Types: "integer", "float", "string", "date" ("YYYY-MM-DD"), "datetime"
// ("YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD HH:MM:SS.ZZZ"), "boolean".
#include "routines/ZelError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

enum class TFieldType { ftInteger, ftFloat, ftString, ftDate, ftDateTime, ftBoolean };

struct TFieldDef {
    QString name;
    TFieldType type = TFieldType::ftString;
};

class TFDJSONDataSet {
public:
    QString name;
    QVector<TFieldDef> fields;
    QVector<QVector<QVariant>> rows;

    int fieldCount() const { return fields.size(); }
    int rowCount() const { return rows.size(); }
    // Field position by name, without regard to case; -1 when absent.
    int fieldIndex(const QString &fieldName) const;
    // Value of a named field in a row; raises zel::Error for an unknown field or row.
    QVariant value(int row, const QString &fieldName) const;

    // Building helpers (used by the reference server and tests).
    TFDJSONDataSet &addField(const QString &fieldName, TFieldType type);
    TFDJSONDataSet &addRow(const QVector<QVariant> &row);
};

class TFDJSONDataSets {
public:
    TFDJSONDataSets();
    TFDJSONDataSets(const TFDJSONDataSets &other);
    TFDJSONDataSets &operator=(const TFDJSONDataSets &other) = default;
    ~TFDJSONDataSets();
    // Number of lists alive in the process (lets tests observe the release of results).
    static int liveCount();

    int count() const { return m_sets.size(); }
    // The dataset at a 0-based position; raises zel::Error when out of range.
    const TFDJSONDataSet &dataset(int index) const;
    TFDJSONDataSet &dataset(int index);
    TFDJSONDataSet &add(const TFDJSONDataSet &set = TFDJSONDataSet());

private:
    QVector<TFDJSONDataSet> m_sets;
};

namespace DataSetCodec {

QString typeName(TFieldType type);

// The JSON form of a list. Raises zel::Error when a value does not fit its field
// (for example text in an integer field) or a row has the wrong number of values.
QJsonObject encode(const TFDJSONDataSets &list);

// Reads the JSON form. Raises zel::Error naming what is wrong (not an object, missing
// or ill-typed member, unknown field type, duplicate field name, row of the wrong
// length, value of the wrong type, bad date). Nothing is returned half-read.
std::unique_ptr<TFDJSONDataSets> decode(const QJsonValue &value);

} // namespace DataSetCodec
