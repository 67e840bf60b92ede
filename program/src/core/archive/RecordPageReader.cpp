/*
 * Loads one page of a scale's archived records. findMemory picks the memory by serial number and
 * trimmed type. load then calls readChunk over and over: SQL applies the record-number, product
 * and user filters, while load itself drops records outside the since/until window. The cursor
 * `after` moves to the last record number of each chunk, so chunks never overlap. Without a date
 * filter, one query of limit + 1 rows settles both the page and its `more` flag; with one, chunks
 * of kSiftChunk rows are read until the page overflows or the rows run out.
 */
#include "RecordPageReader.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "ArchiveDatabase.h"
#include "ArchivedRow.h"
#include "DisplayFormats.h"
#include "RecordConversion.h"

namespace {

// Rows read at a time while date filters sift them.
constexpr int kSiftChunk = 2000;

// Null when either the date or the time of day cannot be parsed.
std::optional<QDateTime> recordTime(const AlibiRecord& record) {
    const QDate date = parseRecordDate(QByteArrayView(record.date));
    const std::optional<QTime> time = parseTimeOfDay(QString::fromLatin1(record.time));
    if (!date.isValid() || !time) {
        return std::nullopt;
    }
    return QDateTime(date, *time);
}

bool inTimeRange(const RecordPageQuery& query, const AlibiRecord& record) {
    // Without bounds no record is parsed at all; with any bound, a record whose time cannot be
    // read is left out, and both bounds are inclusive.
    if (!query.since && !query.until) {
        return true;
    }
    const std::optional<QDateTime> at = recordTime(record);
    return at && (!query.since || *at >= *query.since) && (!query.until || *at <= *query.until);
}

}  // namespace

ArchiveResult<RecordPage> RecordPageReader::load(const RecordPageQuery& query) {
    RecordPage page;
    if (!db_.isOpen()) {
        return {ArchiveProblem::make(ArchiveProblem::Kind::NotOpen,
                                     QStringLiteral("the archive is not open")),
                {}};
    }
    // Returns without error when no memory matched; scaleFound then tells whether any row of the
    // scale's type was seen.
    ArchiveProblem problem = findMemory(query, page);
    if (!problem.ok() || !page.memoryFound) {
        return {problem, std::move(page)};
    }
    RecordSet chunk;
    // fromId is inclusive while the cursor is exclusive: afterId 0 and fromId 50 give after = 49,
    // so record 50 is the first one read.
    qint64 after = std::max(query.afterId, query.fromId.value_or(0) - 1);
    const bool sifting = query.since || query.until;
    for (;;) {
        // One row past the limit shows whether more follow: limit 1000 and an empty page ask for
        // 1001 rows.
        const int wanted = sifting ? kSiftChunk : query.limit + 1 - int(page.records.size());
        int read = 0;
        chunk = RecordSet();
        problem = readChunk(query, page.memoryId, after, wanted, chunk, &read, &after);
        if (!problem.ok()) {
            // A failed chunk discards the records gathered so far.
            return {problem, {}};
        }
        for (size_t i = 0; i < chunk.size(); ++i) {
            const AlibiRecord record = chunk.record(i);
            if (!inTimeRange(query, record)) {
                continue;
            }
            // Checked before appending, so a matching record beyond the limit only sets more and
            // is not kept.
            if (int(page.records.size()) == query.limit) {
                page.more = true;
                return {{}, std::move(page)};
            }
            page.records.append(chunk.line(i), &record);
        }
        // A short chunk means the query has no rows beyond `after`, so the page is complete.
        if (read < wanted) {
            return {{}, std::move(page)};
        }
    }
}

// Rows come newest last read first, so with memoryId 0 the first memory of the matching type wins;
// scaleFound is set at the first type match even when the requested memory never appears.
ArchiveProblem RecordPageReader::findMemory(const RecordPageQuery& query, RecordPage& page) {
    QSqlQuery memories = db_.query();
    memories.setForwardOnly(true);
    ArchiveProblem problem =
        db_.run(memories,
                QStringLiteral("SELECT s.type, m.id, a.column_line FROM scale s JOIN memory m ON "
                               "m.scale_id = s.id JOIN alibi_read a ON a.id = m.last_read_id WHERE "
                               "s.serial_number = ? ORDER BY m.last_read_id DESC"),
                {query.scale.serialNumber});
    const QString type = query.scale.type.trimmed();
    while (problem.ok() && memories.next()) {
        if (memories.value(0).toString().trimmed() != type) {
            continue;
        }
        page.scaleFound = true;
        const qint64 memoryId = memories.value(1).toLongLong();
        if (query.memoryId == 0 || query.memoryId == memoryId) {
            page.memoryFound = true;
            page.memoryId = memoryId;
            page.columnLine = memories.value(2).toString();
            break;
        }
    }
    // After a successful run, the iteration's own error, if any, decides the result.
    return problem.ok() ? db_.problemFor(memories.lastError()) : problem;
}

ArchiveProblem RecordPageReader::readChunk(const RecordPageQuery& query, qint64 memoryId,
                                           qint64 after, int count, RecordSet& into, int* read,
                                           qint64* lastNumber) {
    // Filters are added only for the optional fields that are set, each value appended to values
    // in the same order as its placeholder.
    QString sql = QStringLiteral("SELECT %1 FROM record WHERE memory_id = ? AND record_no > ?")
                      .arg(archivedRowColumns(db_, ArchivedLine::Left));
    QVariantList values{memoryId, after};
    if (query.toId) {
        sql += QStringLiteral(" AND record_no <= ?");
        values << *query.toId;
    }
    if (query.product) {
        sql += QStringLiteral(" AND product_id = ?");
        values << *query.product;
    }
    if (query.user) {
        sql += QStringLiteral(" AND user_id = ?");
        values << *query.user;
    }
    sql += QStringLiteral(" ORDER BY record_no LIMIT ?");
    values << count;
    QSqlQuery rows = db_.query();
    rows.setForwardOnly(true);
    ArchiveProblem problem = db_.run(rows, sql, values);
    *read = 0;
    // lastNumber keeps its value when no row comes back, so load's cursor then stays where it was.
    while (problem.ok() && rows.next()) {
        *lastNumber = appendArchivedRow(rows, into);
        ++*read;
    }
    return problem.ok() ? db_.problemFor(rows.lastError()) : problem;
}
