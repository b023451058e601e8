/*
 * Converts server values held in QVariant into the integer, number, text or date-time a caller
 * asks for, under one shared rule set. Null values read as zero, empty text or the zero date-time.
 * Values that cannot be converted raise through conversionError, which names the value and, when
 * given, the field. Date-times are rebuilt by wallClock as UTC-tagged wall-clock values, and text
 * is parsed by parseDateText. readInteger narrows the result of readInt64.
 */
#include "store/FieldValue.h"

#include <QDate>
#include <QLocale>
#include <cmath>
#include <limits>

namespace zel {

namespace {

// Both an invalid QVariant with no type and a typed null count as null, so both read as the
// default value.
bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

[[noreturn]] void conversionError(const QVariant &v, const QString &field, const char *type)
{
    // The field part appears only for a non-empty name, e.g. "Could not convert value 'abc' of
    // field 'qty' to a number".
    throw Error(QStringLiteral("Could not convert value '%1'%2 to %3")
                    .arg(v.toString(), field.isEmpty() ? QString() : QStringLiteral(" of field '%1'").arg(field),
                         QLatin1String(type)));
}

// Bool and other unlisted types are not numbers here; the callers test for them separately.
bool isNumberType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int id) { return id == QMetaType::Double || id == QMetaType::Float; }

// A wall-clock date-time: never shifted, never invalid for lack of a local time
// (a local midnight inside a daylight-saving gap does not exist).
QDateTime wallClock(const QDate &d, const QTime &t) { return QDateTime(d, t, Qt::UTC); }

QDateTime parseDateText(const QString &text)
{
    const QString t = text.trimmed();
    // Exactly ten characters after trimming means a date alone, which reads as that day at
    // midnight.
    if (t.size() == 10) {
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        return d.isValid() ? wallClock(d, QTime(0, 0)) : QDateTime();
    }
    // Sixteen characters is the shortest "YYYY-MM-DD hh:mm"; the separator at index 10 may be a
    // space or 'T'.
    if (t.size() < 16 || (t.at(10) != QLatin1Char(' ') && t.at(10) != QLatin1Char('T')))
        return QDateTime();
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    QTime time;
    // Formats are tried from longest to shortest and the first valid one wins; any extra trailing
    // text makes all three fail.
    for (const char *fmt : {"hh:mm:ss.zzz", "hh:mm:ss", "hh:mm"}) {
        time = QTime::fromString(t.mid(11), QLatin1String(fmt));
        if (time.isValid())
            break;
    }
    if (!d.isValid() || !time.isValid())
        return QDateTime();
    return wallClock(d, time);
}

} // namespace

QDateTime zeroDateTime() { return wallClock(QDate(1899, 12, 30), QTime(0, 0)); }

qint64 readInt64(const QVariant &value, const QString &field)
{
    if (isNull(value))
        return 0;
    const int id = value.metaType().id();
    if (id == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isFloatType(id)) {
        const double d = value.toDouble();
        // The 9.2e18 bound keeps llround inside the qint64 range. NaN and infinities raise, and
        // halves round away from zero, so 2.5 reads as 3.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            conversionError(value, field, "an integer");
        return std::llround(d);
    }
    if (isNumberType(id))
        return value.toLongLong();
    // Text is trimmed and must be a plain decimal integer: " 42 " reads as 42, while "4.0" raises.
    if (id == QMetaType::QString) {
        bool ok = false;
        const QString t = value.toString().trimmed();
        const qint64 n = t.toLongLong(&ok);
        if (ok)
            return n;
        conversionError(value, field, "an integer");
    }
    conversionError(value, field, "an integer");
}

qint32 readInteger(const QVariant &value, const QString &field)
{
    const qint64 n = readInt64(value, field);
    // 3000000000 passes readInt64 but raises here as not being a 32-bit integer.
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        conversionError(value, field, "a 32-bit integer");
    return qint32(n);
}

double readFloat(const QVariant &value, const QString &field)
{
    if (isNull(value))
        return 0.0;
    const int id = value.metaType().id();
    if (id == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isNumberType(id))
        return value.toDouble();
    if (id == QMetaType::QString) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        // A parsed text number must also be finite, or it falls through to the error.
        if (ok && std::isfinite(d))
            return d;
    }
    conversionError(value, field, "a number");
}

QString readString(const QVariant &value, const QString &field)
{
    Q_UNUSED(field);
    if (isNull(value))
        return QString();
    const int id = value.metaType().id();
    // Fifteen significant digits turn 0.1 into "0.1" rather than a long binary expansion.
    if (isFloatType(id))
        return QString::number(value.toDouble(), 'g', 15);
    if (id == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (id == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (id == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        // A midnight date-time reads as date text only, the form in which dates are stored.
        return dt.time().msecsSinceStartOfDay() == 0 ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                                     : dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    }
    return value.toString();
}

QDateTime readDateTime(const QVariant &value, const QString &field)
{
    if (isNull(value))
        return zeroDateTime();
    const int id = value.metaType().id();
    if (id == QMetaType::QDate) {
        const QDate d = value.toDate();
        if (d.isValid())
            return wallClock(d, QTime(0, 0));
    } else if (id == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        // The value's own date and time are kept but retagged as UTC, so no zone conversion
        // applies.
        if (dt.isValid())
            return wallClock(dt.date(), dt.time());
    } else if (id == QMetaType::QString) {
        // Blank text reads like null, as the zero date-time.
        if (value.toString().trimmed().isEmpty())
            return zeroDateTime();
        const QDateTime dt = parseDateText(value.toString());
        if (dt.isValid())
            return dt;
    }
    // Invalid dates, unparseable text and every other type end here.
    conversionError(value, field, "a date-time");
}

} // namespace zel
