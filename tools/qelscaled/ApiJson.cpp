/*
 * Builds the API's JSON bodies by filling text templates with QString::arg instead of building a
 * JSON document. Strings go through RecordFormat::jsonString, and a missing optional value or an
 * invalid time becomes null. Most bodies end in a newline, but stateMessage adds none. A record
 * page is made from RecordFormat's JSON line for each record, joined into one array.
 */
#include "ApiJson.h"

#include "ArchiveReader.h"
#include "RecordFormat.h"
#include "RecordSet.h"

namespace ApiJson {
namespace {

QString text(const QString& value) {
    return RecordFormat::jsonString(value);
}

QString utc(const QDateTime& time) {
    // Valid times are written in UTC with milliseconds; an invalid time gives null.
    return time.isValid() ? text(time.toUTC().toString(Qt::ISODateWithMs)) : QStringLiteral("null");
}

QString identity(const std::optional<ScaleIdentity>& identity) {
    if (!identity) {
        return QStringLiteral("null");
    }
    // serialNumber goes in as a bare number, and the type and production date go in as JSON
    // strings.
    return QStringLiteral("{\"type\":%1,\"serialNumber\":%2,\"productionDate\":%3}")
        .arg(text(identity->type))
        .arg(identity->serialNumber)
        .arg(text(identity->productionDate));
}

QString collectionText(const std::optional<CollectionStatus>& status) {
    if (!status) {
        return QStringLiteral("null");
    }
    // Any state other than Running or Done is written as failed.
    const char* state = status->state == CollectionStatus::State::Running ? "running"
                        : status->state == CollectionStatus::State::Done  ? "done"
                                                                          : "failed";
    return QStringLiteral(
               "{\"state\":\"%1\",\"kind\":\"%2\",\"announced\":%3,\"fetched\":%4,\"new\":%5,"
               "\"archived\":%6,\"progress\":%7,\"error\":%8,\"startedAt\":%9,\"finishedAt\":%10}")
        .arg(QLatin1String(state), status->kind == CollectionStatus::Kind::Full
                                       ? QStringLiteral("full")
                                       : QStringLiteral("incremental"))
        .arg(status->announced)
        .arg(status->fetched)
        .arg(status->fresh)
        .arg(status->archived)
        .arg(status->progress)
        .arg(status->error.isEmpty() ? QStringLiteral("null") : text(status->error),
             utc(status->startedAt), utc(status->finishedAt));
}

QString scaleText(const ScaleStatus& status) {
    return QStringLiteral(
               "{\"name\":%1,\"connection\":%2,\"state\":\"%3\",\"offlineReason\":%4,"
               "\"identity\":%5,\"collection\":%6}")
        .arg(text(status.name), text(status.connection), stateName(status.state),
             status.state == ScaleState::Offline ? text(status.offlineReason)
                                                 : QStringLiteral("null"),
             identity(status.identity), collectionText(status.collection));
}

}  // namespace

QByteArray error(const QString& code, const QString& message) {
    return QStringLiteral("{\"error\":%1,\"message\":%2}\n")
        .arg(text(code), text(message))
        .toUtf8();
}

QByteArray busy(const QString& message, const std::optional<CollectionStatus>& collection) {
    return QStringLiteral("{\"error\":\"busy\",\"message\":%1,\"collection\":%2}\n")
        .arg(text(message), collectionText(collection))
        .toUtf8();
}

QByteArray health(const QString& version) {
    return QStringLiteral("{\"status\":\"ok\",\"version\":%1}\n").arg(text(version)).toUtf8();
}

QString stateName(ScaleState state) {
    switch (state) {
        case ScaleState::Ready:
            return QStringLiteral("ready");
        case ScaleState::Busy:
            return QStringLiteral("busy");
        case ScaleState::Offline:
            return QStringLiteral("offline");
    }
    // Reached only with a value outside the enum, for which it gives an empty name.
    return QString();
}

QByteArray scale(const ScaleStatus& status) {
    return (scaleText(status) + u'\n').toUtf8();
}

QByteArray scales(const QList<ScaleStatus>& statuses) {
    QString out = QStringLiteral("{\"scales\":[");
    for (qsizetype i = 0; i < statuses.size(); ++i) {
        // A comma goes before every scale except the first.
        out += (i > 0 ? QStringLiteral(",") : QString()) + scaleText(statuses[i]);
    }
    return (out + QStringLiteral("]}\n")).toUtf8();
}

QByteArray collection(const std::optional<CollectionStatus>& status) {
    return (collectionText(status) + u'\n').toUtf8();
}

QByteArray reading(const ScaleReading& reading) {
    const QString at = reading.at.toUTC().toString(Qt::ISODateWithMs);
    return (reading.sx3 ? RecordFormat::sx3ReadingJson(reading.weight, at)
                        : RecordFormat::siReadingJson(reading.weight, at))
        .toUtf8();
}

QByteArray stateMessage(ScaleState state) {
    return QStringLiteral("{\"state\":\"%1\"}").arg(stateName(state)).toUtf8();
}

QByteArray records(const RecordSet& records, bool more) {
    QByteArray out("{\"records\":[");
    // Reserves about 200 bytes per record plus the frame, so a page of 10,000 records reserves
    // 2,000,032 bytes up front.
    out.reserve(qsizetype(records.size()) * 200 + 32);
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        RecordFormat::appendJsonLine(out, records.record(i));
        out.chop(1);  // the line end of the JSON lines format
    }
    // The trailing "more" flag tells the client whether the archive holds further records beyond
    // this page.
    out += more ? "],\"more\":true}\n" : "],\"more\":false}\n";
    return out;
}

QByteArray memories(const QList<ArchivedMemory>& memories) {
    QString out = QStringLiteral("{\"memories\":[");
    for (qsizetype i = 0; i < memories.size(); ++i) {
        const ArchivedMemory& memory = memories[i];
        // A comma goes before every memory except the first; createdAt and lastReadAt are null
        // when invalid.
        out += QStringLiteral(
                   "%1{\"memory\":%2,\"createdAt\":%3,\"lastReadAt\":%4,\"records\":%5,"
                   "\"newest\":%6,\"unbrokenTop\":%7}")
                   .arg(i > 0 ? QStringLiteral(",") : QString())
                   .arg(memory.memoryId)
                   .arg(utc(memory.createdAt), utc(memory.lastReadAt))
                   .arg(memory.recordCount)
                   .arg(memory.newestNumber)
                   .arg(memory.unbrokenTop);
    }
    return (out + QStringLiteral("]}\n")).toUtf8();
}

}  // namespace ApiJson
