// read: the whole alibi memory, as JSON lines or CSV, through the read
// pipeline that the window and the scale service use too.
#include <QEventLoop>
#include <cstdio>

#include "CommandLine.h"
#include "Commands.h"
#include "ExitCode.h"
#include "Failure.h"
#include "LibraryText.h"
#include "ProgressMeter.h"
#include "ReadArchive.h"
#include "ReadPipeline.h"
#include "RecordFormat.h"
#include "ResultOutput.h"
#include "ScaleSession.h"

namespace {

// The library gives up on a silent scale after a few silences of 200 ms,
// sometimes without a status; a read that hears nothing for two seconds more
// than the reply timeout is over. (A record line at 1200 baud takes half a
// second.)
constexpr auto kReadIdleBase = std::chrono::seconds(2);

// The output of a read: the identity, then every record in the order the
// scale sends them, made record by record so that a big memory is held once
// as text and not again as rows.
struct Output {
    QByteArray text;
    // The first line the library could not parse; the read then fails rather
    // than leave it out of the output silently.
    QString badLine;
};

// `withText` false: only the check for lines the library could not parse,
// for a read whose records go to the archive alone.
Output formatRecords(const ReadResult& result, bool csv, bool withText) {
    IdentityLine identity;
    identity.type = result.identity.type;
    identity.serialNumber = result.identity.serialNumber;
    identity.productionDate = result.identity.productionDate;
    identity.count = result.outcome.announced;
    Output output;
    if (withText) {
        output.text = csv ? RecordFormat::csvHeader() : RecordFormat::jsonIdentityLine(identity);
    }
    const RecordSet& records = *result.records;
    for (size_t position = 0; position < records.size(); ++position) {
        if (!records.isParsed(position)) {
            if (output.badLine.isEmpty()) {
                output.badLine = QStringLiteral("record line %1 from the scale is malformed: %2")
                                     .arg(position + 1)
                                     .arg(fromLibraryText(records.line(position)).trimmed());
            }
            continue;
        }
        if (!withText) {
            continue;
        }
        const AlibiRecord record = records.record(position);
        csv ? RecordFormat::appendCsvLine(output.text, RecordFormat::rowOf(record))
            : RecordFormat::appendJsonLine(output.text, record);
    }
    return output;
}

// Why a read that brought no whole memory failed, and its exit code.
int failedRead(const ReadResult& result) {
    switch (result.cause) {
        case ReadResult::Cause::Connect: {
            const QString reason =
                result.connectFailure ? result.connectFailure->libraryLine() : QString();
            return fail(
                ExitCode::kNoConnection,
                reason.isEmpty()
                    ? QStringLiteral("could not connect: the connection could not be opened")
                    : QStringLiteral("could not connect: %1").arg(reason));
        }
        case ReadResult::Cause::NoColumnLine:
            return fail(ExitCode::kFailed,
                        QStringLiteral("the scale sent its identity without a column line"));
        case ReadResult::Cause::NoAnswer:
        case ReadResult::Cause::BadColumnLine:
        case ReadResult::Cause::None:
            break;
    }
    return fail(ExitCode::kFailed, QStringLiteral("the scale did not answer the alibi listing"));
}

// `lineHint` names the line's settings: a scale that never answers is most
// often at another speed or parity.
int silentRead(const ReadResult& result, const QString& lineHint) {
    if (result.identity.columnLine.isEmpty()) {
        return fail(ExitCode::kFailed,
                    QStringLiteral("the scale did not answer the alibi listing: %1").arg(lineHint));
    }
    return fail(ExitCode::kFailed,
                QStringLiteral("the scale stopped answering after %1 of %2 records")
                    .arg(result.fetched)
                    .arg(result.outcome.announced));
}

ReadResult readThroughPipeline(const CommandContext& context,
                               const std::optional<ArchiveConfig>& archive) {
    ReadPipeline pipeline(context.session.scale(), archive);
    pipeline.setSilenceLimit(kReadIdleBase + std::chrono::milliseconds(context.timeoutMs));
    ReadRequest request;
    request.connection = context.session.connection();
    request.mode =
        context.invocation.isSet(QStringLiteral("full")) ? ReadMode::Full : ReadMode::Automatic;
    ProgressMeter meter(QStringLiteral("records"));
    QObject::connect(&pipeline, &ReadPipeline::progressChanged, [&meter](const ReadProgress& p) {
        if (p.phase == ReadProgress::Phase::Transfer) {
            meter.setTotal(p.toFetch);
            meter.show(p.received);
        }
    });
    QEventLoop loop;
    ReadResult result;
    QObject::connect(&pipeline, &ReadPipeline::finished, &loop, [&](const ReadResult& finished) {
        result = finished;
        loop.quit();
    });
    pipeline.start(request);
    loop.exec();
    // The last state is drawn even after a read too quick for a tick.
    meter.show(result.fetched);
    meter.finish();
    return result;
}

// With an archive the records go to the archive and standard output gets the
// summary, unless --out takes the records.
int writeOutput(const CommandContext& context, const QByteArray& records, const QString& summary) {
    const bool toArchive = !summary.isEmpty();
    if (!toArchive || context.invocation.isSet(QStringLiteral("out"))) {
        const int written = writeResult(context.invocation, records);
        if (written != ExitCode::kSuccess || !toArchive) {
            return written;
        }
    }
    std::fputs(summary.toUtf8().constData(), stdout);
    return std::fflush(stdout) == 0 ? ExitCode::kSuccess : ExitCode::kFailed;
}

}  // namespace

int runRead(const CommandContext& context) {
    QString error;
    // Minutes of reading must not end in a path that cannot take the result.
    if (!ResultOutput(context.invocation.value(QStringLiteral("out"))).canWrite(&error)) {
        return fail(ExitCode::kFailed, error);
    }
    const std::optional<ArchiveConfig> archive = archiveForRead(context.invocation, &error);
    if (!archive && !error.isEmpty()) {
        return fail(ExitCode::kUsage, error);
    }
    const ReadResult result = readThroughPipeline(context, archive);
    if (result.end == ReadResult::End::Failed) {
        return failedRead(result);
    }
    if (result.end != ReadResult::End::Complete) {
        return silentRead(result, context.session.lineHint());
    }
    // The records that came are filed whatever follows.
    if (archive && !result.archived.ok()) {
        return fail(ExitCode::kFailed, archiveFailure(result));
    }
    const bool recordsWritten = !archive || context.invocation.isSet(QStringLiteral("out"));
    const Output output = formatRecords(
        result, context.invocation.value(QStringLiteral("format")) == u"csv", recordsWritten);
    if (!output.badLine.isEmpty()) {
        return fail(ExitCode::kFailed, output.badLine);
    }
    const ReadOutcome& outcome = result.outcome;
    if (outcome.received < outcome.announced) {
        return fail(ExitCode::kFailed, QStringLiteral("the scale announced %1 records and sent %2")
                                           .arg(outcome.announced)
                                           .arg(outcome.received));
    }
    if (outcome.received > outcome.announced) {
        printFailure(QStringLiteral("warning: the scale announced %1 records and sent %2")
                         .arg(outcome.announced)
                         .arg(outcome.received));
    }
    return writeOutput(context, output.text,
                       archive ? archiveSummary(result, *archive) : QString());
}
