#pragma once
// Program-wide number and date settings, and the formatting every screen uses.
//
// The settings are Brazilian from start-up, whatever the machine's locale (decimal
// comma, thousands point, dd/MM/yyyy, HH:mm:ss), and live for the whole run; the
// advances and orders screens set the decimal separator to a comma again.
// Every function here may be called from any thread: readers take a snapshot under a
// lock, so a change made on the user-interface thread is seen whole.
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVarLengthArray>

namespace zel {

struct FormatSettings {
    QChar DecimalSeparator;
    QChar ThousandSeparator; // a null QChar means no grouping
    QChar DateSeparator;
    // Qt date pattern in which '/' stands for DateSeparator ("dd/MM/yyyy").
    QString ShortDateFormat;
    // Qt time pattern ("HH:mm:ss"); written as it stands.
    QString LongTimeFormat;
    // Gives month and day names to date patterns that use them.
    QLocale Locale;

    static FormatSettings fromLocale(const QLocale &locale);
    // The program's own settings, the same on every machine.
    static FormatSettings brazilian();
};

// A snapshot of the current settings.
FormatSettings formatSettings();
void setFormatSettings(const FormatSettings &settings);

// Sets the decimal separator for the rest of the run. When the thousands separator is
// the same character it takes the decimal separator's former character, so amounts never
// show one character in both roles ("1,250,50").
void SetDecimalSeparator(QChar separator);

// Back to the program's own (Brazilian) settings, or to those of the given locale.
void ResetFormatSettings();
void ResetFormatSettings(const QLocale &locale);

// Formats a number with a Delphi-style picture: an optional literal prefix and suffix
// around a digit part of '#', '0', ',' and '.'. The digits after '.' give the decimals
// ('0' always written, '#' only when not zero), the '0's before it the least number of
// integer digits, and a ',' anywhere before it groups the integer part in thousands.
// Values are rounded half away from zero on their 15 significant decimal digits.
// "###,##0.00": 1250.5 -> "1.250,50" with Brazilian settings; "-###,##0.00": 80 -> "-80,00";
// "###0.00": 1250 -> "1250,00". A negative value gets a leading '-' unless it rounds to zero.
QString FormatFloat(const QString &format, double value);
QString FormatFloat(const QString &format, double value, const FormatSettings &settings);

// A FormatFloat picture read once, for loops that format many numbers with it:
// NumberFormat(format).format(value, settings) == FormatFloat(format, value, settings).
class NumberFormat {
public:
    explicit NumberFormat(const QString &format);
    QString format(double value, const FormatSettings &settings) const;
    // Appends format(value, settings) to out.
    void appendTo(QString &out, double value, const FormatSettings &settings) const;
    // Likewise, for texts put together in a buffer and made a QString once.
    using Text = QVarLengthArray<QChar, 96>;
    void appendTo(Text &out, double value, const FormatSettings &settings) const;

private:
    QString m_prefix;
    QString m_suffix;
    int m_minInt = 0;
    int m_minDec = 0;
    int m_maxDec = 0;
    bool m_grouping = false;
    bool m_hasDigits = false;
    bool m_empty = false;
};

// The date in the short date format with the date separator ("01/07/2019").
QString DateToStr(const QDate &date);
QString DateToStr(const QDate &date, const FormatSettings &settings);

// Short date, a blank and the long time; only the date at exactly midnight.
QString DateTimeToStr(const QDateTime &dateTime);
QString DateTimeToStr(const QDateTime &dateTime, const FormatSettings &settings);

// Two-digit month, the date separator and the four-digit year ("07/2019").
QString MonthYearText(const QDate &date);
QString MonthYearText(const QDate &date, const FormatSettings &settings);

} // namespace zel
