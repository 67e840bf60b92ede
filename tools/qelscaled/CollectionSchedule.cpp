/*
 * Parses the two schedule settings from their text and works out the next planned collection from
 * them. A period and fixed times of day are independent: nextAfter takes whichever comes first,
 * and text renders both for the log.
 */
#include "CollectionSchedule.h"

#include <QRegularExpression>
#include <algorithm>

std::optional<int> CollectionSchedule::parsePeriodMinutes(const QString& text, QString* error) {
    const QString trimmed = text.trimmed().toLower();
    // Empty, "off" and "0" all mean no period and give 0, not null, which isEmpty treats as unset.
    if (trimmed.isEmpty() || trimmed == u"off" || trimmed == u"0") {
        return 0;
    }
    static const QRegularExpression form(QStringLiteral("^(?:(\\d{1,4})h)?(?:(\\d{1,6})m?)?$"));
    const QRegularExpressionMatch match = form.match(trimmed);
    // Hours and minutes are both optional, and a bare number is minutes: "1h30m" gives 1*60+30 =
    // 90, "2h" gives 120. No match gives -1, which fails the range check below.
    const int minutes =
        match.hasMatch() ? match.captured(1).toInt() * 60 + match.captured(2).toInt() : -1;
    if (minutes < kShortestPeriodMinutes || minutes > 7 * 24 * 60) {
        *error =
            QStringLiteral("'%1' is not a period such as 30m, 2h or 1h30m (1 minute to 7 days)")
                .arg(text);
        return std::nullopt;
    }
    return minutes;
}

std::optional<QList<QTime>> CollectionSchedule::parseTimesOfDay(const QString& text,
                                                                QString* error) {
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QList<QTime> times;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        const QTime time = QTime::fromString(part, QStringLiteral("H:mm"));
        if (!time.isValid()) {
            *error = QStringLiteral("'%1' is not a time of day such as 02:00").arg(part);
            return std::nullopt;
        }
        times.append(time);
    }
    // Sorted for the order text() prints; nextAfter takes the earliest candidate anyway. Empty
    // text gives an empty list, not an error.
    std::sort(times.begin(), times.end());
    return times;
}

std::optional<QDateTime> CollectionSchedule::nextAfter(const QDateTime& now,
                                                       const QDateTime& lastStart) const {
    std::optional<QDateTime> next;
    auto consider = [&next](const QDateTime& candidate) {
        if (!next || candidate < *next) {
            next = candidate;
        }
    };
    if (periodMinutes_ > 0) {
        const QDateTime from = lastStart.isValid() ? lastStart : now;
        // Never earlier than now: with a 30 minute period, a last start at 10:00 and now 10:45,
        // 10:30 is overdue and the answer is 10:45.
        consider(std::max(now, from.addSecs(qint64(periodMinutes_) * 60)));
    }
    for (const QTime& time : timesOfDay_) {
        QDateTime today(now.date(), time, now.timeSpec());
        // A time equal to now counts as passed and moves to the next day.
        consider(today > now ? today : today.addDays(1));
    }
    return next;
}

QString CollectionSchedule::text() const {
    QStringList parts;
    if (periodMinutes_ > 0) {
        parts << QStringLiteral("every %1 min").arg(periodMinutes_);
    }
    if (!timesOfDay_.isEmpty()) {
        QStringList times;
        for (const QTime& time : timesOfDay_) {
            times << time.toString(QStringLiteral("HH:mm"));
        }
        parts << QStringLiteral("at %1").arg(times.join(u' '));
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}
