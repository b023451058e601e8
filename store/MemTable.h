#pragma once
// An in-memory table: a copy of the fields and rows of a server dataset, with a
// current row. Values are read through the rules of store/FieldValue.h.
//
// Typical use, right after a server call (the proxy keeps the list it returned only
// until its next call of the same method):
//
//     TFDMemTable t;
//     t.AppendData(list->dataset(0));
//     for (t.First(); !t.Eof(); t.Next())
//         use(t.FieldByName("codfilial").AsInteger());
//
// Copying a dataset shares its rows until one side changes them, so a copy costs no
// memory of its own.
#include "server/DataSets.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

class TFDMemTable;

// One field of a table, read at the table's current row.
class TField {
public:
    QString FieldName() const;
    TFieldType DataType() const;
    int Index() const { return m_index; }

    // The value as stored (a null QVariant for NULL or when there is no current row).
    QVariant Value() const;
    bool IsNull() const;
    qint32 AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    QString AsString() const;
    QDateTime AsDateTime() const;

private:
    friend class TFDMemTable;
    TField(const TFDMemTable *table, int index) : m_table(table), m_index(index) {}
    const TFDMemTable *m_table;
    int m_index;
};

class TFDMemTable {
public:
    // Active once fields have been taken from a dataset; Close() drops fields and rows.
    bool Active() const { return m_active; }
    void Close();

    // Takes the dataset's fields (when not active) and appends its rows, then goes to
    // the first row. Raises zel::Error when the table is active with other fields.
    void AppendData(const TFDJSONDataSet &dataSet);

    int FieldCount() const { return m_data.fields.size(); }
    const QVector<TFieldDef> &Fields() const { return m_data.fields; }
    // Field position by name, without regard to case; -1 when absent.
    int FieldIndex(const QString &name) const;
    // Raises zel::Error ("Field 'name' not found") for an unknown name.
    TField FieldByName(const QString &name) const;
    TField Field(int index) const;

    int RecordCount() const { return m_data.rowCount(); }
    bool IsEmpty() const { return m_data.rowCount() == 0; }

    // Navigation: Eof() is true past the last row (and at once when empty).
    void First() { m_current = 0; }
    void Next();
    bool Eof() const { return m_current >= m_data.rowCount(); }
    int RecNo() const { return m_current; }   // 0-based current row

    // Direct access, for loops that resolve their fields once; null out of range.
    QVariant Value(int row, int field) const;
    // The rows as taken from the datasets (for typed reading, see TFDJSONDataSet::cell).
    const TFDJSONDataSet &Data() const { return m_data; }

private:
    friend class TField;
    bool m_active = false;
    TFDJSONDataSet m_data;
    int m_current = 0;
};
