#include "server/DataSets.h"
#include "server/JsonScan.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <atomic>
#include <cmath>
#include <vector>

using zel::Error;

// ---------------------------------------------------------------- row storage

namespace {

// Days between the Julian day number and the Unix epoch (1970-01-01).
constexpr qint64 kEpochJulianDay = 2440588;
constexpr qint64 kMsecsPerDay = 86400000;

} // namespace

// One field's values. Null cells hold a placeholder in the typed array.
struct TFDJSONColumn {
    TFieldType type = TFieldType::ftString;
    std::vector<qint64> numbers;    // integer, Boolean, date (Julian day), date-time (ms since the epoch, UTC)
    std::vector<double> reals;      // float
    std::vector<quint32> texts;     // string: position in pool
    QVector<QString> pool;
    std::vector<bool> nulls;

    void reserve(size_t n)
    {
        nulls.reserve(n);
        if (type == TFieldType::ftFloat)
            reals.reserve(n);
        else if (type == TFieldType::ftString)
            texts.reserve(n);
        else
            numbers.reserve(n);
    }
    void appendNull()
    {
        nulls.push_back(true);
        if (type == TFieldType::ftFloat)
            reals.push_back(0.0);
        else if (type == TFieldType::ftString)
            texts.push_back(0);
        else
            numbers.push_back(0);
    }
    void appendNumber(qint64 n)
    {
        nulls.push_back(false);
        numbers.push_back(n);
    }
    void appendReal(double d)
    {
        nulls.push_back(false);
        reals.push_back(d);
    }
    void appendText(quint32 poolIndex)
    {
        nulls.push_back(false);
        texts.push_back(poolIndex);
    }
    quint32 addToPool(const QString &text)
    {
        // Equal to the previous value: share it.
        if (!pool.isEmpty() && !texts.empty() && pool.at(int(texts.back())) == text)
            return texts.back();
        pool.append(text);
        return quint32(pool.size() - 1);
    }

    QVariant value(size_t row) const
    {
        if (nulls[row])
            return QVariant();
        switch (type) {
        case TFieldType::ftInteger: return QVariant(numbers[row]);
        case TFieldType::ftFloat: return QVariant(reals[row]);
        case TFieldType::ftString: return QVariant(pool.at(int(texts[row])));
        case TFieldType::ftDate: return QVariant(QDate::fromJulianDay(numbers[row]));
        case TFieldType::ftDateTime: return QVariant(QDateTime::fromMSecsSinceEpoch(numbers[row], Qt::UTC));
        case TFieldType::ftBoolean: return QVariant(numbers[row] != 0);
        }
        return QVariant();
    }

    // Appends v when it has the field type's own form (see DataSets.h); false otherwise.
    bool appendValue(const QVariant &v)
    {
        if (!v.isValid()) {
            appendNull();
            return true;
        }
        const int id = v.metaType().id();
        switch (type) {
        case TFieldType::ftInteger:
            if (id != QMetaType::LongLong)
                return false;
            appendNumber(v.toLongLong());
            return true;
        case TFieldType::ftFloat:
            if (id != QMetaType::Double)
                return false;
            appendReal(v.toDouble());
            return true;
        case TFieldType::ftString:
            if (id != QMetaType::QString)
                return false;
            appendText(addToPool(v.toString()));
            return true;
        case TFieldType::ftDate: {
            if (id != QMetaType::QDate || !v.toDate().isValid())
                return false;
            appendNumber(v.toDate().toJulianDay());
            return true;
        }
        case TFieldType::ftDateTime: {
            if (id != QMetaType::QDateTime)
                return false;
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid() || dt.timeSpec() != Qt::UTC)
                return false;
            appendNumber(dt.toMSecsSinceEpoch());
            return true;
        }
        case TFieldType::ftBoolean:
            if (id != QMetaType::Bool)
                return false;
            appendNumber(v.toBool() ? 1 : 0);
            return true;
        }
        return false;
    }

    void appendColumn(const TFDJSONColumn &other)
    {
        nulls.insert(nulls.end(), other.nulls.begin(), other.nulls.end());
        numbers.insert(numbers.end(), other.numbers.begin(), other.numbers.end());
        reals.insert(reals.end(), other.reals.begin(), other.reals.end());
        const quint32 offset = quint32(pool.size());
        pool += other.pool;
        for (quint32 t : other.texts)
            texts.push_back(t + offset);
    }
};

// Rows in columns of the fields' own types, or, once a row that does not fit was
// added, as plain lists of values.
struct TFDJSONRows : QSharedData {
    int count = 0;
    bool generic = false;
    std::vector<TFDJSONColumn> columns;
    QVector<QVector<QVariant>> rows;

    bool matches(const QVector<TFieldDef> &fields) const
    {
        if (columns.size() != size_t(fields.size()))
            return false;
        for (int i = 0; i < fields.size(); ++i)
            if (columns[size_t(i)].type != fields[i].type)
                return false;
        return true;
    }

    // Columns for the fields, when there are no rows yet; false when rows exist in another shape.
    bool prepare(const QVector<TFieldDef> &fields)
    {
        if (generic)
            return false;
        if (matches(fields))
            return true;
        if (count > 0)
            return false;
        columns.assign(size_t(fields.size()), TFDJSONColumn());
        for (int i = 0; i < fields.size(); ++i)
            columns[size_t(i)].type = fields[i].type;
        return true;
    }

    QVariant value(int row, int field) const
    {
        if (generic)
            return rows[row].value(field);
        if (field < 0 || size_t(field) >= columns.size())
            return QVariant();
        return columns[size_t(field)].value(size_t(row));
    }

    void makeGeneric()
    {
        if (generic)
            return;
        QVector<QVector<QVariant>> out;
        out.reserve(count);
        for (int r = 0; r < count; ++r) {
            QVector<QVariant> row;
            row.reserve(int(columns.size()));
            for (size_t f = 0; f < columns.size(); ++f)
                row.append(columns[f].value(size_t(r)));
            out.append(row);
        }
        rows = out;
        columns.clear();
        generic = true;
    }
};

// Direct access to the columns, for the decoder.
class TFDJSONRowsBuilder {
public:
    explicit TFDJSONRowsBuilder(TFDJSONDataSet &ds) : m_rows(*ds.d)
    {
        m_rows.prepare(ds.fields);
    }
    TFDJSONColumn &column(int field) { return m_rows.columns[size_t(field)]; }
    void rowDone() { ++m_rows.count; }

private:
    TFDJSONRows &m_rows;
};

TFDJSONDataSet::TFDJSONDataSet() : d(new TFDJSONRows) {}
TFDJSONDataSet::TFDJSONDataSet(const TFDJSONDataSet &other) = default;
TFDJSONDataSet &TFDJSONDataSet::operator=(const TFDJSONDataSet &other) = default;
TFDJSONDataSet::~TFDJSONDataSet() = default;

int TFDJSONDataSet::rowCount() const { return d->count; }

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
    return value(row, f);
}

QVariant TFDJSONDataSet::value(int row, int field) const
{
    if (row < 0 || row >= d->count)
        throw Error(QStringLiteral("Row %1 out of range (%2 rows)").arg(row).arg(d->count));
    return d->value(row, field);
}

int TFDJSONDataSet::rowLength(int row) const
{
    if (row < 0 || row >= d->count)
        throw Error(QStringLiteral("Row %1 out of range (%2 rows)").arg(row).arg(d->count));
    return d->generic ? d->rows[row].size() : int(d->columns.size());
}

QVector<QVariant> TFDJSONDataSet::row(int row) const
{
    const int length = rowLength(row);
    QVector<QVariant> out;
    out.reserve(length);
    for (int f = 0; f < length; ++f)
        out.append(d->value(row, f));
    return out;
}

TFDJSONDataSet &TFDJSONDataSet::addField(const QString &fieldName, TFieldType type)
{
    fields.append(TFieldDef{fieldName, type});
    return *this;
}

TFDJSONDataSet &TFDJSONDataSet::addRow(const QVector<QVariant> &row)
{
    TFDJSONRows &rows = *d;
    bool added = false;
    if (row.size() == fields.size() && rows.prepare(fields)) {
        int f = 0;
        for (; f < row.size(); ++f)
            if (!rows.columns[size_t(f)].appendValue(row[f]))
                break;
        added = f == row.size();
        if (!added) {
            // Undo the part of the row already appended, then keep it as it is.
            for (int g = 0; g < f; ++g) {
                TFDJSONColumn &c = rows.columns[size_t(g)];
                c.nulls.pop_back();
                if (c.type == TFieldType::ftFloat)
                    c.reals.pop_back();
                else if (c.type == TFieldType::ftString)
                    c.texts.pop_back();
                else
                    c.numbers.pop_back();
            }
        }
    }
    if (!added) {
        rows.makeGeneric();
        rows.rows.append(row);
    }
    ++rows.count;
    return *this;
}

TFDJSONDataSet &TFDJSONDataSet::appendRows(const TFDJSONDataSet &other)
{
    if (&other == this || other.d.constData() == d.constData()) {
        const TFDJSONDataSet copy(other);
        TFDJSONRows &rows = *d;   // detaches from the copy
        Q_UNUSED(rows);
        return appendRows(copy);
    }
    const TFDJSONRows &theirs = *other.d;
    if (theirs.count == 0)
        return *this;
    TFDJSONRows &rows = *d;
    if (!theirs.generic && rows.prepare(fields) && theirs.columns.size() == rows.columns.size()) {
        bool same = true;
        for (size_t f = 0; same && f < rows.columns.size(); ++f)
            same = rows.columns[f].type == theirs.columns[f].type;
        if (same) {
            for (size_t f = 0; f < rows.columns.size(); ++f)
                rows.columns[f].appendColumn(theirs.columns[f]);
            rows.count += theirs.count;
            return *this;
        }
    }
    for (int r = 0; r < theirs.count; ++r)
        addRow(other.row(r));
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

// `set`, `row` and `field` only name the value in an error.
QJsonValue encodeValue(const QVariant &v, const TFDJSONDataSet &ds, int set, int row, int field)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    const int id = v.metaType().id();
    switch (ds.fields[field].type) {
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
            throw Error(QStringLiteral("Value of %1 is not an integer").arg(where(set, row, ds, field)));
        return QJsonValue(n);
    }
    case TFieldType::ftFloat: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d) || id == QMetaType::QString)
            throw Error(QStringLiteral("Value of %1 is not a number").arg(where(set, row, ds, field)));
        return QJsonValue(d);
    }
    case TFieldType::ftString:
        return QJsonValue(v.toString());
    case TFieldType::ftDate: {
        QDate d = id == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (id == QMetaType::QString)
            d = parseDate(v.toString());
        if (!d.isValid())
            throw Error(QStringLiteral("Value of %1 is not a date").arg(where(set, row, ds, field)));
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
            throw Error(QStringLiteral("Value of %1 is not a date-time").arg(where(set, row, ds, field)));
        return QJsonValue(dt.toString(QLatin1String(kDateTimeFormat)));
    }
    case TFieldType::ftBoolean:
        if (id == QMetaType::Bool)
            return QJsonValue(v.toBool());
        if (id == QMetaType::Int || id == QMetaType::LongLong)
            return QJsonValue(v.toLongLong() != 0);
        throw Error(QStringLiteral("Value of %1 is not a Boolean").arg(where(set, row, ds, field)));
    }
    return QJsonValue(QJsonValue::Null);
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
        for (int r = 0; r < ds.rowCount(); ++r) {
            const int length = ds.rowLength(r);
            if (length != ds.fields.size())
                throw Error(QStringLiteral("Dataset %1, row %2 has %3 values for %4 fields")
                                .arg(s).arg(r).arg(length).arg(ds.fields.size()));
            QJsonArray cells;
            for (int f = 0; f < length; ++f)
                cells.append(encodeValue(ds.value(r, f), ds, s, r, f));
            rows.append(cells);
        }
        QJsonObject o{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}};
        if (!ds.name.isEmpty())
            o.insert(QStringLiteral("name"), ds.name);
        sets.append(o);
    }
    return QJsonObject{{QStringLiteral("datasets"), sets}};
}

namespace {

[[noreturn]] void invalid(const QString &what) { throw Error(QStringLiteral("Invalid dataset list: ") + what); }

// "YYYY-MM-DD" -> Julian day.
bool parseDateBytes(const char *p, qsizetype n, qint64 &julianDay)
{
    if (n != 10 || p[4] != '-' || p[7] != '-')
        return false;
    int v[3] = {0, 0, 0};
    const int at[3][2] = {{0, 4}, {5, 2}, {8, 2}};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < at[k][1]; ++i) {
            const char c = p[at[k][0] + i];
            if (c < '0' || c > '9')
                return false;
            v[k] = v[k] * 10 + (c - '0');
        }
    if (!QDate::isValid(v[0], v[1], v[2]))
        return false;
    julianDay = QDate(v[0], v[1], v[2]).toJulianDay();
    return true;
}

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD HH:MM:SS.ZZZ" -> ms since the epoch (wall clock as UTC).
bool parseDateTimeBytes(const char *p, qsizetype n, qint64 &msecs)
{
    qint64 jd = 0;
    if ((n != 19 && n != 23) || !parseDateBytes(p, 10, jd) || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return false;
    if (n == 23 && p[19] != '.')
        return false;
    const auto digits = [p](int from, int count, int &out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            const char c = p[from + i];
            if (c < '0' || c > '9')
                return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    int h = 0, m = 0, s = 0, ms = 0;
    if (!digits(11, 2, h) || !digits(14, 2, m) || !digits(17, 2, s) || (n == 23 && !digits(20, 3, ms)))
        return false;
    if (!QTime::isValid(h, m, s, ms))
        return false;
    msecs = (jd - kEpochJulianDay) * kMsecsPerDay + ((h * 60 + m) * 60 + s) * 1000 + ms;
    return true;
}

// Shares equal texts of a column while decoding, without keeping a map of every value.
class TextInterner {
public:
    quint32 add(TFDJSONColumn &column, const char *b, const char *e)
    {
        const QByteArrayView bytes(b, e - b);
        Slot &slot = m_slots[qHash(bytes) & (kSlots - 1)];
        if (slot.used && QByteArrayView(slot.bytes) == bytes)
            return slot.index;
        column.pool.append(QString::fromUtf8(b, e - b));
        slot.used = true;
        slot.bytes = bytes.toByteArray();
        slot.index = quint32(column.pool.size() - 1);
        return slot.index;
    }

private:
    static constexpr size_t kSlots = 256;
    struct Slot {
        bool used = false;
        QByteArray bytes;
        quint32 index = 0;
    };
    std::vector<Slot> m_slots = std::vector<Slot>(kSlots);
};

class TextDecoder {
public:
    explicit TextDecoder(QByteArrayView text) : m_text(text) {}

    std::unique_ptr<TFDJSONDataSets> run()
    {
        zel::JsonScanner s(m_text.begin(), m_text.end());
        try {
            return document(s);
        } catch (const zel::JsonSyntaxError &e) {
            invalid(QStringLiteral("not JSON (%1)").arg(e.message()));
        }
    }

private:
    QByteArrayView m_text;
    QByteArray m_buffer;

    std::unique_ptr<TFDJSONDataSets> document(zel::JsonScanner &s)
    {
        if (s.peek() != '{') {
            s.skipValue();
            s.expectEnd();
            invalid(QStringLiteral("not a JSON object"));
        }
        s.expect('{');
        std::unique_ptr<TFDJSONDataSets> list;
        if (!s.consume('}')) {
            do {
                const QString key = s.readString();
                s.expect(':');
                if (key != QLatin1String("datasets")) {
                    s.skipValue();
                    continue;
                }
                if (s.peek() != '[') {
                    s.skipValue();
                    list.reset();
                    continue;
                }
                list = std::make_unique<TFDJSONDataSets>();
                s.expect('[');
                if (!s.consume(']')) {
                    int index = 0;
                    do
                        dataset(s, index++, *list);
                    while (s.next(']'));
                }
            } while (s.next('}'));
        }
        s.expectEnd();
        if (!list)
            invalid(QStringLiteral("member \"datasets\" missing or not an array"));
        return list;
    }

    void dataset(zel::JsonScanner &s, int set, TFDJSONDataSets &list)
    {
        if (s.peek() != '{') {
            s.skipValue();
            invalid(QStringLiteral("dataset %1 is not an object").arg(set));
        }
        s.expect('{');
        TFDJSONDataSet ds;
        bool haveFields = false;
        bool haveRows = false;
        const char *pendingRows = nullptr;   // rows met before the fields
        const char *pendingEnd = nullptr;
        if (!s.consume('}')) {
            do {
                const QString key = s.readString();
                s.expect(':');
                if (key == QLatin1String("name")) {
                    if (s.peek() != '"') {
                        s.skipValue();
                        invalid(QStringLiteral("dataset %1: \"name\" is not a string").arg(set));
                    }
                    ds.name = s.readString();
                } else if (key == QLatin1String("fields")) {
                    if (haveFields)
                        invalid(QStringLiteral("dataset %1: \"fields\" given twice").arg(set));
                    if (s.peek() != '[') {
                        s.skipValue();
                        invalid(QStringLiteral("dataset %1: \"fields\" missing or not an array").arg(set));
                    }
                    fields(s, set, ds);
                    haveFields = true;
                } else if (key == QLatin1String("rows")) {
                    if (haveRows)
                        invalid(QStringLiteral("dataset %1: \"rows\" given twice").arg(set));
                    if (s.peek() != '[') {
                        s.skipValue();
                        invalid(QStringLiteral("dataset %1: \"rows\" missing or not an array").arg(set));
                    }
                    haveRows = true;
                    if (haveFields) {
                        rows(s, set, ds);
                    } else {
                        s.peek();
                        pendingRows = s.position();
                        s.skipValue();
                        pendingEnd = s.position();
                    }
                } else {
                    s.skipValue();
                }
            } while (s.next('}'));
        }
        if (!haveFields)
            invalid(QStringLiteral("dataset %1: \"fields\" missing or not an array").arg(set));
        if (!haveRows)
            invalid(QStringLiteral("dataset %1: \"rows\" missing or not an array").arg(set));
        if (pendingRows) {
            zel::JsonScanner again(pendingRows, pendingEnd);
            rows(again, set, ds);
        }
        list.add(ds);
    }

    void fields(zel::JsonScanner &s, int set, TFDJSONDataSet &ds)
    {
        QSet<QString> seen;
        s.expect('[');
        if (s.consume(']'))
            return;
        do {
            const int f = ds.fields.size();
            if (s.peek() != '{') {
                s.skipValue();
                invalid(QStringLiteral("dataset %1: field %2 is not an object").arg(set).arg(f));
            }
            s.expect('{');
            QString name, typeText;
            bool nameIsText = false, typeIsText = false;
            if (!s.consume('}')) {
                do {
                    const QString key = s.readString();
                    s.expect(':');
                    const bool text = s.peek() == '"';
                    if (key == QLatin1String("name")) {
                        nameIsText = text;
                        if (text)
                            name = s.readString();
                        else
                            s.skipValue();
                    } else if (key == QLatin1String("type")) {
                        typeIsText = text;
                        if (text)
                            typeText = s.readString();
                        else
                            s.skipValue();
                    } else {
                        s.skipValue();
                    }
                } while (s.next('}'));
            }
            if (!nameIsText || name.isEmpty())
                invalid(QStringLiteral("dataset %1: field %2 has no name").arg(set).arg(f));
            TFieldType type;
            if (!typeIsText || !typeFromName(typeText, type))
                invalid(QStringLiteral("dataset %1: field '%2' has an unknown type").arg(set).arg(name));
            const QString key = name.toUpper();
            if (seen.contains(key))
                invalid(QStringLiteral("dataset %1: duplicate field '%2'").arg(set).arg(name));
            seen.insert(key);
            ds.fields.append(TFieldDef{name, type});
        } while (s.next(']'));
    }

    void rows(zel::JsonScanner &s, int set, TFDJSONDataSet &ds)
    {
        TFDJSONRowsBuilder builder(ds);
        const int fieldCount = ds.fields.size();
        std::vector<TextInterner> interners(static_cast<size_t>(fieldCount));
        // A first guess of the number of rows, from the text's length.
        const qsizetype guess = (m_text.end() - s.position()) / qsizetype(8 * qMax(1, fieldCount));
        for (int f = 0; f < fieldCount; ++f)
            builder.column(f).reserve(size_t(qMin<qsizetype>(guess, 1 << 24)));
        s.expect('[');
        if (s.consume(']'))
            return;
        int r = 0;
        do {
            if (s.peek() != '[') {
                s.skipValue();
                invalid(QStringLiteral("dataset %1: row %2 is not an array").arg(set).arg(r));
            }
            s.expect('[');
            int n = 0;
            if (!s.consume(']')) {
                do {
                    if (n < fieldCount)
                        cell(s, builder.column(n), interners[size_t(n)], ds, set, r, n);
                    else
                        s.skipValue();
                    ++n;
                } while (s.next(']'));
            }
            if (n != fieldCount)
                invalid(QStringLiteral("dataset %1: row %2 has %3 values for %4 fields").arg(set).arg(r).arg(n).arg(fieldCount));
            builder.rowDone();
            ++r;
        } while (s.next(']'));
        for (int f = 0; f < fieldCount; ++f) {
            TFDJSONColumn &c = builder.column(f);
            c.nulls.shrink_to_fit();
            c.numbers.shrink_to_fit();
            c.reals.shrink_to_fit();
            c.texts.shrink_to_fit();
        }
    }

    void cell(zel::JsonScanner &s, TFDJSONColumn &column, TextInterner &interner, const TFDJSONDataSet &ds,
              int set, int row, int field)
    {
        const auto fail = [&](const char *what) {
            invalid(QStringLiteral("Value of %1 %2").arg(where(set, row, ds, field), QLatin1String(what)));
        };
        const char c = s.peek();
        if (c == 'n') {
            if (s.readLiteral() != zel::JsonScanner::Literal::Null)
                s.fail("illegal value");
            column.appendNull();
            return;
        }
        const bool number = c == '-' || (c >= '0' && c <= '9');
        switch (column.type) {
        case TFieldType::ftInteger: {
            if (!number)
                fail("is not a number");
            const zel::JsonScanner::Number n = s.readNumber();
            if (n.integral) {
                if (n.integer > kMaxExactInteger || n.integer < -kMaxExactInteger)
                    fail("is out of range");
                column.appendNumber(n.integer);
            } else {
                if (!std::isfinite(n.real) || std::floor(n.real) != n.real || std::fabs(n.real) > double(kMaxExactInteger))
                    fail("is not an integer");
                column.appendNumber(qint64(n.real));
            }
            return;
        }
        case TFieldType::ftFloat:
            if (!number)
                fail("is not a number");
            column.appendReal(s.readNumber().real);
            return;
        case TFieldType::ftString: {
            if (c != '"')
                fail("is not a string");
            const char *b, *e;
            s.readStringBytes(b, e, m_buffer);
            column.appendText(interner.add(column, b, e));
            return;
        }
        case TFieldType::ftDate: {
            qint64 jd = 0;
            const char *b = nullptr, *e = nullptr;
            if (c == '"')
                s.readStringBytes(b, e, m_buffer);
            if (!b || !parseDateBytes(b, e - b, jd))
                fail("is not a date (YYYY-MM-DD)");
            column.appendNumber(jd);
            return;
        }
        case TFieldType::ftDateTime: {
            qint64 ms = 0;
            const char *b = nullptr, *e = nullptr;
            if (c == '"')
                s.readStringBytes(b, e, m_buffer);
            if (!b || !parseDateTimeBytes(b, e - b, ms))
                fail("is not a date-time (YYYY-MM-DD HH:MM:SS[.ZZZ])");
            column.appendNumber(ms);
            return;
        }
        case TFieldType::ftBoolean: {
            if (c != 't' && c != 'f')
                fail("is not a Boolean");
            column.appendNumber(s.readLiteral() == zel::JsonScanner::Literal::True ? 1 : 0);
            return;
        }
        }
    }
};

} // namespace

std::unique_ptr<TFDJSONDataSets> decode(QByteArrayView text) { return TextDecoder(text).run(); }

std::unique_ptr<TFDJSONDataSets> decode(const QJsonValue &value)
{
    if (!value.isObject())
        invalid(QStringLiteral("not a JSON object"));
    return decode(QByteArrayView(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
}

} // namespace DataSetCodec
