#include "store/MemTable.h"
#include "store/FieldValue.h"

using zel::Error;

namespace {
const QVariant &nullValue()
{
    static const QVariant v;
    return v;
}
} // namespace

// ---------------------------------------------------------------- TField

QString TField::FieldName() const { return m_table->m_fields.at(m_index).name; }

TFieldType TField::DataType() const { return m_table->m_fields.at(m_index).type; }

QVariant TField::Value() const
{
    if (m_table->Eof())
        return QVariant();
    return m_table->Value(m_table->m_current, m_index);
}

bool TField::IsNull() const
{
    const QVariant v = Value();
    return !v.isValid() || v.isNull();
}

qint32 TField::AsInteger() const { return zel::readInteger(Value(), FieldName()); }

qint64 TField::AsLargeInt() const { return zel::readInt64(Value(), FieldName()); }

double TField::AsFloat() const { return zel::readFloat(Value(), FieldName()); }

QString TField::AsString() const { return zel::readString(Value(), FieldName()); }

QDateTime TField::AsDateTime() const { return zel::readDateTime(Value(), FieldName()); }

// ---------------------------------------------------------------- TFDMemTable

void TFDMemTable::Close()
{
    m_active = false;
    m_fields.clear();
    m_rows.clear();
    m_current = 0;
}

void TFDMemTable::AppendData(const TFDJSONDataSet &dataSet)
{
    if (!m_active) {
        m_fields = dataSet.fields;
        m_active = true;
    } else {
        bool same = m_fields.size() == dataSet.fields.size();
        for (int i = 0; same && i < m_fields.size(); ++i)
            same = m_fields[i].type == dataSet.fields[i].type
                   && m_fields[i].name.compare(dataSet.fields[i].name, Qt::CaseInsensitive) == 0;
        if (!same)
            throw Error(QStringLiteral("The dataset's fields differ from the table's"));
    }
    for (int r = 0; r < dataSet.rows.size(); ++r)
        if (dataSet.rows[r].size() != m_fields.size())
            throw Error(QStringLiteral("Row %1 has %2 values for %3 fields")
                            .arg(r).arg(dataSet.rows[r].size()).arg(m_fields.size()));
    if (m_rows.isEmpty())
        m_rows = dataSet.rows;   // shared, not copied
    else
        m_rows += dataSet.rows;
    m_current = 0;
}

int TFDMemTable::FieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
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
    if (index < 0 || index >= m_fields.size())
        throw Error(QStringLiteral("Field index %1 out of range (%2 fields)").arg(index).arg(m_fields.size()));
    return TField(this, index);
}

void TFDMemTable::Next()
{
    if (m_current < m_rows.size())
        ++m_current;
}

const QVariant &TFDMemTable::Value(int row, int field) const
{
    if (row < 0 || row >= m_rows.size() || field < 0 || field >= m_fields.size())
        return nullValue();
    return m_rows[row][field];
}
