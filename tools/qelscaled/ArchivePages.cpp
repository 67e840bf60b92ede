/*
 * Answers the archive's API requests by running the work on ArchiveThread. Each call copies its
 * query and the config into a task, which opens the archive if it is not open, reads from it, and
 * turns the result into an HttpAnswer that `done` receives. Any archive problem becomes a 503
 * "offline" answer, and a missing scale or memory becomes a 404. Because the open is tried again
 * on each call while it fails, an archive that was lost is reopened by the next request.
 */
#include "ArchivePages.h"

#include "ApiJson.h"
#include "ArchiveReader.h"
#include "RecordCsv.h"

namespace {

HttpAnswer unavailable(const ArchiveProblem& problem) {
    return HttpAnswer::error(
        503, QStringLiteral("offline"),
        QStringLiteral("the record archive is not available: %1").arg(problem.detail));
}

ArchiveProblem ensureOpen(RecordArchive& archive, const ArchiveConfig& config) {
    // When the archive is already open, a default ArchiveProblem is passed back; otherwise the
    // result of the open attempt is.
    return archive.isOpen() ? ArchiveProblem{} : archive.open(config);
}

HttpAnswer pageAnswer(const RecordPage& page, std::optional<Language> csvLanguage) {
    // scaleFound chooses the wording: the scale has no records at all, or it has records but not
    // in that memory.
    if (!page.memoryFound) {
        return HttpAnswer::error(
            404, QStringLiteral("not-found"),
            page.scaleFound ? QStringLiteral("the archive holds no such memory of the scale")
                            : QStringLiteral("the archive holds no record of the scale"));
    }
    if (!csvLanguage) {
        return {200, ApiJson::records(page.records, page.more), "application/json", {}};
    }
    QString error;
    const std::optional<QByteArray> csv =
        RecordCsv::write(page.records, page.columnLine, *csvLanguage, &error);
    // A CSV that could not be written is also reported as 503 "offline", with RecordCsv's error
    // text.
    if (!csv) {
        return HttpAnswer::error(503, QStringLiteral("offline"), error);
    }
    HttpAnswer answer{200, *csv, "text/csv; charset=utf-8", {}};
    // CSV has no field for "more", so a header carries it.
    if (page.more) {
        answer.headers.append(std::pair<QByteArray, QByteArray>("X-More-Records", "true"));
    }
    return answer;
}

}  // namespace

void ArchivePages::records(const RecordPageQuery& query, std::optional<Language> csvLanguage,
                           QObject* context, Done done) {
    // Copied into the lambda by value, so the task on the archive thread works on its own config
    // and does not reach into this object.
    const ArchiveConfig config = config_;
    archive_.run<HttpAnswer>(
        [query, csvLanguage, config](RecordArchive& archive) {
            const ArchiveProblem opened = ensureOpen(archive, config);
            if (!opened.ok()) {
                return unavailable(opened);
            }
            const ArchiveResult<RecordPage> page = archive.loadPage(query);
            return page.ok() ? pageAnswer(page.value, csvLanguage) : unavailable(page.problem);
        },
        context, std::move(done));
}

void ArchivePages::memories(const ScaleKey& scale, QObject* context, Done done) {
    const ArchiveConfig config = config_;
    archive_.run<HttpAnswer>(
        [scale, config](RecordArchive& archive) {
            const ArchiveProblem opened = ensureOpen(archive, config);
            if (!opened.ok()) {
                return unavailable(opened);
            }
            const ArchiveResult<std::vector<ArchivedScale>> scales = archive.listScales();
            if (!scales.ok()) {
                return unavailable(scales.problem);
            }
            QList<ArchivedMemory> memories;
            // Type is compared after trimming. With no match the list stays empty, and the answer
            // is still 200 with no memories. If several scales match, the last one wins.
            for (const ArchivedScale& archived : scales.value) {
                if (archived.serialNumber == scale.serialNumber &&
                    archived.type.trimmed() == scale.type.trimmed()) {
                    memories =
                        QList<ArchivedMemory>(archived.memories.begin(), archived.memories.end());
                }
            }
            return HttpAnswer{200, ApiJson::memories(memories), "application/json", {}};
        },
        context, std::move(done));
}
