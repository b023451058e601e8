// Program-wide number and date settings and the formatting built on them.
#include "routines/FormatSettings.h"

#include <QTest>

using namespace zel;

// Every test function changes settings that the formatting routines share program-wide, so cleanup
// restores the start-up settings after each one; without it, a locale or a decimal separator set
// by one test would still be in force in the next.
class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ResetFormatSettings(); }

    void startUpSettingsAreBrazilian();
    void formatFloat_data();
    void formatFloat();
    void commaStaysForTheRun();
    void dates_data();
    void dates();
    void dateSeparatorAlone();
};

// Run under pt_BR.UTF-8 and again under the C locale: the same settings either way.
void TestFormats::startUpSettingsAreBrazilian()
{
    FormatSettings s = formatSettings();   // nothing set yet: the start-up settings
    QCOMPARE(s.DecimalSeparator, QChar(','));
    QCOMPARE(s.ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(DateToStr(QDate(2026, 11, 10)), QStringLiteral("10/11/2026"));
    QCOMPARE(DateTimeToStr(QDateTime(QDate(2026, 11, 10), QTime(14, 5, 9))), QStringLiteral("10/11/2026 14:05:09"));
    // A reset with a locale and then a reset with no argument shows that the argument-less form
    // goes back to the Brazilian start-up settings and does not keep the last locale given.
    ResetFormatSettings(QLocale(QLocale::English, QLocale::UnitedStates));
    ResetFormatSettings();
    s = formatSettings();
    QCOMPARE(s.DecimalSeparator, QChar(','));
    QCOMPARE(s.ThousandSeparator, QChar('.'));
    QCOMPARE(s.DateSeparator, QChar('/'));
    QCOMPARE(s.ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(s.LongTimeFormat, QStringLiteral("HH:mm:ss"));
    // In the format, ',' marks grouping and '.' marks decimals, while the output uses the current
    // separators: 1250.5 becomes "1.250,50".
    QCOMPARE(FormatFloat(QStringLiteral("###,##0.00"), 1250.5), QStringLiteral("1.250,50"));
}

// Each row picks a locale, optionally switches the decimal separator to a comma, and then formats
// one value with one pattern.
void TestFormats::formatFloat_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("comma"); // decimal separator switched to a comma first
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    const QString grouped = QStringLiteral("###,##0.00");
    const QString plain = QStringLiteral("###0.00");
    const QString minus = QStringLiteral("-###,##0.00");

    QTest::newRow("br 1250.5") << "pt_BR" << false << grouped << 1250.5 << "1.250,50";
    QTest::newRow("br 1000") << "pt_BR" << false << grouped << 1000.0 << "1.000,00";
    QTest::newRow("br 999.99") << "pt_BR" << false << grouped << 999.99 << "999,99";
    QTest::newRow("br zero") << "pt_BR" << false << grouped << 0.0 << "0,00";
    QTest::newRow("br below one") << "pt_BR" << false << grouped << 0.07 << "0,07";
    QTest::newRow("br millions") << "pt_BR" << false << grouped << 1234567.891 << "1.234.567,89";
    QTest::newRow("br billions") << "pt_BR" << false << grouped << 123456789012.34 << "123.456.789.012,34";
    QTest::newRow("br negative") << "pt_BR" << false << grouped << -1250.5 << "-1.250,50";
    // The leading '-' is printed as written, so 80 becomes "-80,00" and 1170 becomes "-1.170,00".
    QTest::newRow("br deduction") << "pt_BR" << false << minus << 80.0 << "-80,00";
    QTest::newRow("br deduction grouped") << "pt_BR" << false << minus << 1170.0 << "-1.170,00";
    QTest::newRow("br plain") << "pt_BR" << false << plain << 1250.0 << "1250,00";
    QTest::newRow("br plain small") << "pt_BR" << false << plain << 2.5 << "2,50";
    QTest::newRow("half up") << "pt_BR" << false << grouped << 0.125 << "0,13";
    // These rows expect halves to round away from zero, even for 1.005, whose double value lies
    // just below the half; 2.344999 stays below the half and gives "2,34".
    QTest::newRow("half of a cent") << "pt_BR" << false << grouped << 1.005 << "1,01";
    QTest::newRow("half away from zero") << "pt_BR" << false << grouped << -0.125 << "-0,13";
    QTest::newRow("below half") << "pt_BR" << false << grouped << 2.344999 << "2,34";
    // 999.995 rounds up to 1000.00, so the result gains a digit and a group separator.
    QTest::newRow("carry into grouping") << "pt_BR" << false << grouped << 999.995 << "1.000,00";
    // -0.001 rounds to zero and must lose its sign.
    QTest::newRow("negative rounding to zero") << "pt_BR" << false << grouped << -0.001 << "0,00";
    // Decimal '#' places are optional, so 1.5 prints without a trailing zero; with no decimal
    // places, 1234.5 rounds to "1.235".
    QTest::newRow("optional decimals") << "pt_BR" << false << "0.##" << 1.5 << "1,5";
    QTest::newRow("no decimals") << "pt_BR" << false << "#,##0" << 1234.5 << "1.235";

    QTest::newRow("us system") << "en_US" << false << grouped << 1250.5 << "1,250.50";
    QTest::newRow("us plain") << "en_US" << false << plain << 56.52 << "56.52";
    // After the switch, en_US prints like pt_BR: its ',' thousand separator, which would clash
    // with the new decimal comma, is expected as '.'.
    QTest::newRow("us switched") << "en_US" << true << grouped << 1250.5 << "1.250,50";
    QTest::newRow("us switched plain") << "en_US" << true << plain << 56.52 << "56,52";
    QTest::newRow("us switched deduction") << "en_US" << true << minus << 80.0 << "-80,00";
    // The de_CH separator ’ does not clash with the comma and is expected to stay.
    QTest::newRow("swiss switched") << "de_CH" << true << grouped << 1250.5 << QString::fromUtf8("1’250,50");
    QTest::newRow("br switched") << "pt_BR" << true << grouped << 1250.5 << "1.250,50";
}

void TestFormats::formatFloat()
{
    QFETCH(QString, locale);
    QFETCH(bool, comma);
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, expected);

    // The reset has to come before the switch, because a reset after it would overwrite the comma.
    ResetFormatSettings(QLocale(locale));
    if (comma)
        SetDecimalSeparator(QLatin1Char(','));
    QCOMPARE(FormatFloat(format, value), expected);
}

void TestFormats::commaStaysForTheRun()
{
    ResetFormatSettings(QLocale(QStringLiteral("en_US")));
    SetDecimalSeparator(QLatin1Char(','));
    // A second call with the same comma must leave the settings exactly as the first call left
    // them.
    SetDecimalSeparator(QLatin1Char(',')); // a second screen sets it again
    const FormatSettings s = formatSettings();
    QCOMPARE(s.DecimalSeparator, QChar(','));
    QCOMPARE(s.ThousandSeparator, QChar('.'));
    QCOMPARE(FormatFloat(QStringLiteral("###,##0.00"), 1234567.5), QStringLiteral("1.234.567,50"));
    // Dates are not touched by the number separators.
    QCOMPARE(DateToStr(QDate(2019, 7, 1)), QStringLiteral("7/1/19"));
}

void TestFormats::dates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("dateTime");
    QTest::addColumn<QString>("monthYear");

    const QDate july(2019, 7, 1);
    QTest::newRow("br afternoon") << "pt_BR" << QDateTime(july, QTime(14, 5, 9)) << "01/07/2019"
                                  << "01/07/2019 14:05:09" << "07/2019";
    // At exactly midnight DateTimeToStr prints the date alone; the next row shows that one
    // millisecond later the time appears.
    QTest::newRow("br midnight") << "pt_BR" << QDateTime(july, QTime(0, 0)) << "01/07/2019" << "01/07/2019"
                                 << "07/2019";
    QTest::newRow("br one ms after midnight") << "pt_BR" << QDateTime(july, QTime(0, 0, 0, 1)) << "01/07/2019"
                                              << "01/07/2019 00:00:00" << "07/2019";
    QTest::newRow("br december") << "pt_BR" << QDateTime(QDate(2018, 12, 31), QTime(23, 59, 59)) << "31/12/2018"
                                 << "31/12/2018 23:59:59" << "12/2018";
    // The de_DE row uses a two-digit year in the date, yet MonthYearText still gives a zero-padded
    // month and a four-digit year, joined with the locale's separator.
    QTest::newRow("de") << "de_DE" << QDateTime(july, QTime(8, 0, 0)) << "01.07.19" << "01.07.19 08:00:00"
                        << "07.2019";
    // The en_US row prints the date without leading zeros and the time in 12-hour form, while
    // MonthYearText still gives "07/2019".
    QTest::newRow("us") << "en_US" << QDateTime(july, QTime(14, 5, 9)) << "7/1/19" << "7/1/19 2:05:09 PM"
                        << "07/2019";
}

void TestFormats::dates()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, moment);
    QFETCH(QString, date);
    QFETCH(QString, dateTime);
    QFETCH(QString, monthYear);

    ResetFormatSettings(QLocale(locale));
    QCOMPARE(DateToStr(moment.date()), date);
    QCOMPARE(DateTimeToStr(moment), dateTime);
    QCOMPARE(MonthYearText(moment.date()), monthYear);
}

// The separator is its own setting: '/' in the short date format stands for it.
void TestFormats::dateSeparatorAlone()
{
    ResetFormatSettings(QLocale(QStringLiteral("pt_BR")));
    FormatSettings s = formatSettings();
    // Only the separator is changed and written back; the '/' in "dd/MM/yyyy" then prints as '-'.
    s.DateSeparator = QLatin1Char('-');
    setFormatSettings(s);
    QCOMPARE(DateToStr(QDate(2019, 7, 1)), QStringLiteral("01-07-2019"));
    QCOMPARE(MonthYearText(QDate(2019, 7, 1)), QStringLiteral("07-2019"));
    // Invalid dates and date-times give empty strings.
    QCOMPARE(DateToStr(QDate()), QString());
    QCOMPARE(DateTimeToStr(QDateTime()), QString());
}

QTEST_MAIN(TestFormats)
#include "tst_formats.moc"
