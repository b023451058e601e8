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

#include <QByteArrayView>
#include <QJsonObject>
#include <QSharedDataPointer>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVector>
#include <deque>
#include <memory>

enum class TFieldType { ftInteger, ftFloat, ftString, ftDate, ftDateTime, ftBoolean };

struct TFieldDef {
    QString name;
    TFieldType type = TFieldType::ftString;
};
Q_DECLARE_TYPEINFO(TFieldDef, Q_RELOCATABLE_TYPE);

struct TFDJSONRows;

class TFDJSONDataSet {
public:
    QString name;
    QVector<TFieldDef> fields;

    TFDJSONDataSet();
    TFDJSONDataSet(const TFDJSONDataSet &other);
    TFDJSONDataSet &operator=(const TFDJSONDataSet &other);
    ~TFDJSONDataSet();

    int fieldCount() const { return fields.size(); }
    int rowCount() const;
    // Field position by name, without regard to case; -1 when absent.
    int fieldIndex(const QString &fieldName) const;
    // Value of a named field in a row; raises zel::Error for an unknown field or row.
    QVariant value(int row, const QString &fieldName) const;
    // Value at a field position; raises zel::Error for an unknown row, and is null
    // for a position the row does not reach.
    QVariant value(int row, int field) const;
    // Number of values a row holds (fieldCount() unless it was added otherwise).
    int rowLength(int row) const;
    QVector<QVariant> row(int row) const;

    // Reading without a QVariant, for loops over many rows. Only while hasCells(): the
    // rows are held in typed cells of the fields' types, as those of a decoded list
    // always are. A cell is a 64-bit word; within one field, equal cells hold equal
    // values. Bounds are the caller's to check.
    bool hasCells() const;
    qint64 cell(int row, int field) const;
    // The cells of a row, fieldCount() of them, into out.
    void rowCells(int row, qint64 *out) const;
    static bool isNullCell(qint64 cell);
    // The value of an ftInteger or ftBoolean cell (0 or 1) that is not null.
    static qint64 integerOfCell(qint64 cell) { return cell; }
    // The value of an ftFloat cell that is not null.
    static double realOfCell(qint64 cell);
    // The UTF-8 text of an ftString cell that is not null, valid while the rows are.
    QByteArrayView textOfCell(qint64 cell) const;

    // Building helpers (used by the reference server and tests).
    TFDJSONDataSet &addField(const QString &fieldName, TFieldType type);
    TFDJSONDataSet &addRow(const QVector<QVariant> &row);
    // Appends the rows of another dataset, value by value in field order.
    TFDJSONDataSet &appendRows(const TFDJSONDataSet &other);

private:
    // Rows are kept row by row in compact typed cells (texts as UTF-8, equal values of
    // neighbouring rows shared) and shared between copies until one of them changes.
    friend class TFDJSONRowsBuilder;
    QSharedDataPointer<TFDJSONRows> d;
};

class TFDJSONDataSets {
public:
    TFDJSONDataSets();
    TFDJSONDataSets(const TFDJSONDataSets &other);
    TFDJSONDataSets &operator=(const TFDJSONDataSets &other) = default;
    ~TFDJSONDataSets();
    // Number of lists alive in the process (lets tests observe the release of results).
    static int liveCount();

    int count() const { return int(m_sets.size()); }
    // The dataset at a 0-based position; raises zel::Error when out of range.
    const TFDJSONDataSet &dataset(int index) const;
    TFDJSONDataSet &dataset(int index);
    TFDJSONDataSet &add(const TFDJSONDataSet &set = TFDJSONDataSet());

private:
    std::deque<TFDJSONDataSet> m_sets;   // never moved as the list grows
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
// The same from the JSON text (UTF-8), read in one pass without a JSON tree: the form
// in which large answers are read. A syntax error is reported as such.
std::unique_ptr<TFDJSONDataSets> decode(QByteArrayView text);

} // namespace DataSetCodec
