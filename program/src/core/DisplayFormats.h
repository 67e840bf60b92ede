#pragma once

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>
#include <vector>

// The user's locale as the record table shows and reads values: short date,
// long time (without a time-zone name), decimal separator, no thousands
// separator.
class DisplayFormats {
public:
    explicit DisplayFormats(const QLocale& locale = QLocale());
    // Explicit formats, for a locale whose settings differ from Qt's data.
    DisplayFormats(const QLocale& locale, const QString& shortDate, const QString& longTime);

    const QLocale& locale() const { return locale_; }
    const QString& shortDateFormat() const { return shortDate_; }
    const QString& longTimeFormat() const { return longTime_; }
    const QString& decimalPoint() const { return decimalPoint_; }
    const QByteArray& decimalPointUtf8() const { return decimalPointUtf8_; }

    QString date(QDate date) const;
    QString time(QTime time) const;
    // Short date, a blank and the long time; the time is left out at midnight.
    QString dateTime(QDate date, QTime time) const;
    // Date-times whose texts are, between them, as wide as any these formats
    // produce: every month and weekday name, two-digit days and hours, both
    // halves of the day. A column sized to the widest shows every value.
    QStringList widestDateTimeCandidates() const;
    // General format, up to 15 significant digits, locale separator: 1,5.
    QString number(double value) const;

    // The same texts in UTF-8 for a file, without a string of their own: the
    // number with an ASCII minus, which spreadsheets need whatever the
    // locale's sign; the time, written at `at` when its format is one of
    // digits and separators (null otherwise: time() then says it), which
    // takes at most timeUtf8Room() bytes.
    void appendNumberUtf8(double value, QByteArray& out) const;
    char* writeTimeUtf8(QTime time, char* at) const;
    qsizetype timeUtf8Room() const { return timeUtf8Room_; }
    // Fixed format with exactly `decimals` places (none when 0 or less).
    QString fixed(double value, int decimals) const;

    // A number as the locale writes it (no thousands separators); nothing for
    // text that is not a finite number.
    std::optional<double> parseNumber(const QString& text) const;
    // A date in the short date format, optionally followed by a time.
    std::optional<std::pair<QDate, QTime>> parseDateTime(const QString& text) const;

private:
    // The long time format as its pieces, when it has only hours, minutes,
    // seconds and separators ("HH:mm:ss"); empty for any other.
    struct TimePiece {
        char field;  // 'H', 'm', 's', or 0 for the literal
        int width;
        QByteArray literal;
    };
    static std::vector<TimePiece> timePiecesOf(const QString& format);
    static const char* shortestDigits(double value, char* text, size_t size);

    QLocale locale_;
    QString shortDate_;
    QString longTime_;
    QString decimalPoint_;
    QString negativeSign_;
    QByteArray decimalPointUtf8_;
    std::vector<TimePiece> timePieces_;
    qsizetype timeUtf8Room_ = 0;
};

// A time of day as a record carries it: H:M, H:M:S or H:M:S.zzz with ":" or
// the locale's time separator, optionally AM/PM; blanks around are ignored
// and an empty text is midnight.
std::optional<QTime> parseTimeOfDay(QStringView text, QChar localeSeparator = u':');
