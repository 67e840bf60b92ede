/*
 * Follows a running read's progress and estimates the time left from the rate since the first
 * record. start resets the state, and update is fed the running count with a steady-clock time.
 * secondsLeft, text and describe derive and format the estimate from the last update.
 */
#include "ReadPace.h"

#include <cmath>

// Assigning a fresh object puts firstRecordMs_ back to -1, so the next record seen restarts the
// rate clock.
void ReadPace::start() {
    *this = ReadPace();
}

void ReadPace::update(qint64 received, qint64 nowMs) {
    if (received > 0 && firstRecordMs_ < 0) {
        firstRecordMs_ = nowMs;
        // The count at that moment is the baseline, so records already counted by the first update
        // add no time to the rate.
        firstRecordCount_ = received;
    }
    received_ = received;
    lastMs_ = nowMs;
}

std::optional<qint64> ReadPace::secondsLeft(qint64 announced) const {
    const qint64 counted = received_ - firstRecordCount_;
    const qint64 elapsedMs = lastMs_ - firstRecordMs_;
    if (firstRecordMs_ < 0 || counted <= 0 || elapsedMs <= 0) {
        return std::nullopt;
    }
    // Example: 1 000 records in 10 000 ms is 10 ms each; 9 000 remaining gives ceil(90 000 / 1000)
    // = 90 s. More received than announced leaves 0.
    const qint64 remaining = std::max<qint64>(announced - received_, 0);
    const double perRecordMs = double(elapsedMs) / double(counted);
    return qint64(std::ceil(remaining * perRecordMs / 1000.0));
}

QString ReadPace::text(qint64 announced, const QLocale& locale, const LanguageTexts& texts) const {
    return describe(received_, announced, secondsLeft(announced), locale, texts);
}

QString ReadPace::describe(qint64 received, qint64 total, std::optional<qint64> secondsLeft,
                           const QLocale& locale, const LanguageTexts& texts) {
    if (total <= 0) {
        return {};
    }
    // Counts are read by people: with the locale's thousands separators.
    QLocale numbers = locale;
    numbers.setNumberOptions(QLocale::DefaultNumberOptions);
    QString text = numbers.toString(received) + QStringLiteral(" / ") + numbers.toString(total);
    if (!secondsLeft) {
        return text;
    }
    text += QStringLiteral(" · ");
    if (*secondsLeft >= 60) {
        // Whole minutes, rounded up: "1 min" while anything is left of it.
        text += texts.text(u"minutesLeft").arg(numbers.toString((*secondsLeft + 59) / 60));
    } else {
        text += texts.text(u"secondsLeft").arg(numbers.toString(*secondsLeft));
    }
    return text;
}
