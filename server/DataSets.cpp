#include "server/DataSets.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <atomic>
#include <cmath>

using zel::Error;

int TFDJSONDataSet::fieldIndex(const QString &fieldName) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TFDJSONDataSet::value(int row, const QString &fieldName) const
{
    const int f = fieldIndex(fieldName);
    if (f < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(fieldName));
    if (row < 0 || row >= rows.size())
        throw Error(QStringLiteral("Row %1 out of range (%2 rows)").arg(row).arg(rows.size()));
    return rows[row].value(f);
}

TFDJSONDataSet &TFDJSONDataSet::addField(const QString &fieldName, TFieldType type)
{
    fields.append(TFieldDef{fieldName, type});
    return *this;
}

TFDJSONDataSet &TFDJSONDataSet::addRow(const QVector<QVariant> &row)
{
    rows.append(row);
    return *this;
}

namespace {
std::atomic<int> g_liveDataSets{0};
}

TFDJSONDataSets::TFDJSONDataSets() { ++g_liveDataSets; }

TFDJSONDataSets::TFDJSONDataSets(const TFDJSONDataSets &other) : m_sets(other.m_sets) { ++g_liveDataSets; }

TFDJSONDataSets::~TFDJSONDataSets() { --g_liveDataSets; }

int TFDJSONDataSets::liveCount() { return g_liveDataSets.load(); }

const TFDJSONDataSet &TFDJSONDataSets::dataset(int index) const
{
    if (index < 0 || index >= m_sets.size())
        throw Error(QStringLiteral("Dataset index %1 out of range (%2 datasets)").arg(index).arg(m_sets.size()));
    return m_sets[index];
}

TFDJSONDataSet &TFDJSONDataSets::dataset(int index)
{
    if (index < 0 || index >= m_sets.size())
        throw Error(QStringLiteral("Dataset index %1 out of range (%2 datasets)").arg(index).arg(m_sets.size()));
    return m_sets[index];
}

TFDJSONDataSet &TFDJSONDataSets::add(const TFDJSONDataSet &set)
{
    m_sets.append(set);
    return m_sets.last();
}

namespace DataSetCodec {

namespace {

// Integers travel as JSON numbers; beyond 2^53 a double cannot hold them exactly.
constexpr qint64 kMaxExactInteger = (qint64(1) << 53);

const char *const kDateFormat = "yyyy-MM-dd";
const char *const kDateTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";

bool typeFromName(const QString &name, TFieldType &type)
{
    static const struct { const char *name; TFieldType type; } table[] = {
        {"integer", TFieldType::ftInteger}, {"float", TFieldType::ftFloat},
        {"string", TFieldType::ftString},   {"date", TFieldType::ftDate},
        {"datetime", TFieldType::ftDateTime}, {"boolean", TFieldType::ftBoolean},
    };
    for (const auto &e : table)
        if (name == QLatin1String(e.name)) {
            type = e.type;
            return true;
        }
    return false;
}

QString where(int set, int row, const TFDJSONDataSet &ds, int field)
{
    return QStringLiteral("dataset %1, row %2, field '%3'").arg(set).arg(row).arg(ds.fields[field].name);
}

QDate parseDate(const QString &text)
{
    if (text.size() != 10)
        return QDate();
    return QDate::fromString(text, QLatin1String(kDateFormat));
}

QDateTime parseDateTime(const QString &text)
{
    QDate d;
    QTime t;
    if (text.size() == 19) {
        d = QDate::fromString(text.left(10), QLatin1String(kDateFormat));
        t = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss"));
    } else if (text.size() == 23) {
        d = QDate::fromString(text.left(10), QLatin1String(kDateFormat));
        t = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss.zzz"));
    } else {
        return QDateTime();
    }
    if (!d.isValid() || !t.isValid() || text.at(10) != QLatin1Char(' '))
        return QDateTime();
    return QDateTime(d, t, Qt::UTC);
}

QJsonValue encodeValue(const QVariant &v, TFieldType type, const QString &at)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    const int id = v.metaType().id();
    switch (type) {
    case TFieldType::ftInteger: {
        bool ok = false;
        qint64 n = 0;
        if (id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::UInt
            || id == QMetaType::Short || id == QMetaType::Long) {
            n = v.toLongLong(&ok);
        } else if (id == QMetaType::Double) {
            const double d = v.toDouble();
            ok = std::isfinite(d) && std::floor(d) == d;
            n = qint64(d);
        }
        if (!ok || n > kMaxExactInteger || n < -kMaxExactInteger)
            throw Error(QStringLiteral("Value of %1 is not an integer").arg(at));
        return QJsonValue(n);
    }
    case TFieldType::ftFloat: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d) || id == QMetaType::QString)
            throw Error(QStringLiteral("Value of %1 is not a number").arg(at));
        return QJsonValue(d);
    }
    case TFieldType::ftString:
        return QJsonValue(v.toString());
    case TFieldType::ftDate: {
        QDate d = id == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (id == QMetaType::QString)
            d = parseDate(v.toString());
        if (!d.isValid())
            throw Error(QStringLiteral("Value of %1 is not a date").arg(at));
        return QJsonValue(d.toString(QLatin1String(kDateFormat)));
    }
    case TFieldType::ftDateTime: {
        QDateTime dt;
        if (id == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (id == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0), Qt::UTC);
        else if (id == QMetaType::QString) {
            const QString s = v.toString();
            dt = s.size() == 10 ? QDateTime(parseDate(s), QTime(0, 0), Qt::UTC) : parseDateTime(s);
        }
        if (!dt.isValid())
            throw Error(QStringLiteral("Value of %1 is not a date-time").arg(at));
        return QJsonValue(dt.toString(QLatin1String(kDateTimeFormat)));
    }
    case TFieldType::ftBoolean:
        if (id == QMetaType::Bool)
            return QJsonValue(v.toBool());
        if (id == QMetaType::Int || id == QMetaType::LongLong)
            return QJsonValue(v.toLongLong() != 0);
        throw Error(QStringLiteral("Value of %1 is not a Boolean").arg(at));
    }
    return QJsonValue(QJsonValue::Null);
}

QVariant decodeValue(const QJsonValue &v, TFieldType type, const QString &at)
{
    if (v.isNull())
        return QVariant();
    switch (type) {
    case TFieldType::ftInteger: {
        if (!v.isDouble())
            throw Error(QStringLiteral("Value of %1 is not a number").arg(at));
        const QVariant n = v.toVariant();
        if (n.metaType().id() == QMetaType::LongLong) {
            const qint64 i = n.toLongLong();
            if (i > kMaxExactInteger || i < -kMaxExactInteger)
                throw Error(QStringLiteral("Value of %1 is out of range").arg(at));
            return QVariant(i);
        }
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > double(kMaxExactInteger))
            throw Error(QStringLiteral("Value of %1 is not an integer").arg(at));
        return QVariant(qint64(d));
    }
    case TFieldType::ftFloat:
        if (!v.isDouble())
            throw Error(QStringLiteral("Value of %1 is not a number").arg(at));
        return QVariant(v.toDouble());
    case TFieldType::ftString:
        if (!v.isString())
            throw Error(QStringLiteral("Value of %1 is not a string").arg(at));
        return QVariant(v.toString());
    case TFieldType::ftDate: {
        const QDate d = v.isString() ? parseDate(v.toString()) : QDate();
        if (!d.isValid())
            throw Error(QStringLiteral("Value of %1 is not a date (YYYY-MM-DD)").arg(at));
        return QVariant(d);
    }
    case TFieldType::ftDateTime: {
        const QDateTime dt = v.isString() ? parseDateTime(v.toString()) : QDateTime();
        if (!dt.isValid())
            throw Error(QStringLiteral("Value of %1 is not a date-time (YYYY-MM-DD HH:MM:SS[.ZZZ])").arg(at));
        return QVariant(dt);
    }
    case TFieldType::ftBoolean:
        if (!v.isBool())
            throw Error(QStringLiteral("Value of %1 is not a Boolean").arg(at));
        return QVariant(v.toBool());
    }
    return QVariant();
}

} // namespace

QString typeName(TFieldType type)
{
    switch (type) {
    case TFieldType::ftInteger: return QStringLiteral("integer");
    case TFieldType::ftFloat: return QStringLiteral("float");
    case TFieldType::ftString: return QStringLiteral("string");
    case TFieldType::ftDate: return QStringLiteral("date");
    case TFieldType::ftDateTime: return QStringLiteral("datetime");
    case TFieldType::ftBoolean: return QStringLiteral("boolean");
    }
    return QString();
}

QJsonObject encode(const TFDJSONDataSets &list)
{
    QJsonArray sets;
    for (int s = 0; s < list.count(); ++s) {
        const TFDJSONDataSet &ds = list.dataset(s);
        QJsonArray fields;
        for (const TFieldDef &f : ds.fields)
            fields.append(QJsonObject{{QStringLiteral("name"), f.name},
                                      {QStringLiteral("type"), typeName(f.type)}});
        QJsonArray rows;
        for (int r = 0; r < ds.rows.size(); ++r) {
            const QVector<QVariant> &row = ds.rows[r];
            if (row.size() != ds.fields.size())
                throw Error(QStringLiteral("Dataset %1, row %2 has %3 values for %4 fields")
                                .arg(s).arg(r).arg(row.size()).arg(ds.fields.size()));
            QJsonArray cells;
            for (int f = 0; f < row.size(); ++f)
                cells.append(encodeValue(row[f], ds.fields[f].type, where(s, r, ds, f)));
            rows.append(cells);
        }
        QJsonObject o{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}};
        if (!ds.name.isEmpty())
            o.insert(QStringLiteral("name"), ds.name);
        sets.append(o);
    }
    return QJsonObject{{QStringLiteral("datasets"), sets}};
}

std::unique_ptr<TFDJSONDataSets> decode(const QJsonValue &value)
{
    const QString bad = QStringLiteral("Invalid dataset list: ");
    if (!value.isObject())
        throw Error(bad + QStringLiteral("not a JSON object"));
    const QJsonObject root = value.toObject();
    const QJsonValue setsValue = root.value(QStringLiteral("datasets"));
    if (!setsValue.isArray())
        throw Error(bad + QStringLiteral("member \"datasets\" missing or not an array"));
    const QJsonArray sets = setsValue.toArray();

    auto list = std::make_unique<TFDJSONDataSets>();
    for (int s = 0; s < sets.size(); ++s) {
        if (!sets[s].isObject())
            throw Error(bad + QStringLiteral("dataset %1 is not an object").arg(s));
        const QJsonObject o = sets[s].toObject();
        TFDJSONDataSet ds;
        const QJsonValue nameValue = o.value(QStringLiteral("name"));
        if (!nameValue.isUndefined() && !nameValue.isString())
            throw Error(bad + QStringLiteral("dataset %1: \"name\" is not a string").arg(s));
        ds.name = nameValue.toString();

        const QJsonValue fieldsValue = o.value(QStringLiteral("fields"));
        if (!fieldsValue.isArray())
            throw Error(bad + QStringLiteral("dataset %1: \"fields\" missing or not an array").arg(s));
        QSet<QString> seen;
        for (const QJsonValue &fv : fieldsValue.toArray()) {
            const int f = ds.fields.size();
            if (!fv.isObject())
                throw Error(bad + QStringLiteral("dataset %1: field %2 is not an object").arg(s).arg(f));
            const QJsonObject fo = fv.toObject();
            const QJsonValue fn = fo.value(QStringLiteral("name"));
            const QJsonValue ft = fo.value(QStringLiteral("type"));
            if (!fn.isString() || fn.toString().isEmpty())
                throw Error(bad + QStringLiteral("dataset %1: field %2 has no name").arg(s).arg(f));
            TFieldType type;
            if (!ft.isString() || !typeFromName(ft.toString(), type))
                throw Error(bad + QStringLiteral("dataset %1: field '%2' has an unknown type")
                                      .arg(s).arg(fn.toString()));
            const QString key = fn.toString().toUpper();
            if (seen.contains(key))
                throw Error(bad + QStringLiteral("dataset %1: duplicate field '%2'").arg(s).arg(fn.toString()));
            seen.insert(key);
            ds.fields.append(TFieldDef{fn.toString(), type});
        }

        const QJsonValue rowsValue = o.value(QStringLiteral("rows"));
        if (!rowsValue.isArray())
            throw Error(bad + QStringLiteral("dataset %1: \"rows\" missing or not an array").arg(s));
        const QJsonArray rows = rowsValue.toArray();
        ds.rows.reserve(rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            if (!rows[r].isArray())
                throw Error(bad + QStringLiteral("dataset %1: row %2 is not an array").arg(s).arg(r));
            const QJsonArray cells = rows[r].toArray();
            if (cells.size() != ds.fields.size())
                throw Error(bad + QStringLiteral("dataset %1: row %2 has %3 values for %4 fields")
                                      .arg(s).arg(r).arg(cells.size()).arg(ds.fields.size()));
            QVector<QVariant> row;
            row.reserve(cells.size());
            for (int f = 0; f < cells.size(); ++f) {
                try {
                    row.append(decodeValue(cells[f], ds.fields[f].type, where(s, r, ds, f)));
                } catch (const Error &e) {
                    throw Error(bad + e.message());
                }
            }
            ds.rows.append(std::move(row));
        }
        list->add(ds);
    }
    return list;
}

} // namespace DataSetCodec
