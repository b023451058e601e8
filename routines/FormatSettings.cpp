#include "routines/FormatSettings.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

namespace zel {

namespace {

std::mutex g_mutex;
std::optional<FormatSettings> g_settings;

FormatSettings &current()
{
    if (!g_settings)
        g_settings = FormatSettings::brazilian();
    return *g_settings;
}

QChar firstChar(const QString &s, QChar fallback)
{
    return s.isEmpty() ? fallback : s.at(0);
}

// The first separator between the fields of a date pattern.
QChar findDateSeparator(const QString &pattern)
{
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return QLatin1Char('/');
}

// Replaces unquoted occurrences of one character by another.
QString replaceUnquoted(const QString &pattern, QChar from, const QString &to)
{
    QString out;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

// A time pattern without its time-zone field.
QString withoutTimeZone(const QString &pattern)
{
    QString out;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.simplified();
}

QString quotedLiteral(QChar c)
{
    if (c == QLatin1Char('\''))
        return QStringLiteral("''");
    return QLatin1Char('\'') + QString(c) + QLatin1Char('\'');
}

struct Picture {
    QString prefix;
    QString suffix;
    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
    bool grouping = false;
    bool hasDigits = false;
};

bool isDigitPlaceholder(QChar c)
{
    return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char('.') || c == QLatin1Char(',');
}

Picture parsePicture(const QString &format)
{
    Picture p;
    int i = 0;
    const int n = format.size();
    auto literal = [&](QString &into) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && format.at(j) != c)
                into += format.at(j++);
            i = j < n ? j + 1 : j;
        } else {
            into += c;
            ++i;
        }
    };
    while (i < n && !isDigitPlaceholder(format.at(i)))
        literal(p.prefix);
    bool inFraction = false;
    while (i < n && isDigitPlaceholder(format.at(i))) {
        const QChar c = format.at(i++);
        if (c == QLatin1Char('.')) {
            inFraction = true;
        } else if (c == QLatin1Char(',')) {
            if (!inFraction)
                p.grouping = true;
        } else {
            p.hasDigits = true;
            if (inFraction) {
                ++p.maxDec;
                if (c == QLatin1Char('0'))
                    p.minDec = p.maxDec;
            } else if (c == QLatin1Char('0')) {
                ++p.minInt;
            }
        }
    }
    while (i < n)
        literal(p.suffix);
    return p;
}

// |value| rounded half away from zero to `decimals` places, as integer and fraction
// digit strings (integer without leading zeros, fraction exactly `decimals` long).
void roundedDigits(double value, int decimals, QString &intDigits, QString &fracDigits)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    char raw[sizeof buf];
    int count = 0;
    int exponent = 0;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            raw[count++] = *p;
    }
    QString digits = QString::fromLatin1(raw, count);
    if (*p == 'e')
        exponent = std::atoi(p + 1);
    int pointPos = exponent + 1; // digits before the decimal point

    const int keep = pointPos + decimals;
    if (keep < 0) {
        digits.clear();
    } else if (keep < digits.size()) {
        const bool up = digits.at(keep) >= QLatin1Char('5');
        digits.truncate(keep);
        if (up) {
            int k = keep - 1;
            while (k >= 0 && digits.at(k) == QLatin1Char('9'))
                digits[k--] = QLatin1Char('0');
            if (k >= 0) {
                digits[k] = QChar(digits.at(k).unicode() + 1);
            } else {
                digits.prepend(QLatin1Char('1'));
                ++pointPos;
            }
        }
    }

    if (pointPos <= 0) {
        intDigits.clear();
        fracDigits = QString(-pointPos, QLatin1Char('0')) + digits;
    } else if (pointPos >= digits.size()) {
        intDigits = digits + QString(pointPos - digits.size(), QLatin1Char('0'));
        fracDigits.clear();
    } else {
        intDigits = digits.left(pointPos);
        fracDigits = digits.mid(pointPos);
    }
    if (fracDigits.size() < decimals)
        fracDigits += QString(decimals - fracDigits.size(), QLatin1Char('0'));
    fracDigits.truncate(decimals);
    int lead = 0;
    while (lead < intDigits.size() && intDigits.at(lead) == QLatin1Char('0'))
        ++lead;
    intDigits.remove(0, lead);
}

} // namespace

FormatSettings FormatSettings::fromLocale(const QLocale &locale)
{
    FormatSettings s;
    s.Locale = locale;
    s.DecimalSeparator = firstChar(locale.decimalPoint(), QLatin1Char('.'));
    s.ThousandSeparator = firstChar(locale.groupSeparator(), QChar());
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    s.DateSeparator = findDateSeparator(shortDate);
    s.ShortDateFormat = replaceUnquoted(shortDate, s.DateSeparator, QStringLiteral("/"));
    s.LongTimeFormat = withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    return s;
}

FormatSettings FormatSettings::brazilian()
{
    // Fixed, not read from the machine: a machine's pt_BR data may differ, and a machine
    // under another locale must show the same texts.
    FormatSettings s;
    s.Locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    s.DecimalSeparator = QLatin1Char(',');
    s.ThousandSeparator = QLatin1Char('.');
    s.DateSeparator = QLatin1Char('/');
    s.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    s.LongTimeFormat = QStringLiteral("HH:mm:ss");
    return s;
}

FormatSettings formatSettings()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return current();
}

void setFormatSettings(const FormatSettings &settings)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings = settings;
}

void SetDecimalSeparator(QChar separator)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    FormatSettings &s = current();
    if (separator == s.DecimalSeparator)
        return;
    if (separator == s.ThousandSeparator)
        s.ThousandSeparator = s.DecimalSeparator;
    s.DecimalSeparator = separator;
}

void ResetFormatSettings() { setFormatSettings(FormatSettings::brazilian()); }

void ResetFormatSettings(const QLocale &locale)
{
    setFormatSettings(FormatSettings::fromLocale(locale));
}

QString FormatFloat(const QString &format, double value)
{
    return FormatFloat(format, value, formatSettings());
}

QString FormatFloat(const QString &format, double value, const FormatSettings &settings)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    if (format.isEmpty()) {
        QString text = QString::number(value, 'g', 15);
        text.replace(QLatin1Char('.'), settings.DecimalSeparator);
        return text;
    }

    const Picture pic = parsePicture(format);
    if (!pic.hasDigits)
        return pic.prefix + pic.suffix;

    QString intDigits, fracDigits;
    roundedDigits(value, pic.maxDec, intDigits, fracDigits);
    bool isZero = intDigits.isEmpty();
    for (const QChar c : fracDigits)
        isZero = isZero && c == QLatin1Char('0');

    while (fracDigits.size() > pic.minDec && fracDigits.endsWith(QLatin1Char('0')))
        fracDigits.chop(1);
    if (intDigits.size() < pic.minInt)
        intDigits.prepend(QString(pic.minInt - intDigits.size(), QLatin1Char('0')));

    if (pic.grouping && !settings.ThousandSeparator.isNull()) {
        for (int pos = intDigits.size() - 3; pos > 0; pos -= 3)
            intDigits.insert(pos, settings.ThousandSeparator);
    }

    QString out;
    if (value < 0 && !isZero)
        out += QLatin1Char('-');
    out += pic.prefix;
    out += intDigits;
    if (!fracDigits.isEmpty()) {
        out += settings.DecimalSeparator;
        out += fracDigits;
    }
    out += pic.suffix;
    return out;
}

QString DateToStr(const QDate &date) { return DateToStr(date, formatSettings()); }

QString DateToStr(const QDate &date, const FormatSettings &settings)
{
    if (!date.isValid())
        return {};
    const QString pattern = replaceUnquoted(settings.ShortDateFormat, QLatin1Char('/'),
                                            quotedLiteral(settings.DateSeparator));
    return settings.Locale.toString(date, pattern);
}

QString DateTimeToStr(const QDateTime &dateTime) { return DateTimeToStr(dateTime, formatSettings()); }

QString DateTimeToStr(const QDateTime &dateTime, const FormatSettings &settings)
{
    if (!dateTime.isValid())
        return {};
    QString text = DateToStr(dateTime.date(), settings);
    const QTime time = dateTime.time();
    if (time != QTime(0, 0))
        text += QLatin1Char(' ') + settings.Locale.toString(time, settings.LongTimeFormat);
    return text;
}

QString MonthYearText(const QDate &date) { return MonthYearText(date, formatSettings()); }

QString MonthYearText(const QDate &date, const FormatSettings &settings)
{
    if (!date.isValid())
        return {};
    const int month = date.month(), year = date.year();
    if (year >= 1 && year <= 9999) {
        const QChar text[] = {QLatin1Char(char('0' + month / 10)), QLatin1Char(char('0' + month % 10)),
                              settings.DateSeparator,
                              QLatin1Char(char('0' + year / 1000)), QLatin1Char(char('0' + year / 100 % 10)),
                              QLatin1Char(char('0' + year / 10 % 10)), QLatin1Char(char('0' + year % 10))};
        return QString(text, 7);
    }
    return QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')) + settings.DateSeparator
        + QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
}

} // namespace zel
