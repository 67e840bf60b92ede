/*
 * Owns a QThread and a plain worker object moved onto it. post() queues a closure on the worker,
 * so every job runs on that thread, in queue order, against the single RecordArchive. Each typed
 * call wraps its RecordArchive method in a lambda that captures its arguments by value and passes
 * it to run(). run() executes it through guarded() and queues the result back to this object's
 * thread. The destructor queues the close last, so jobs already posted finish first.
 */
#include "ArchiveThread.h"

// The worker is created without a parent so it can be moved to the thread; the destructor deletes
// it only after the thread has stopped.
ArchiveThread::ArchiveThread(QObject* parent) : QObject(parent), worker_(new QObject) {
    thread_.setObjectName(QStringLiteral("ArchiveThread"));
    worker_->moveToThread(&thread_);
    thread_.start();
}

ArchiveThread::~ArchiveThread() {
    // Queued after every job: the last thing the thread does.
    post([this] {
        archive_.close();
        thread_.quit();
    });
    thread_.wait();
    delete worker_;
}

ArchiveProblem ArchiveThread::jobFailed(const char* what) {
    qWarning("archive job failed: %s", what);
    // Abandons any write the failed job left open, so the next job does not find it open.
    archive_.abandonWrite();
    return ArchiveProblem::make(
        ArchiveProblem::Kind::Failed,
        QStringLiteral("the archive's work stopped: %1").arg(QString::fromLocal8Bit(what)));
}

void ArchiveThread::post(std::function<void()> work) {
    // The queued connection runs the work in the worker's event loop on thread_, after everything
    // posted before it.
    QMetaObject::invokeMethod(worker_, std::move(work), Qt::QueuedConnection);
}

void ArchiveThread::open(const ArchiveConfig& config, QObject* context, Done<ArchiveProblem> done) {
    run<ArchiveProblem>([config](RecordArchive& archive) { return archive.open(config); }, context,
                        std::move(done));
}

void ArchiveThread::integrityCheck(QObject* context, Done<ArchiveProblem> done) {
    run<ArchiveProblem>([](RecordArchive& archive) { return archive.integrityCheck(); }, context,
                        std::move(done));
}

void ArchiveThread::loadSnapshot(QObject* context, Done<ArchiveResult<ArchiveSnapshot>> done) {
    run<ArchiveResult<ArchiveSnapshot>>(
        [](RecordArchive& archive) { return archive.loadSnapshot(); }, context, std::move(done));
}

void ArchiveThread::write(FinishedRead read, QObject* context, Done<WriteOutcome> done,
                          ArchiveWriter::Progress progress) {
    // The read goes into a shared pointer because the job is stored in a std::function, which must
    // be copyable; moving it in avoids copying the read's records.
    auto shared = std::make_shared<const FinishedRead>(std::move(read));
    run<WriteOutcome>([shared, progress = std::move(progress)](
                          RecordArchive& archive) { return archive.write(*shared, progress); },
                      context, std::move(done));
}

void ArchiveThread::loadRecords(qint64 memoryId, qint64 belowNumber, QObject* context,
                                Done<ArchiveResult<RecordSet>> done) {
    run<ArchiveResult<RecordSet>>(
        [memoryId, belowNumber](RecordArchive& archive) {
            return archive.loadRecords(memoryId, belowNumber);
        },
        context, std::move(done));
}

void ArchiveThread::loadMemory(qint64 memoryId, QObject* context,
                               Done<ArchiveResult<MemoryContent>> done) {
    run<ArchiveResult<MemoryContent>>(
        [memoryId](RecordArchive& archive) { return archive.loadMemory(memoryId); }, context,
        std::move(done));
}

void ArchiveThread::listScales(QObject* context,
                               Done<ArchiveResult<std::vector<ArchivedScale>>> done) {
    run<ArchiveResult<std::vector<ArchivedScale>>>(
        [](RecordArchive& archive) { return archive.listScales(); }, context, std::move(done));
}
