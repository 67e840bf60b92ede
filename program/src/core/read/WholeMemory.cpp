/*
 * Checks an archive's older records against a stop record and sets them beside the lines a read
 * fetched, both newest first. takeOlder keeps a part only once checkOlderCount and checkOlderRange
 * accept its size and numbering. joined puts that part after the fetched lines, while
 * unparsedRecordNumbers and appendRowsTo put it before them, oldest first.
 */
#include "WholeMemory.h"

#include "ReadOutcome.h"
#include "RecordConversion.h"
#include "RecordRows.h"

namespace {

// Walks from the last position down to 0, so a newest-first set yields its numbers oldest first;
// the unsigned test-then-decrement stops after position 0 without wrapping.
void collectUnparsed(const RecordSet& records, QStringList& numbers) {
    for (size_t position = records.size(); position-- > 0;) {
        if (!records.isParsed(position)) {
            numbers.append(recordNumberOfLine(records.line(position)));
        }
    }
}

}  // namespace

ArchiveProblem WholeMemory::checkOlderCount(qint64 count, qint64 stopAfter) {
    // Records 1 to stopAfter - 1 lie below the stop record: stopAfter 5 wants 4 records, and a
    // stop of 0 or 1 wants none.
    const qint64 expected = std::max<qint64>(stopAfter - 1, 0);
    if (count != expected) {
        return ArchiveProblem::make(ArchiveProblem::Kind::Damaged,
                                    QStringLiteral("the archive gave %1 records below record %2")
                                        .arg(count)
                                        .arg(stopAfter));
    }
    return {};
}

ArchiveProblem WholeMemory::checkOlderRange(const RecordSet& records, qint64 lowest, qint64 below,
                                            qint64 stopAfter) {
    if (qint64(records.size()) != below - lowest) {
        return ArchiveProblem::make(ArchiveProblem::Kind::Damaged,
                                    QStringLiteral("the archive gave %1 records numbered %2 to %3")
                                        .arg(records.size())
                                        .arg(lowest)
                                        .arg(below - 1));
    }
    for (size_t position = 0; position < records.size(); ++position) {
        // Newest first: with lowest 1 and below 5, positions 0 to 3 must hold records 4, 3, 2, 1;
        // an unparsed line fails just as a wrong number does.
        const qint64 due = below - 1 - qint64(position);
        if (!records.isParsed(position) || records.recordId(position) != due) {
            return ArchiveProblem::make(
                ArchiveProblem::Kind::Damaged,
                QStringLiteral("the archive's record %1 below record %2 is not record %3")
                    .arg(stopAfter - due)
                    .arg(stopAfter)
                    .arg(due));
        }
    }
    return {};
}

ArchiveProblem WholeMemory::takeOlder(ArchiveResult<RecordSet> archived, qint64 stopAfter) {
    if (!archived.ok()) {
        return archived.problem;
    }
    const RecordSet& records = archived.value;
    ArchiveProblem problem = checkOlderCount(qint64(records.size()), stopAfter);
    if (problem.ok()) {
        // The floor of 1 keeps below - lowest from going negative when stopAfter is 0.
        problem = checkOlderRange(records, 1, std::max<qint64>(stopAfter, 1), stopAfter);
    }
    if (!problem.ok()) {
        return problem;
    }
    // Moved only after both checks pass, so a rejected part leaves `older` as it was.
    older = std::move(archived.value);
    return {};
}

ArchiveProblem WholeMemory::takeOlder(OlderRows archived) {
    if (!archived.problem.ok()) {
        return archived.problem;
    }
    olderRows = std::move(archived);
    return {};
}

RecordSet WholeMemory::joined() const {
    // Fetched first, then older, keeping the whole newest first.
    RecordSet whole = fetched;
    whole.append(older);
    return whole;
}

QStringList WholeMemory::unparsedRecordNumbers() const {
    QStringList numbers;
    collectUnparsed(older, numbers);
    collectUnparsed(fetched, numbers);
    return numbers;
}

QStringList WholeMemory::appendRowsTo(RecordBatch& batch, const RecordConverter& converter,
                                      const std::function<void(int percent)>& progress) const {
    const size_t total = older.size() + fetched.size();
    // One share for both parts, in the order of the rows.
    auto partProgress = [&](size_t before, size_t part) -> std::function<void(int)> {
        if (!progress || total == 0) {
            return {};
        }
        return [&progress, before, part, total](int percent) {
            // Maps a part's own percent onto the whole: older 300 and fetched 100 make a total of
            // 400, and fetched at 50% reports (300 + 50) * 100 / 400 = 87.
            progress(int((before + part * size_t(percent) / 100) * 100 / total));
        };
    };
    batch.rows.reserve(batch.rows.size() + total);
    QStringList unreadable = older.appendRowsTo(batch, converter, partProgress(0, older.size()));
    unreadable +=
        fetched.appendRowsTo(batch, converter, partProgress(older.size(), fetched.size()));
    return unreadable;
}
