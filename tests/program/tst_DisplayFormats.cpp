/*
 * Checks DisplayFormats, the locale-driven texts that the grid and the CSV export share, and the
 * parsers that read those texts back. Numbers use a general format with the locale's decimal sign,
 * no grouping, at most fifteen significant digits and an exponent for very large or very small
 * values; date-times drop a midnight time. Parsing accepts surrounding blanks but rejects other
 * locales' decimal signs, grouping and trailing text. The last test ties the direct UTF-8 time
 * writer to time(): for the formats it handles, it must match every second of the day, and for the
 * rest it must decline.
 */
#include <QTest>

#include "CoreTestSupport.h"
#include "DisplayFormats.h"

class DisplayFormatsTest : public QObject {
    Q_OBJECT

private slots:
    void numbersInTheGeneralFormat_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("polish");
        QTest::addColumn<QString>("english");
        QTest::newRow("1.5") << 1.5 << "1,5"
                             << "1.5";
        QTest::newRow("whole") << 2.0 << "2"
                               << "2";
        QTest::newRow("zero") << 0.0 << "0"
                              << "0";
        QTest::newRow("negative") << -2.5 << "-2,5"
                                  << "-2.5";
        QTest::newRow("rounded mass") << 0.358 << "0,358"
                                      << "0.358";
        QTest::newRow("no thousands separator") << 1234567.25 << "1234567,25"
                                                << "1234567.25";
        // 0.1 + 0.2 is slightly above 0.3 in binary; cutting it to fifteen significant digits
        // drops the tail.
        QTest::newRow("fifteen digits at most") << 0.1 + 0.2 << "0,3"
                                                << "0.3";
        // Exponents carry a sign and at least two digits.
        QTest::newRow("large") << 1e20 << "1E+20"
                               << "1E+20";
        QTest::newRow("small") << 0.00001 << "1E-05"
                               << "1E-05";
    }

    void numbersInTheGeneralFormat() {
        QFETCH(double, value);
        QFETCH(QString, polish);
        QFETCH(QString, english);
        QCOMPARE(DisplayFormats(QLocale(QLocale::Polish, QLocale::Poland)).number(value), polish);
        QCOMPARE(DisplayFormats(QLocale(QLocale::English, QLocale::UnitedStates)).number(value),
                 english);
    }

    void fixedPlaces() {
        const DisplayFormats polish = polishFormats();
        // fixed pads to the given number of places and rounds to it: 1.6 with 0 places gives '2',
        // and negative places act like zero.
        QCOMPARE(polish.fixed(1.2, 3), QStringLiteral("1,200"));
        QCOMPARE(polish.fixed(1.6, 0), QStringLiteral("2"));
        QCOMPARE(polish.fixed(1.6, -1), QStringLiteral("2"));
    }

    void longTimeHasNoZone() {
        const DisplayFormats polish(QLocale(QLocale::Polish, QLocale::Poland));
        QCOMPARE(polish.time(QTime(8, 5, 9)), QStringLiteral("08:05:09"));
        const DisplayFormats english(QLocale(QLocale::English, QLocale::UnitedStates));
        // The English locale's long time uses the 12-hour form, so 13:05:09 becomes '1:05:09 PM'.
        QCOMPARE(english.time(QTime(13, 5, 9)), QStringLiteral("1:05:09 PM"));
    }

    void dateTimeLeavesOutMidnight() {
        const DisplayFormats polish = polishFormats();
        // Exactly midnight shows the date alone; one second later, the time is added.
        QCOMPARE(polish.dateTime(QDate(2024, 1, 5), QTime(0, 0)), QStringLiteral("05.01.2024"));
        QCOMPARE(polish.dateTime(QDate(2024, 1, 5), QTime(0, 0, 1)),
                 QStringLiteral("05.01.2024 00:00:01"));
    }

    void parseNumbers() {
        const DisplayFormats polish = polishFormats();
        QCOMPARE(polish.parseNumber(QStringLiteral("2,5")), std::optional<double>(2.5));
        QCOMPARE(polish.parseNumber(QStringLiteral(" 0 ")), std::optional<double>(0.0));
        // Only the Polish decimal comma is accepted, and a space inside a number is not read as
        // grouping.
        QVERIFY(!polish.parseNumber(QStringLiteral("2.5")));
        QVERIFY(!polish.parseNumber(QStringLiteral("1 000")));
        QVERIFY(!polish.parseNumber(QStringLiteral("nan")));
        QVERIFY(!polish.parseNumber(QString()));
    }

    void parseDateTimes() {
        const DisplayFormats polish = polishFormats();
        // Two blanks between the date and the time are still accepted.
        const auto both = polish.parseDateTime(QStringLiteral("05.01.2024  12:00:01"));
        QVERIFY(both);
        QCOMPARE(both->first, QDate(2024, 1, 5));
        QCOMPARE(both->second, QTime(12, 0, 1));
        const auto dateOnly = polish.parseDateTime(QStringLiteral("05.01.2024"));
        QVERIFY(dateOnly);
        // A date alone reads as midnight.
        QCOMPARE(dateOnly->second, QTime(0, 0));
        QVERIFY(!polish.parseDateTime(QStringLiteral("2024-01-05")));
        QVERIFY(!polish.parseDateTime(QStringLiteral("05.01.2024 noon")));
    }

    void timesOfDay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("expected");
        // The second argument of parseTimeOfDay names a separator accepted besides ':', as in
        // '7.05.09'. An hour alone, minute 60, letters, or PM with an hour past 12 are refused.
        QTest::newRow("H:M:S") << "7:05:09" << QTime(7, 5, 9);
        QTest::newRow("blanks") << "  23:59 " << QTime(23, 59);
        QTest::newRow("fraction") << "12:00:01.25" << QTime(12, 0, 1, 250);
        QTest::newRow("AM midnight") << "12:00:00 AM" << QTime(0, 0);
        QTest::newRow("locale separator") << "7.05.09" << QTime(7, 5, 9);
        QTest::newRow("hour only") << "7" << QTime();
        QTest::newRow("minute 60") << "7:60" << QTime();
        QTest::newRow("letters") << "7:0x" << QTime();
        QTest::newRow("PM 13") << "13:00 PM" << QTime();
    }

    void timesOfDay() {
        QFETCH(QString, text);
        QFETCH(QTime, expected);
        const std::optional<QTime> time = parseTimeOfDay(text, u'.');
        // value_or turns a refused text into an invalid QTime, which is what the failing rows
        // expect.
        QCOMPARE(time.value_or(QTime()), expected);
    }

    // A file gets the time the grid shows, every second of the day, whether
    // written digit by digit or left to the locale.
    void timesForAFileAreTheGridsTimes_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("written");
        QTest::newRow("HH:mm:ss") << "HH:mm:ss" << true;
        QTest::newRow("H:mm") << "H:mm" << true;
        QTest::newRow("h.m.s") << "h.m.s" << true;
        QTest::newRow("h:mm:ss AP") << "h:mm:ss AP" << false;
        QTest::newRow("HH:mm:ss.zzz") << "HH:mm:ss.zzz" << false;
        QTest::newRow("quoted") << "HH 'h' mm" << false;
    }

    void timesForAFileAreTheGridsTimes() {
        QFETCH(QString, format);
        QFETCH(bool, written);
        const DisplayFormats formats(QLocale(QLocale::English, QLocale::UnitedStates),
                                     QStringLiteral("yyyy-MM-dd"), format);
        char text[64];
        for (int second = 0; second < 86400; ++second) {
            const QTime time = QTime(0, 0).addSecs(second);
            // timeUtf8Room bounds the bytes writeTimeUtf8 may use, so it must fit this 64-byte
            // buffer.
            QVERIFY(formats.timeUtf8Room() <= qsizetype(sizeof text));
            const char* end = formats.writeTimeUtf8(time, text);
            // writeTimeUtf8 returns the end of what it wrote, or nullptr when the format is left
            // to the locale.
            QCOMPARE(end != nullptr, written);
            if (end == nullptr) {
                // For a declined format, only the first second is checked.
                return;
            }
            QCOMPARE(QString::fromUtf8(text, end - text), formats.time(time));
        }
    }
};

QTEST_GUILESS_MAIN(DisplayFormatsTest)
#include "tst_DisplayFormats.moc"
