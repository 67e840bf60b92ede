#include "Collection.h"

#include <QTimer>

#include "ArchiveProblem.h"
#include "ReadPipeline.h"

namespace {

// How often a finished collection looks whether the pipeline's line thread
// has let go of the library object.
constexpr int kLineCheckMs = 10;

QString endText(const ReadResult& result) {
    switch (result.end) {
        case ReadResult::End::Complete:
            return QString();
        case ReadResult::End::Stopped:
            return QStringLiteral("the collection was stopped after %1 of %2 records")
                .arg(result.fetched)
                .arg(result.outcome.announced);
        case ReadResult::End::Silent:
            return QStringLiteral("the scale stopped answering after %1 of %2 records")
                .arg(result.fetched)
                .arg(result.outcome.announced);
        case ReadResult::End::Failed:
            return result.failure.isEmpty() ? QStringLiteral("the read failed") : result.failure;
    }
    return QString();
}

}  // namespace

Collection::Collection(CVESKScaleInterface* scale, const ArchiveConfig& archive, QObject* parent)
    : QObject(parent), pipeline_(std::make_unique<ReadPipeline>(scale, archive)) {
    connect(pipeline_.get(), &ReadPipeline::progressChanged, this, &Collection::onProgress);
    connect(pipeline_.get(), &ReadPipeline::finished, this, &Collection::onFinished);
}

Collection::~Collection() = default;

void Collection::start(const ScaleConnection& connection, bool full) {
    CollectionStatus status;
    status.kind = full ? CollectionStatus::Kind::Full : CollectionStatus::Kind::Incremental;
    status.startedAt = QDateTime::currentDateTimeUtc();
    status_ = status;
    running_ = true;
    ReadRequest request;
    request.connection = connection;
    request.mode = full ? ReadMode::Full : ReadMode::Automatic;
    request.keepRecords = false;
    pipeline_->start(request);
}

void Collection::stop() {
    if (running_) {
        pipeline_->stop();
    }
}

void Collection::onProgress(const ReadProgress& progress) {
    if (!status_ || !running_) {
        return;
    }
    status_->announced = progress.announced;
    status_->fetched = progress.received;
    if (progress.phase == ReadProgress::Phase::Transfer) {
        status_->progress = progress.percent;
    }
    emit progressed(*status_);
}

void Collection::onFinished(const ReadResult& result) {
    CollectionStatus& status = *status_;
    status.finishedAt = QDateTime::currentDateTimeUtc();
    status.kind = result.kind == ReadResult::Kind::Incremental ? CollectionStatus::Kind::Incremental
                                                               : CollectionStatus::Kind::Full;
    status.announced = result.outcome.announced;
    status.fetched = result.fetched;
    // What the archive added is what it did not hold before; without an
    // archive, what the read itself found new.
    status.fresh = result.archived.ok() ? result.archived.added : result.fresh;
    status.archived = result.archived.added + result.archived.alreadyHeld;
    status.error = endText(result);
    if (status.error.isEmpty() && !result.archived.ok()) {
        // The write of an archive that could not be opened only says "not
        // open"; the archive's notice says why (a refused password, say).
        const bool noticeSaysWhy =
            result.notice.kind == ArchiveNotice::Kind::NotArchived && !result.notice.problem.ok();
        const ArchiveProblem& problem =
            noticeSaysWhy ? result.notice.problem : result.archived.problem;
        status.error = QStringLiteral("the archive did not take the read: %1: %2")
                           .arg(archiveProblemName(problem.kind), problem.detail);
    }
    status.state =
        status.error.isEmpty() ? CollectionStatus::State::Done : CollectionStatus::State::Failed;
    if (status.state == CollectionStatus::State::Done) {
        status.progress = 100;
    }
    if (!result.identity.type.isEmpty() || result.identity.serialNumber != 0) {
        identity_ = ScaleIdentity{result.identity.type, result.identity.serialNumber,
                                  result.identity.productionDate};
    }
    leftInTransfer_ = result.leftInTransfer;
    handBackLine();
}

// The pipeline's line thread may still be letting go of the read's lines
// when the result comes (a stopped listener, the library's stored lines
// emptied): the worker's next command on the same library object would race
// it, and two threads stopping one listener hang both. The collection ends
// for the worker once the line is free.
void Collection::handBackLine() {
    if (pipeline_->isLineBusy()) {
        QTimer::singleShot(kLineCheckMs, this, &Collection::handBackLine);
        return;
    }
    running_ = false;
    emit finished(*status_);
}
