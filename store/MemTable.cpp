/*
 * Gives read access to one server dataset held in memory, with a row cursor. TFDMemTable keeps the
 * dataset's field list and rows in m_data, and the current row in m_current. A TField is only a
 * table pointer plus a field index, so it reads whatever row the table's cursor is on each time it
 * is asked, and it must not outlive its table. AppendData checks the incoming rows first, then
 * either takes over the dataset or appends to rows whose fields match, and always moves the cursor
 * back to row 0.
 */
#include "store/MemTable.h"
#include "store/FieldValue.h"

using zel::Error;

// ---------------------------------------------------------------- TField

QString TField::FieldName() const { return m_table->m_data.fields.at(m_index).name; }

TFieldType TField::DataType() const { return m_table->m_data.fields.at(m_index).type; }

QVariant TField::Value() const
{
    // Past the last row there is no current row, so the answer is a null value rather than a read
    // at index m_current.
    if (m_table->Eof())
        return QVariant();
    return m_table->Value(m_table->m_current, m_index);
}

bool TField::IsNull() const
{
    const QVariant v = Value();
    // Both an invalid QVariant (no row, or out of range) and a typed null count as NULL.
    return !v.isValid() || v.isNull();
}

// Each As* reader passes the stored value and the field name to the matching zel::read* rule. How
// null or unconvertible values come out is decided there.
qint32 TField::AsInteger() const { return zel::readInteger(Value(), FieldName()); }

qint64 TField::AsLargeInt() const { return zel::readInt64(Value(), FieldName()); }

double TField::AsFloat() const { return zel::readFloat(Value(), FieldName()); }

QString TField::AsString() const { return zel::readString(Value(), FieldName()); }

QDateTime TField::AsDateTime() const { return zel::readDateTime(Value(), FieldName()); }

// ---------------------------------------------------------------- TFDMemTable

void TFDMemTable::Close()
{
    // Resetting all three members lets the next AppendData take fields from a new dataset instead
    // of demanding the old ones.
    m_active = false;
    m_data = TFDJSONDataSet();
    m_current = 0;
}

void TFDMemTable::AppendData(const TFDJSONDataSet &dataSet)
{
    // Every row is checked before anything changes, so a malformed dataset leaves the table as it
    // was. For example, a row of 2 values under 3 fields raises "Row r has 2 values for 3 fields".
    for (int r = 0; r < dataSet.rowCount(); ++r)
        if (dataSet.rowLength(r) != dataSet.fieldCount())
            throw Error(QStringLiteral("Row %1 has %2 values for %3 fields")
                            .arg(r).arg(dataSet.rowLength(r)).arg(dataSet.fieldCount()));
    if (!m_active) {
        m_data = dataSet;   // shared, not copied
        m_data.name.clear();
        m_active = true;
    } else {
        const QVector<TFieldDef> &mine = m_data.fields;
        // Fields must agree in count and, position by position, in type and in name ignoring case.
        // So "CodFilial" matches "codfilial", but the same fields in another order are refused.
        bool same = mine.size() == dataSet.fields.size();
        for (int i = 0; same && i < mine.size(); ++i)
            same = mine[i].type == dataSet.fields[i].type
                   && mine[i].name.compare(dataSet.fields[i].name, Qt::CaseInsensitive) == 0;
        if (!same)
            throw Error(QStringLiteral("The dataset's fields differ from the table's"));
        m_data.appendRows(dataSet);
    }
    m_current = 0;
}

int TFDMemTable::FieldIndex(const QString &name) const
{
    return m_data.fieldIndex(name);
}

TField TFDMemTable::FieldByName(const QString &name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(name));
    return TField(this, i);
}

TField TFDMemTable::Field(int index) const
{
    if (index < 0 || index >= m_data.fields.size())
        throw Error(QStringLiteral("Field index %1 out of range (%2 fields)").arg(index).arg(m_data.fields.size()));
    return TField(this, index);
}

void TFDMemTable::Next()
{
    // Next never moves past rowCount, so Eof stays true after the last row and extra calls change
    // nothing.
    if (m_current < m_data.rowCount())
        ++m_current;
}

QVariant TFDMemTable::Value(int row, int field) const
{
    if (row < 0 || row >= m_data.rowCount() || field < 0 || field >= m_data.fields.size())
        return QVariant();
    return m_data.value(row, field);
}
