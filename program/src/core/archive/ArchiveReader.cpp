/*
 * Reads the archive back through ArchiveDatabase. Each public method returns NotOpen at once when
 * the database is closed, runs forward-only queries, and turns a failed run or fetch into an
 * ArchiveProblem through problemFor. Results come back empty on any problem. loadSnapshot picks
 * one memory per scale and then adds that memory's upper lines. loadMemory chains three steps, the
 * last read's identity, then loadRecords, then loadUnfiledNumbers, and each step sees the earlier
 * one's output. loadRecords and loadRecordPages both count the rows before they fetch them.
 */
#include "ArchiveReader.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <set>

#include "ArchiveDatabase.h"
#include "ArchiveTime.h"
#include "ArchivedRow.h"
#include "ReadOutcome.h"

namespace {

using Kind = ArchiveProblem::Kind;

// `records` come newest first, as loadRecords gives them.
bool holdsRecord(const RecordSet& records, qint64 number) {
    // Binary search over descending numbers for the first index whose number is at most `number`.
    // With numbers 9, 7, 4 and number 7, low ends at 1 and holds 7, so true. With number 5, low
    // ends at 2 and holds 4, so false.
    size_t low = 0;
    size_t high = records.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (records.recordId(middle) > number) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < records.size() && records.recordId(low) == number;
}

ArchiveProblem notOpen() {
    return ArchiveProblem::make(Kind::NotOpen, QStringLiteral("the archive is not open"));
}

}  // namespace

ArchiveResult<ArchiveSnapshot> ArchiveReader::loadSnapshot() {
    if (!db_.isOpen()) {
        return {notOpen(), {}};
    }
    QSqlQuery memories = db_.query();
    memories.setForwardOnly(true);
    // Ordering by scale, then last_read_id descending, puts each scale's most recently written
    // memory first. The subquery gives that memory's highest complete read id, or NULL when it has
    // none.
    if (!memories.exec(QStringLiteral(
            "SELECT s.id, s.type, s.serial_number, m.id, m.newest_record, m.unbroken_top, "
            "m.record_count, (SELECT max(a.id) FROM alibi_read a WHERE a.memory_id = m.id AND "
            "a.complete = 1) FROM memory m JOIN scale s ON s.id = m.scale_id ORDER BY s.id, "
            "m.last_read_id DESC"))) {
        return {db_.problemFor(memories.lastError()), {}};
    }
    struct Choice {
        ScaleKey key;
        MemoryState memory;
        qint64 lastComplete = 0;
    };
    std::vector<Choice> choices;
    qint64 scaleId = 0;
    while (memories.next()) {
        Choice candidate;
        candidate.key = {memories.value(1).toString(), memories.value(2).toInt()};
        candidate.memory.memoryId = memories.value(3).toLongLong();
        candidate.memory.newestNumber = memories.value(4).toLongLong();
        candidate.memory.unbrokenTop = memories.value(5).toLongLong();
        candidate.memory.recordCount = memories.value(6).toLongLong();
        // NULL becomes 0, so a memory with no complete read never replaces the first one.
        candidate.lastComplete = memories.value(7).isNull() ? 0 : memories.value(7).toLongLong();
        const qint64 id = memories.value(0).toLongLong();
        // Rows of one scale arrive together, so a change of scale id starts a new choice.
        if (choices.empty() || id != scaleId) {
            scaleId = id;
            choices.push_back(std::move(candidate));  // the most recently written
        } else if (candidate.lastComplete > choices.back().lastComplete) {
            choices.back() = std::move(candidate);
        }
    }
    // A fetch can fail partway through next(). Only lastError after the loop shows that failure.
    const ArchiveProblem problem = db_.problemFor(memories.lastError());
    // The result set is released before loadUpperLines runs further queries on the same database.
    memories.finish();
    if (!problem.ok()) {
        return {problem, {}};
    }
    ArchiveSnapshot snapshot;
    for (Choice& choice : choices) {
        const ArchiveProblem lines = loadUpperLines(choice.memory);
        if (!lines.ok()) {
            return {lines, {}};
        }
        snapshot.setMemory(choice.key, std::move(choice.memory));
    }
    return {{}, std::move(snapshot)};
}

ArchiveProblem ArchiveReader::loadUpperLines(MemoryState& memory) {
    // For example, unbrokenTop 0 means no records 1..N are all held.
    if (memory.unbrokenTop < 1) {
        return {};  // such a memory is read in full: nothing to compare
    }
    QSqlQuery lines = db_.query();
    lines.setForwardOnly(true);
    ArchiveProblem problem =
        db_.run(lines,
                QStringLiteral("SELECT record_no, line FROM record WHERE memory_id = ? AND "
                               "record_no >= ? ORDER BY record_no"),
                {memory.memoryId, memory.unbrokenTop});
    // When the run failed, nothing is fetched. The run's problem is returned, not lastError.
    while (problem.ok() && lines.next()) {
        memory.upperLines.emplace(lines.value(0).toLongLong(), lines.value(1).toByteArray());
    }
    return problem.ok() ? db_.problemFor(lines.lastError()) : problem;
}

ArchiveResult<qint64> ArchiveReader::countRecords(qint64 memoryId, qint64 belowNumber) {
    QSqlQuery counted = db_.query();
    const ArchiveProblem problem =
        db_.run(counted,
                QStringLiteral("SELECT count(*) FROM record WHERE memory_id = ? AND record_no < ?"),
                {memoryId, belowNumber});
    // On failure, or when no row comes back, the count is 0, and the caller must check the problem
    // beside it.
    const qint64 count = problem.ok() && counted.next() ? counted.value(0).toLongLong() : 0;
    return {problem, count};
}

ArchiveResult<RecordSet> ArchiveReader::loadRecords(qint64 memoryId, qint64 belowNumber) {
    if (!db_.isOpen()) {
        return {notOpen(), {}};
    }
    // Sized by the rows that are there, counted first, never by the memory's
    // stored count: a damaged or crafted figure must not decide how much
    // memory is taken.
    const ArchiveResult<qint64> counted = countRecords(memoryId, belowNumber);
    if (!counted.ok()) {
        return {counted.problem, {}};
    }
    RecordSet records;
    // A negative count is clamped to 0 before the size_t cast.
    records.reserveTypical(size_t(std::max<qint64>(counted.value, 0)));
    QSqlQuery rows = db_.query();
    rows.setForwardOnly(true);
    ArchiveProblem problem =
        db_.run(rows,
                QStringLiteral("SELECT %1 FROM record WHERE memory_id = ? AND record_no < ? ORDER "
                               "BY record_no DESC")
                    .arg(archivedRowColumns(db_)),
                {memoryId, belowNumber});
    while (problem.ok() && rows.next()) {
        appendArchivedRow(rows, records);
    }
    if (problem.ok()) {
        problem = db_.problemFor(rows.lastError());
    }
    if (!problem.ok()) {
        return {problem, {}};
    }
    return {{}, std::move(records)};
}

ArchiveProblem ArchiveReader::loadRecordPages(qint64 memoryId, qint64 belowNumber, qint64 pageSize,
                                              const RecordPages& pages) {
    if (!db_.isOpen()) {
        return notOpen();
    }
    const ArchiveResult<qint64> counted = countRecords(memoryId, belowNumber);
    // When counted returns false, the load stops with counted.problem. That problem is empty when
    // the count itself succeeded, so the caller's early stop is not reported as an error.
    if (!counted.ok() || !pages.counted(counted.value)) {
        return counted.problem;
    }
    ArchiveProblem problem;
    const QString select = QStringLiteral(
                               "SELECT %1 FROM record WHERE memory_id = ? AND record_no >= ? AND "
                               "record_no < ? ORDER BY record_no DESC")
                               .arg(archivedRowColumns(db_));
    // Example: with belowNumber 2500 and pageSize 1000, the ranges are [1,1001), [1001,2001) and
    // [2001,2500). Each range is fetched newest first.
    for (qint64 lowest = 1; lowest < belowNumber;) {
        // The test compares a difference, not lowest + pageSize. That sum is formed only when it
        // stays below belowNumber, so it cannot overflow.
        const qint64 below = belowNumber - lowest > pageSize ? lowest + pageSize : belowNumber;
        QSqlQuery rows = db_.query();
        rows.setForwardOnly(true);
        problem = db_.run(rows, select, {memoryId, lowest, below});
        RecordSet page;
        page.reserveTypical(size_t(below - lowest));
        while (problem.ok() && rows.next()) {
            appendArchivedRow(rows, page);
        }
        if (problem.ok()) {
            problem = db_.problemFor(rows.lastError());
        }
        // When take returns false, problem is still empty, so an early stop returns success.
        if (!problem.ok() || !pages.take(std::move(page), lowest, below)) {
            return problem;
        }
        lowest = below;
    }
    return {};
}

ArchiveResult<MemoryContent> ArchiveReader::loadMemory(qint64 memoryId) {
    if (!db_.isOpen()) {
        return {notOpen(), {}};
    }
    QSqlQuery identity = db_.query();
    ArchiveProblem problem =
        db_.run(identity,
                QStringLiteral("SELECT a.type, a.serial_number, a.production_date, "
                               "a.column_line FROM memory m JOIN alibi_read a ON a.id = "
                               "m.last_read_id WHERE m.id = ?"),
                {memoryId});
    // An id with no memory, or whose last read is missing, gives no row and is reported as Failed.
    if (problem.ok() && !identity.next()) {
        problem = ArchiveProblem::make(
            Kind::Failed, QStringLiteral("the archive holds no memory %1").arg(memoryId));
    }
    if (!problem.ok()) {
        return {problem, {}};
    }
    MemoryContent content;
    content.memoryId = memoryId;
    content.identity.type = identity.value(0).toString();
    content.identity.serialNumber = identity.value(1).toInt();
    content.identity.productionDate = identity.value(2).toString();
    content.identity.columnLine = identity.value(3).toString();
    // The identity query is finished before the record queries below run.
    identity.finish();
    // The default belowNumber is the qint64 maximum, so every record of the memory is loaded.
    ArchiveResult<RecordSet> records = loadRecords(memoryId);
    if (!records.ok()) {
        return {records.problem, {}};
    }
    content.records = std::move(records.value);
    ArchiveResult<QStringList> unfiled = loadUnfiledNumbers(memoryId, content.records);
    if (!unfiled.ok()) {
        return {unfiled.problem, {}};
    }
    content.unfiledNumbers = std::move(unfiled.value);
    return {{}, std::move(content)};
}

ArchiveResult<QStringList> ArchiveReader::loadUnfiledNumbers(qint64 memoryId,
                                                             const RecordSet& records) {
    QSqlQuery lines = db_.query();
    lines.setForwardOnly(true);
    ArchiveProblem problem =
        db_.run(lines,
                QStringLiteral("SELECT l.line FROM read_line l JOIN alibi_read a ON a.id = "
                               "l.read_id WHERE a.memory_id = ? ORDER BY l.read_id, l.position"),
                {memoryId});
    std::set<QString> seen;
    QStringList numbers;
    while (problem.ok() && lines.next()) {
        // The first field as sent may not be a number. Such a line is listed, once, since it
        // cannot match any record.
        const QString number = recordNumberOfLine(QByteArrayView(lines.value(0).toByteArray()));
        bool numeric = false;
        const qint64 value = number.toLongLong(&numeric);
        // A line set aside beside a record of the same number was a second
        // copy of it, or a later read brought that record after all.
        if ((!numeric || !holdsRecord(records, value)) && seen.insert(number).second) {
            numbers.append(number);
        }
    }
    if (problem.ok()) {
        problem = db_.problemFor(lines.lastError());
    }
    if (!problem.ok()) {
        return {problem, {}};
    }
    return {{}, std::move(numbers)};
}

ArchiveResult<std::vector<ArchivedScale>> ArchiveReader::listScales() {
    if (!db_.isOpen()) {
        return {notOpen(), {}};
    }
    QSqlQuery rows = db_.query();
    rows.setForwardOnly(true);
    // The sort gives scales by type and serial number, then id, so two scales that share a type
    // and serial number never interleave. Within a scale, memories come most recently written
    // first.
    if (!rows.exec(QStringLiteral(
            "SELECT s.id, s.type, s.serial_number, a.production_date, m.id, m.created_at, "
            "a.finished_at, m.record_count, m.newest_record, m.unbroken_top FROM scale s JOIN "
            "memory m ON m.scale_id = s.id JOIN alibi_read a ON a.id = m.last_read_id ORDER BY "
            "s.type, s.serial_number, s.id, m.last_read_id DESC"))) {
        return {db_.problemFor(rows.lastError()), {}};
    }
    std::vector<ArchivedScale> scales;
    while (rows.next()) {
        const qint64 scaleId = rows.value(0).toLongLong();
        // A new ArchivedScale starts only when the scale id changes. This relies on the ORDER BY
        // keeping each scale's rows together.
        if (scales.empty() || scales.back().scaleId != scaleId) {
            ArchivedScale scale;
            scale.scaleId = scaleId;
            scale.type = rows.value(1).toString();
            scale.serialNumber = rows.value(2).toInt();
            scale.productionDate = rows.value(3).toString();
            scales.push_back(std::move(scale));
        }
        ArchivedMemory memory;
        memory.memoryId = rows.value(4).toLongLong();
        memory.createdAt = fromArchiveTime(rows.value(5).toString());
        memory.lastReadAt = fromArchiveTime(rows.value(6).toString());
        memory.recordCount = rows.value(7).toLongLong();
        memory.newestNumber = rows.value(8).toLongLong();
        memory.unbrokenTop = rows.value(9).toLongLong();
        scales.back().memories.push_back(memory);
    }
    // As in loadSnapshot, this catches a failure during fetching that exec alone would not show.
    const ArchiveProblem problem = db_.problemFor(rows.lastError());
    if (!problem.ok()) {
        return {problem, {}};
    }
    return {{}, std::move(scales)};
}
