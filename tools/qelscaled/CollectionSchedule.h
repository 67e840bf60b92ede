#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

// When a scale's memory is collected without being asked: every so many
// minutes, at fixed times of the day (local time), both, or never.
class CollectionSchedule {
public:
    // The shortest period: a collection of a big memory takes minutes.
    static constexpr int kShortestPeriodMinutes = 1;

    // "30m", "2h", "90" (minutes), "1h30m"; "" or "off" for none. Null and
    // `error` set for anything else.
    static std::optional<int> parsePeriodMinutes(const QString& text, QString* error);
    // "02:00", "6:30, 14:00" (blanks or commas between). Null and `error` set
    // for anything else.
    static std::optional<QList<QTime>> parseTimesOfDay(const QString& text, QString* error);

    void setPeriodMinutes(int minutes) { periodMinutes_ = minutes; }
    void setTimesOfDay(QList<QTime> times) { timesOfDay_ = std::move(times); }
    bool isEmpty() const { return periodMinutes_ <= 0 && timesOfDay_.isEmpty(); }

    // The first planned collection after `now`; null without a schedule.
    // `lastStart` is when the last collection began (null: none yet, the
    // period counts from `now`).
    std::optional<QDateTime> nextAfter(const QDateTime& now, const QDateTime& lastStart) const;
    // "every 30 min, at 02:00 14:00", for the log.
    QString text() const;

private:
    int periodMinutes_ = 0;
    QList<QTime> timesOfDay_;
};
