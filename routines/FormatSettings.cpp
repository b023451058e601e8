/*
 * Holds one process-wide FormatSettings under a mutex, filled with the fixed Brazilian settings on
 * first use, replaced whole by setFormatSettings and the resets, or changed by
 * SetDecimalSeparator. Each formatter has a form taking explicit settings and one that works from
 * a copy of the current ones taken under the lock. NumberFormat parses a pattern once into a
 * literal prefix, a run of digit placeholders and a literal suffix; appendTo rounds the value
 * through roundedDigits and lays out sign, prefix, grouped integer part, fraction and suffix.
 * Dates keep '/' in their stored pattern and swap in the date separator as a quoted literal only
 * when formatting.
 */
#include "routines/FormatSettings.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

namespace zel {

namespace {

std::mutex g_mutex;
std::optional<FormatSettings> g_settings;

// Callers must hold g_mutex; the first call installs the Brazilian settings.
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
    // Apostrophes toggle quoted text; letters are fields and spaces are skipped, so "dd.MM.yyyy"
    // gives '.'; a pattern with no separator gives '/'.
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
    // Apostrophes are copied as they are and only toggle whether a character may be replaced.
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
    // Drops each unquoted 't' and collapses the spaces left behind, so "HH:mm:ss t" becomes
    // "HH:mm:ss".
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

// Quoting makes a date pattern print the character literally, e.g. '.' becomes "'.'"; an
// apostrophe becomes two apostrophes, the pattern's escape for one.
QString quotedLiteral(QChar c)
{
    if (c == QLatin1Char('\''))
        return QStringLiteral("''");
    return QLatin1Char('\'') + QString(c) + QLatin1Char('\'');
}

bool isDigitPlaceholder(QChar c)
{
    return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char('.') || c == QLatin1Char(',');
}

// The digits of |value| rounded half away from zero to `decimals` places, as the
// characters of the integer part (without leading zeros) and of the fraction (exactly
// `decimals` long), both from its 15 significant decimal digits.
struct RoundedDigits {
    QVarLengthArray<char, 48> integer;
    QVarLengthArray<char, 24> fraction;
};

void appendLatin1(NumberFormat::Text &out, const char *text)
{
    for (; *text; ++text)
        out.append(QLatin1Char(*text));
}

void roundedDigits(double value, int decimals, RoundedDigits &out)
{
    // d.ddddddddddddddde[+-]x, the same text as printf's "%.14e".
    char buf[40];
    // Fourteen digits after the point give 15 significant digits, e.g. 1234.5 yields
    // "1.23450000000000e+03": digits 123450000000000 and exponent 3.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    char digits[16];
    int count = 0;
    const char *p = buf;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    }
    int exponent = 0;
    if (p < res.ptr && *p == 'e') {
        const bool negative = ++p < res.ptr && *p == '-';
        if (p < res.ptr && (*p == '-' || *p == '+'))
            ++p;
        for (; p < res.ptr; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    // For 1234.5 the point falls after 4 digits; for 0.004 (exponent -3) it is -2, two zeros
    // before the first digit.
    int pointPos = exponent + 1; // digits before the decimal point
    bool carried = false;        // rounding added a leading 1

    // keep counts the digits that survive; 1234.5 with 0 decimals keeps 4 and the fifth digit,
    // '5', rounds up to 1235; a negative keep, as 0.0004 with 2 decimals, rounds to zero.
    const int keep = pointPos + decimals;
    if (keep < 0) {
        count = 0;
    } else if (keep < count) {
        const bool up = digits[keep] >= '5';
        count = keep;
        if (up) {
            int k = keep - 1;
            // Trailing 9s become 0s; if every kept digit was 9 a new leading 1 appears, e.g. 9.996
            // at 2 decimals becomes 10.00, and 0.9 at 0 decimals becomes 1.
            while (k >= 0 && digits[k] == '9')
                digits[k--] = '0';
            if (k >= 0) {
                ++digits[k];
            } else {
                carried = true;
                ++pointPos;
            }
        }
    }
    // The kept digits, a carried 1 first.
    auto digitAt = [&](int i) { return carried ? (i == 0 ? '1' : digits[i - 1]) : digits[i]; };
    const int total = count + (carried ? 1 : 0);

    out.integer.clear();
    out.fraction.clear();
    // With the point at or before the first digit all kept digits go to the fraction after
    // -pointPos zeros: 0.005 at 2 decimals carries to a 1 at pointPos -1, giving "01".
    if (pointPos <= 0) {
        for (int i = 0; i < -pointPos && out.fraction.size() < decimals; ++i)
            out.fraction.append('0');
        for (int i = 0; i < total && out.fraction.size() < decimals; ++i)
            out.fraction.append(digitAt(i));
    } else {
        for (int i = 0; i < std::min(pointPos, total); ++i)
            out.integer.append(digitAt(i));
        // Zeros fill the integer part when the point lies beyond the 15 kept digits, e.g. 1e20
        // gives a 1 and 20 zeros.
        for (int i = total; i < pointPos; ++i)
            out.integer.append('0');
        for (int i = pointPos; i < total && out.fraction.size() < decimals; ++i)
            out.fraction.append(digitAt(i));
    }
    while (out.fraction.size() < decimals)
        out.fraction.append('0');
    // Zero yields "0" as integer digits here, so after stripping, an empty integer part means
    // zero.
    int lead = 0;
    while (lead < out.integer.size() && out.integer[lead] == '0')
        ++lead;
    out.integer.erase(out.integer.begin(), out.integer.begin() + lead);
}

} // namespace

FormatSettings FormatSettings::fromLocale(const QLocale &locale)
{
    FormatSettings s;
    s.Locale = locale;
    // An empty decimal point falls back to '.', and an empty group separator to a null QChar,
    // which turns grouping off.
    s.DecimalSeparator = firstChar(locale.decimalPoint(), QLatin1Char('.'));
    s.ThousandSeparator = firstChar(locale.groupSeparator(), QChar());
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    s.DateSeparator = findDateSeparator(shortDate);
    // The stored pattern uses '/' for the separator, e.g. "dd.MM.yy" is kept as "dd/MM/yy" with
    // DateSeparator '.'.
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

// Returns a copy, so later changes do not affect a caller already formatting.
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
    // The two separators never end up equal: with ',' and '.', setting '.' as decimal makes ','
    // the thousand separator.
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
    // The pattern is parsed again on each call; a NumberFormat kept by the caller avoids that.
    return NumberFormat(format).format(value, settings);
}

// Parsing has three phases: literals up to the first placeholder, one unbroken run of
// placeholders, then everything else as suffix text, placeholders included. Text in double or
// single quotes is copied without the quotes; an unclosed quote runs to the end.
NumberFormat::NumberFormat(const QString &format)
{
    m_empty = format.isEmpty();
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
        literal(m_prefix);
    bool inFraction = false;
    // "#,##0.00" gives grouping, one minimum integer digit and exactly 2 decimals; "0.#0" gives 2
    // minimum decimals, since the last '0' sets the minimum; a ',' after the point is ignored.
    while (i < n && isDigitPlaceholder(format.at(i))) {
        const QChar c = format.at(i++);
        if (c == QLatin1Char('.')) {
            inFraction = true;
        } else if (c == QLatin1Char(',')) {
            if (!inFraction)
                m_grouping = true;
        } else {
            m_hasDigits = true;
            if (inFraction) {
                ++m_maxDec;
                if (c == QLatin1Char('0'))
                    m_minDec = m_maxDec;
            } else if (c == QLatin1Char('0')) {
                ++m_minInt;
            }
        }
    }
    while (i < n)
        literal(m_suffix);
}

QString NumberFormat::format(double value, const FormatSettings &settings) const
{
    QString out;
    appendTo(out, value, settings);
    return out;
}

void NumberFormat::appendTo(QString &out, double value, const FormatSettings &settings) const
{
    Text text;
    appendTo(text, value, settings);
    out.append(text.constData(), text.size());
}

void NumberFormat::appendTo(Text &out, double value, const FormatSettings &settings) const
{
    // NaN and infinities ignore the pattern entirely.
    if (std::isnan(value)) {
        appendLatin1(out, "NAN");
        return;
    }
    if (std::isinf(value)) {
        appendLatin1(out, value < 0 ? "-INF" : "INF");
        return;
    }
    // An empty pattern prints up to 15 significant digits, in exponent form for large or tiny
    // values, with only the decimal point localized.
    if (m_empty) {
        QString text = QString::number(value, 'g', 15);
        text.replace(QLatin1Char('.'), settings.DecimalSeparator);
        out.append(text.constData(), text.size());
        return;
    }
    // A pattern with no digit placeholders prints its literals and no number.
    if (!m_hasDigits) {
        out.append(m_prefix.constData(), m_prefix.size());
        out.append(m_suffix.constData(), m_suffix.size());
        return;
    }

    RoundedDigits d;
    roundedDigits(value, m_maxDec, d);
    // isZero keeps a value that rounds to zero from printing a minus, so -0.001 with "0.00" gives
    // "0,00".
    bool isZero = d.integer.isEmpty();
    for (const char c : d.fraction)
        isZero = isZero && c == '0';

    qsizetype fraction = d.fraction.size();
    // Optional trailing zeros are dropped down to the minimum: "0.0#" prints 1.50 as "1,5" and
    // 1.25 as "1,25".
    while (fraction > m_minDec && d.fraction[fraction - 1] == '0')
        --fraction;
    // Pads to the minimum integer digits: "000" prints 7 as "007", while "#.##" prints 0.5 as ",5"
    // with the Brazilian separators.
    const qsizetype zeros = std::max<qsizetype>(0, m_minInt - d.integer.size());
    const qsizetype integer = d.integer.size() + zeros;
    const bool group = m_grouping && !settings.ThousandSeparator.isNull();

    // The sign goes before the prefix.
    if (value < 0 && !isZero)
        out.append(QLatin1Char('-'));
    out.append(m_prefix.constData(), m_prefix.size());
    for (qsizetype i = 0; i < integer; ++i) {
        // A separator precedes each group of three counted from the right, so 1234567 prints as
        // 1.234.567.
        if (group && i > 0 && (integer - i) % 3 == 0)
            out.append(settings.ThousandSeparator);
        out.append(QLatin1Char(i < zeros ? '0' : d.integer[i - zeros]));
    }
    if (fraction > 0) {
        out.append(settings.DecimalSeparator);
        for (qsizetype i = 0; i < fraction; ++i)
            out.append(QLatin1Char(d.fraction[i]));
    }
    out.append(m_suffix.constData(), m_suffix.size());
}

QString DateToStr(const QDate &date) { return DateToStr(date, formatSettings()); }

QString DateToStr(const QDate &date, const FormatSettings &settings)
{
    if (!date.isValid())
        return {};
    // Each '/' becomes the quoted separator, so it prints literally whatever the character.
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
    // The time is added only when it differs from midnight; any milliseconds after midnight count
    // as a difference.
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
    // Years of four digits are built digit by digit as month, separator and zero-padded year:
    // month 3 and year 987 give "03/0987".
    if (year >= 1 && year <= 9999) {
        const QChar text[] = {QLatin1Char(char('0' + month / 10)), QLatin1Char(char('0' + month % 10)),
                              settings.DateSeparator,
                              QLatin1Char(char('0' + year / 1000)), QLatin1Char(char('0' + year / 100 % 10)),
                              QLatin1Char(char('0' + year / 10 % 10)), QLatin1Char(char('0' + year % 10))};
        return QString(text, 7);
    }
    // Other years go through arg with zero padding to widths 2 and 4.
    return QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')) + settings.DateSeparator
        + QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
}

} // namespace zel
