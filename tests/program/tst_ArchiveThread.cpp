/*
 * Tests ArchiveThread, which runs archive jobs one at a time on a thread of its own and answers
 * each through a callback on the receiver's thread. The jobs cover queue order and answer threads,
 * a receiver deleted before its answer, jobs sent while nothing is open, and jobs that throw. A
 * final test checks that a write queued just before destruction still completes. initTestCase_data
 * runs every slot once per backend row. Checks that read the data afterwards reopen the archive
 * with a plain RecordArchive.
 */
#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <new>
#include <stdexcept>

#include "ArchiveTestSupport.h"
#include "ArchiveThread.h"

class ArchiveThreadTest : public QObject {
    Q_OBJECT

private slots:
    // Global test data: each slot below runs once for every backend row added here.
    void initTestCase_data() { ArchiveTestBackend::addRows(); }

    void jobsRunInOrderOffTheCallersThreadAndAnswerOnIt() {
        ARCHIVE_BACKEND(backend);
        QStringList answers;
        QThread* jobThread = nullptr;
        bool answeredOnCaller = true;
        // Each answer must run on the test object's thread; a single answer on another thread
        // leaves the flag false for good.
        auto onCaller = [&] {
            answeredOnCaller = answeredOnCaller && QThread::currentThread() == thread();
        };
        {
            ArchiveThread archive;
            // All five jobs are queued before any has run, so the order of the answers shows the
            // order of the jobs.
            archive.open(backend.freshArchive(), this, [&](ArchiveProblem problem) {
                onCaller();
                answers << QStringLiteral("open ") + archiveProblemName(problem.kind);
            });
            archive.write(finishedRead(testIdentity(), 500, scaleRecords(500, 1)), this,
                          [&](WriteOutcome outcome) {
                              onCaller();
                              answers << QStringLiteral("write %1").arg(outcome.added);
                          });
            archive.loadSnapshot(this, [&](ArchiveResult<ArchiveSnapshot> snapshot) {
                onCaller();
                // Dereferences the memory directly; it exists only because the write queued before
                // it has already run.
                answers << QStringLiteral("snapshot %1")
                               .arg(snapshot.value.memoryFor(testIdentity().key())->unbrokenTop);
            });
            archive.listScales(this, [&](ArchiveResult<std::vector<ArchivedScale>> scales) {
                onCaller();
                answers << QStringLiteral("scales %1").arg(scales.value.size());
            });
            // The job returns the thread it ran on, so it can be compared with the thread the
            // archive reports.
            archive.run<QThread*>([](RecordArchive&) { return QThread::currentThread(); }, this,
                                  [&](QThread* thread) {
                                      jobThread = thread;
                                      answers << QStringLiteral("run");
                                  });
            // Waits up to 30 seconds for all five answers, letting queued answers be delivered
            // meanwhile.
            QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 5, 30000);
            QCOMPARE(jobThread, archive.jobThread());
        }
        QCOMPARE(answers, (QStringList{QStringLiteral("open none"), QStringLiteral("write 500"),
                                       QStringLiteral("snapshot 500"), QStringLiteral("scales 1"),
                                       QStringLiteral("run")}));
        // Checked after the archive is destroyed: the jobs ran on a thread other than the test's.
        QVERIFY(jobThread != thread());
        QVERIFY(answeredOnCaller);
    }

    void aReceiverGoneBeforeTheAnswerHearsNothing() {
        ARCHIVE_BACKEND(backend);
        ArchiveThread archive;
        bool gone = false;
        bool last = false;
        auto receiver = std::make_unique<QObject>();
        // The receiver is deleted before the event loop can deliver the open's answer.
        archive.open(backend.freshArchive(), receiver.get(), [&](ArchiveProblem) { gone = true; });
        receiver.reset();
        // Queued after the open, with the test object as receiver, so its answer shows the open
        // has already been answered or dropped.
        archive.integrityCheck(this, [&](ArchiveProblem problem) { last = problem.ok(); });
        QTRY_VERIFY_WITH_TIMEOUT(last, 30000);
        // Delivers any event still pending, so a late answer to the deleted receiver would have
        // set gone.
        QCoreApplication::processEvents();
        QVERIFY(!gone);
    }

    void aClosedArchiveAnswersNotOpenAtOnce() {
        // Never opened, and no backend is needed, because every job answers "not-open".
        ArchiveThread archive;
        QStringList answers;
        archive.write(
            finishedRead(testIdentity(), 5, scaleRecords(5, 1)), this,
            [&](WriteOutcome outcome) { answers << archiveProblemName(outcome.problem.kind); });
        archive.loadRecords(1, 10, this, [&](ArchiveResult<RecordSet> records) {
            answers << archiveProblemName(records.problem.kind);
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        QCOMPARE(answers, (QStringList{QStringLiteral("not-open"), QStringLiteral("not-open")}));
    }

    // An exception inside a job (here from inside a write's transaction)
    // comes back as the job's problem; the write is undone and the thread
    // goes on with the next job.
    void aJobThatThrowsAnswersFailedAndTheNextJobRuns() {
        ARCHIVE_BACKEND(backend);
        const ArchiveConfig config = backend.freshArchive();
        QStringList answers;
        {
            ArchiveThread archive;
            // An empty callback is allowed; the open's answer is not needed here.
            archive.open(config, this, {});
            archive.write(
                finishedRead(testIdentity(), 3000, scaleRecords(3000, 1)), this,
                [&](WriteOutcome outcome) {
                    answers << archiveProblemName(outcome.problem.kind) +
                                   (outcome.problem.detail.contains(QStringLiteral("no memory"))
                                        ? QStringLiteral(" (named)")
                                        : QString());
                },
                [](qint64, qint64) -> bool { throw std::runtime_error("no memory"); });
            archive.run<ArchiveProblem>(
                [](RecordArchive&) -> ArchiveProblem { throw std::bad_alloc(); }, this,
                [&](ArchiveProblem problem) { answers << archiveProblemName(problem.kind); });
            // A job that throws a non-standard value still answers, here with a default int, 0.
            archive.run<int>([](RecordArchive&) -> int { throw 7; }, this,
                             [&](int value) { answers << QString::number(value); });
            archive.write(finishedRead(testIdentity(), 5, scaleRecords(5, 1)), this,
                          [&](WriteOutcome outcome) {
                              answers << QStringLiteral("write %1 %2")
                                             .arg(archiveProblemName(outcome.problem.kind))
                                             .arg(outcome.added);
                          });
            // The scope ends only after all four answers, so the archive thread is destroyed after
            // the jobs.
            QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 4, 30000);
        }
        QCOMPARE(answers, (QStringList{QStringLiteral("failed (named)"), QStringLiteral("failed"),
                                       QStringLiteral("0"), QStringLiteral("write none 5")}));
        RecordArchive reopened;
        QVERIFY_ARCHIVE_OK(reopened.open(config));
        // 5 records, not 3005: the thrown write left nothing behind.
        QCOMPARE(reopened.loadSnapshot().value.memoryFor(testIdentity().key())->recordCount,
                 qint64(5));
        QVERIFY_ARCHIVE_OK(reopened.integrityCheck());
    }

    void aQueuedWriteFinishesBeforeTheThreadEnds() {
        ARCHIVE_BACKEND(backend);
        const ArchiveConfig config = backend.freshArchive();
        {
            ArchiveThread archive;
            archive.open(config, this, {});
            // Destroyed right after queuing, so the destructor must let the write finish.
            archive.write(finishedRead(testIdentity(), 3000, scaleRecords(3000, 1)), this, {});
        }
        RecordArchive reopened;
        QVERIFY_ARCHIVE_OK(reopened.open(config));
        const ArchiveSnapshot snapshot = reopened.loadSnapshot().value;
        QVERIFY(snapshot.memoryFor(testIdentity().key()) != nullptr);
        // All 3000 records are there after the thread ended.
        QCOMPARE(snapshot.memoryFor(testIdentity().key())->recordCount, qint64(3000));
    }
};

QTEST_GUILESS_MAIN(ArchiveThreadTest)
#include "tst_ArchiveThread.moc"
