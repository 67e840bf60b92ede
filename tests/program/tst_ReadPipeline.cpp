#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <memory>

#include "ArchiveTestSupport.h"
#include "CoreTestSupport.h"
#include "LoopbackAddresses.h"
#include "ReadPipeline.h"
#include "ScaleLibrary.h"
#include "ScaleSimProcess.h"
#include "StalledListener.h"
#include "TransferRecovery.h"

// The read pipeline against scale-sim, as the window, qelscale and the scale
// service use it: one result per read, whatever way it ends; the progress on
// the way; a stop in every phase; several reads at once in one process; the
// incremental read with its archive, and the line it leaves behind.
namespace {

// A library object of its own, released with the test's objects.
class Scale {
public:
    Scale() : scale_(ScaleLibrary().createScale({libraryDir()})) {}
    ~Scale() {
        if (scale_ != nullptr) {
            static_cast<CVESKDeviceInterface*>(scale_)->Release();
        }
    }
    Scale(const Scale&) = delete;
    Scale& operator=(const Scale&) = delete;
    CVESKScaleInterface* get() const { return scale_; }

private:
    CVESKScaleInterface* scale_;
};

ScaleConnection serialTo(const ScaleSimProcess& sim) {
    ScaleConnection connection;
    connection.kind = ScaleConnection::Kind::Serial;
    connection.serialPort = QString::fromStdString(sim.PtyPath());
    connection.baud = QStringLiteral("9600");
    return connection;
}

std::unique_ptr<ScaleSimProcess> startSim(std::vector<std::string> args) {
    args.insert(args.begin(), "--pty");
    return std::make_unique<ScaleSimProcess>(scaleSimPath().toStdString(), args);
}

// keepRecords = false: the window's request, whose archived part comes as rows.
ReadRequest tableRead(const ScaleConnection& connection, ReadMode mode = ReadMode::Automatic,
                      bool keepRecords = true) {
    ReadRequest request;
    request.connection = connection;
    request.mode = mode;
    request.table = ReadSetup{LanguageTexts(), polishFormats()};
    request.keepRecords = keepRecords;
    return request;
}

// Waits for the pipeline's one result; fails the wait when a second comes.
std::optional<ReadResult> awaitResult(ReadPipeline& pipeline, int timeoutMs = 30000) {
    QSignalSpy finished(&pipeline, &ReadPipeline::finished);
    if (!finished.wait(timeoutMs)) {
        return std::nullopt;
    }
    QTest::qWait(50);
    if (finished.size() != 1) {
        return std::nullopt;
    }
    return finished.first().first().value<ReadResult>();
}

QList<qint64> recordIds(const RecordBatch& batch) {
    QList<qint64> ids;
    for (const RecordRow& row : batch.rows) {
        ids << qint64(row.values[0]);
    }
    return ids;
}

QList<QByteArray> linesOf(const RecordSet& records) {
    QList<QByteArray> lines;
    for (size_t i = 0; i < records.size(); ++i) {
        lines << records.line(i).toByteArray();
    }
    return lines;
}

// The longest time the thread's event loop went without running a timer.
class LoopWatch : public QObject {
public:
    LoopWatch() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this,
                [this] { longestMs_ = std::max(longestMs_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 longestMs() const { return longestMs_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longestMs_ = 0;
};

}  // namespace

class ReadPipelineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (scaleSimPath().isEmpty() || !QFile::exists(scaleSimPath())) {
            QSKIP("scale-sim is not built");
        }
    }

    void aFullReadEndsWithOneResult() {
        Scale scale;
        auto sim = startSim({"--records", "500", "--seed", "2"});
        ReadPipeline pipeline(scale.get(), std::nullopt);
        QSignalSpy identities(&pipeline, &ReadPipeline::identityReceived);
        QList<ReadProgress> progress;
        connect(&pipeline, &ReadPipeline::progressChanged, this,
                [&progress](const ReadProgress& p) { progress << p; });
        QVERIFY(pipeline.start(tableRead(serialTo(*sim))));
        QVERIFY(pipeline.isRunning());
        QVERIFY(!pipeline.start(tableRead(serialTo(*sim))));  // one read at a time
        const std::optional<ReadResult> result = awaitResult(pipeline);
        QVERIFY(result);
        QVERIFY(!pipeline.isRunning());
        QCOMPARE(result->end, ReadResult::End::Complete);
        QCOMPARE(result->kind, ReadResult::Kind::Full);
        QVERIFY(result->isComplete());
        QCOMPARE(result->identity.type, QStringLiteral("SIM 6/C1"));
        QCOMPARE(result->fetched, qint64(500));
        QCOMPARE(result->records->size(), size_t(500));
        // The newest line first in the records; the rows oldest first, as a
        // full read fills the table.
        QCOMPARE(result->records->recordId(0), qint64(500));
        const QList<qint64> ids = recordIds(*result->rows);
        QCOMPARE(ids.size(), 500);
        QCOMPARE(ids.first(), qint64(1));
        QCOMPARE(ids.last(), qint64(500));
        QCOMPARE(result->layout->fieldCount(), 10);
        QVERIFY(!result->leftInTransfer);
        QCOMPARE(identities.size(), 1);
        QCOMPARE(identities.first().at(1).toLongLong(), qint64(500));

        // The phases in order, never back; the share within the phase, and
        // the counts of what was asked for.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first().phase, ReadProgress::Phase::Connecting);
        for (int i = 1; i < progress.size(); ++i) {
            QVERIFY(progress[i].phase >= progress[i - 1].phase);
        }
        bool converted = false;
        for (const ReadProgress& p : progress) {
            QVERIFY(p.percent >= 0 && p.percent <= 100);
            if (p.phase == ReadProgress::Phase::Transfer) {
                QCOMPARE(p.announced, qint64(500));
                QCOMPARE(p.toFetch, qint64(500));
            }
            converted = converted || p.phase == ReadProgress::Phase::Converting;
        }
        QVERIFY(converted);
        // A change of the share, not one signal a record.
        QVERIFY2(progress.size() < 300, qPrintable(QString::number(progress.size())));
    }

    void withoutATableOnlyTheRecordsComeBack() {
        Scale scale;
        auto sim = startSim({"--records", "30", "--seed", "3"});
        ReadPipeline pipeline(scale.get(), std::nullopt);
        ReadRequest request;
        request.connection = serialTo(*sim);
        QVERIFY(pipeline.start(request));
        const std::optional<ReadResult> result = awaitResult(pipeline);
        QVERIFY(result);
        QCOMPARE(result->end, ReadResult::End::Complete);
        QVERIFY(!result->rows);
        QVERIFY(!result->layout);
        QCOMPARE(result->records->size(), size_t(30));
        QVERIFY(result->archived.problem.kind == ArchiveProblem::Kind::NotOpen);
    }

    void readsThatDoNotSucceedSayHowTheyEnded_data() {
        QTest::addColumn<QStringList>("sim");  // empty: no scale on the line
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("received");
        using End = ReadResult::End;
        using Cause = ReadResult::Cause;
        QTest::newRow("no such port")
            << QStringList() << int(End::Failed) << int(Cause::Connect) << 0;
        QTest::newRow("no answer to the transfer")
            << QStringList{"--records", "5", "--silent-at", "type"} << int(End::Failed)
            << int(Cause::NoAnswer) << 0;
        QTest::newRow("silent after two records")
            << QStringList{"--records", "6", "--silent-at", "record:3"} << int(End::Silent)
            << int(Cause::None) << 2;
        QTest::newRow("a column line that makes no table")
            << QStringList{"--records", "4", "--header", "REC_ID;NET;NET;STB"} << int(End::Failed)
            << int(Cause::BadColumnLine) << 0;
    }

    void readsThatDoNotSucceedSayHowTheyEnded() {
        QFETCH(QStringList, sim);
        QFETCH(int, end);
        QFETCH(int, cause);
        QFETCH(int, received);
        Scale scale;
        std::unique_ptr<ScaleSimProcess> process;
        ScaleConnection connection;
        connection.kind = ScaleConnection::Kind::Serial;
        connection.serialPort = dir_.filePath(QStringLiteral("no-such-port"));
        if (!sim.isEmpty()) {
            std::vector<std::string> args;
            for (const QString& arg : sim) {
                args.push_back(arg.toStdString());
            }
            process = startSim(args);
            connection = serialTo(*process);
        }
        ReadPipeline pipeline(scale.get(), std::nullopt);
        pipeline.setSilenceLimit(std::chrono::milliseconds(1000));
        QVERIFY(pipeline.start(tableRead(connection)));
        const std::optional<ReadResult> result = awaitResult(pipeline);
        QVERIFY(result);
        QCOMPARE(int(result->end), end);
        QCOMPARE(int(result->cause), cause);
        QCOMPARE(result->outcome.received, qint64(received));
        QCOMPARE(result->failure.isEmpty(), end != int(ReadResult::End::Failed));
        if (cause == int(ReadResult::Cause::Connect)) {
            QVERIFY(result->connectFailure);
            QCOMPARE(result->connectFailure->code, QStringLiteral("not-found"));
        }
    }

    // A module that takes no connection: the connect hangs in the library.
    // The caller's thread never waits for it, and the stop ends the read at
    // once; the line is free again for the next read once the connect gave up.
    void aStopEndsAHangingConnectAtOnce() {
        Scale scale;
        auto stalled = std::make_unique<qeltest::StalledListener>(qeltest::kPipelineStalledHost);
        ScaleConnection connection;
        connection.kind = ScaleConnection::Kind::Ethernet;
        connection.host = QLatin1String(qeltest::kPipelineStalledHost);
        connection.port = stalled->Port();
        ReadPipeline pipeline(scale.get(), std::nullopt);
        LoopWatch loop;
        QVERIFY(pipeline.start(tableRead(connection)));
        QTest::qWait(400);
        QVERIFY(pipeline.isRunning());
        QCOMPARE(pipeline.progress().phase, ReadProgress::Phase::Connecting);
        QSignalSpy finished(&pipeline, &ReadPipeline::finished);
        QElapsedTimer sinceStop;
        sinceStop.start();
        pipeline.stop();
        QVERIFY(finished.size() == 1 || finished.wait(1000));
        QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
        QCOMPARE(finished.first().first().value<ReadResult>().end, ReadResult::End::Stopped);
        QVERIFY(!pipeline.isRunning());
        // The connect is still under way in the library.
        QVERIFY(pipeline.isLineBusy());
        qInfo("the event loop waited at most %lld ms", loop.longestMs());
        QVERIFY2(loop.longestMs() < 500, qPrintable(QString::number(loop.longestMs())));

        // Once the module goes away the connect gives up, and a read of a
        // good scale works on the same library object.
        stalled.reset();
        auto sim = startSim({"--records", "7"});
        QVERIFY(pipeline.start(tableRead(serialTo(*sim))));
        const std::optional<ReadResult> result = awaitResult(pipeline, 20000);
        QVERIFY(result);
        QCOMPARE(result->end, ReadResult::End::Complete);
        QCOMPARE(result->rows->rows.size(), size_t(7));
        QVERIFY(!pipeline.isLineBusy());
    }

    void aStopDuringTheTransferKeepsWhatCame() {
        Scale scale;
        auto sim = startSim({"--records", "300", "--pace"});
        ReadPipeline pipeline(scale.get(), std::nullopt);
        QVERIFY(pipeline.start(tableRead(serialTo(*sim))));
        QTRY_VERIFY_WITH_TIMEOUT(pipeline.progress().received >= 5, 20000);
        QSignalSpy finished(&pipeline, &ReadPipeline::finished);
        QElapsedTimer sinceStop;
        sinceStop.start();
        pipeline.stop();
        QVERIFY(finished.wait(2000));
        QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
        const ReadResult result = finished.first().first().value<ReadResult>();
        QCOMPARE(result.end, ReadResult::End::Stopped);
        QVERIFY(result.rows->rows.size() >= 5 && result.rows->rows.size() < 300);
        QCOMPARE(qint64(result.rows->rows.size()), result.outcome.received);
        // The scale never sent its end line.
        QVERIFY(result.leftInTransfer);
    }

    // Each library object calls back its own read: two reads of two scales
    // at once keep their records apart.
    void twoPipelinesReadTwoScalesAtOnce() {
        Scale first;
        Scale second;
        auto firstSim = startSim({"--records", "240", "--seed", "5", "--pace"});
        auto secondSim = startSim({"--records", "180", "--seed", "6", "--pace"});
        ReadPipeline a(first.get(), std::nullopt);
        ReadPipeline b(second.get(), std::nullopt);
        QSignalSpy aDone(&a, &ReadPipeline::finished);
        QSignalSpy bDone(&b, &ReadPipeline::finished);
        bool overlapped = false;
        connect(&a, &ReadPipeline::progressChanged, this, [&](const ReadProgress& p) {
            overlapped = overlapped || (p.received > 0 && b.progress().received > 0 &&
                                        b.progress().phase == ReadProgress::Phase::Transfer);
        });
        QVERIFY(a.start(tableRead(serialTo(*firstSim))));
        QVERIFY(b.start(tableRead(serialTo(*secondSim))));
        QTRY_VERIFY_WITH_TIMEOUT(aDone.size() == 1 && bDone.size() == 1, 60000);
        QVERIFY(overlapped);
        const ReadResult ra = aDone.first().first().value<ReadResult>();
        const ReadResult rb = bDone.first().first().value<ReadResult>();
        QVERIFY(ra.isComplete() && rb.isComplete());
        QCOMPARE(ra.records->size(), size_t(240));
        QCOMPARE(rb.records->size(), size_t(180));
        // Each with its own scale's lines, byte for byte.
        QCOMPARE(linesOf(*ra.records), fullReadLines(first.get(), *firstSim));
        QCOMPARE(linesOf(*rb.records), fullReadLines(second.get(), *secondSim));
    }

    void aPipelineCanGoAwayDuringARead() {
        Scale scale;
        auto sim = startSim({"--records", "3000", "--pace"});
        auto pipeline = std::make_unique<ReadPipeline>(scale.get(), std::nullopt);
        QVERIFY(pipeline->start(tableRead(serialTo(*sim))));
        QTRY_VERIFY_WITH_TIMEOUT(pipeline->progress().received > 0, 20000);
        pipeline.reset();  // stops the listener and frees the line
        sim.reset();
        sim = startSim({"--records", "10"});
        pipeline = std::make_unique<ReadPipeline>(scale.get(), std::nullopt);
        QVERIFY(pipeline->start(tableRead(serialTo(*sim))));
        const std::optional<ReadResult> result = awaitResult(*pipeline);
        QVERIFY(result);
        QVERIFY(result->isComplete());
        QCOMPARE(result->rows->rows.size(), size_t(10));
    }

    // The repeat read asks only for the new records and the checked one,
    // gives what a full read gives, and leaves the scale at the transfer
    // settings: a weighing command still gets through, in this process and
    // in one that does not know.
    void anIncrementalReadGivesWhatAFullReadGives() {
        Scale scale;
        ArchiveTestBackend backend(QStringLiteral("sqlite"));
        auto sim = startSim({"--records", "40", "--seed", "8", "--grow", "3"});
        ReadPipeline pipeline(scale.get(), backend.freshArchive());
        QVERIFY(pipeline.start(tableRead(serialTo(*sim))));
        std::optional<ReadResult> result = awaitResult(pipeline);
        QVERIFY(result);
        QCOMPARE(result->kind, ReadResult::Kind::Full);
        QVERIFY(result->archived.ok());
        QCOMPARE(result->fresh, qint64(0));
        QCOMPARE(result->archived.added, qint64(40));

        QVERIFY(sim->SignalAndWait(SIGUSR1, "records 43"));
        QVERIFY(pipeline.start(tableRead(serialTo(*sim))));
        const std::optional<ReadResult> incremental = awaitResult(pipeline);
        QVERIFY(incremental);
        QCOMPARE(incremental->end, ReadResult::End::Complete);
        QCOMPARE(incremental->kind, ReadResult::Kind::Incremental);
        QCOMPARE(incremental->fetched, qint64(4));
        QCOMPARE(incremental->fresh, qint64(3));
        QCOMPARE(incremental->fromArchive, qint64(39));
        QVERIFY(incremental->isComplete());
        QVERIFY(incremental->leftInTransfer);
        QCOMPARE(incremental->notice.kind, ArchiveNotice::Kind::Incremental);

        CVESKScaleInterface* device = scale.get();
        const ScaleConnection connection = serialTo(*sim);
        QVERIFY(connection.applyTo(*device) && device->Connect());
        QVERIFY(!device->SendST(400));  // the configured settings get no answer
        TransferRecovery unknowing(*device, connection);
        QVERIFY(unknowing.run([device] { return device->SendST(1000); }));
        QVERIFY(unknowing.atTransferSettings());
        device->Disconnect();
        QVERIFY(connection.applyTo(*device) && device->Connect());
        TransferRecovery knowing(*device, connection, incremental->leftInTransfer);
        QVERIFY(knowing.run([device] { return device->SendST(1000); }));
        device->Disconnect();

        QVERIFY(pipeline.start(tableRead(serialTo(*sim), ReadMode::Full)));
        const std::optional<ReadResult> full = awaitResult(pipeline);
        QVERIFY(full);
        QCOMPARE(full->kind, ReadResult::Kind::Full);
        QCOMPARE(full->fetched, qint64(43));
        QCOMPARE(linesOf(*incremental->records), linesOf(*full->records));
        QCOMPARE(recordIds(*incremental->rows), recordIds(*full->rows));
        QCOMPARE(incremental->outcome.announced, full->outcome.announced);
        QCOMPARE(incremental->outcome.received, full->outcome.received);
    }

    // A record the program cannot convert is shown as a full read shows it,
    // wherever it lies; it never forces later reads to be full ones.
    void anUnconvertibleRecordCostsOnlyItself_data() {
        QTest::addColumn<int>("bad");  // the record with an hour that does not exist
        QTest::addColumn<bool>("keepRecords");
        for (const bool keep : {true, false}) {
            const char* who = keep ? "records kept" : "rows only";
            QTest::addRow("among the new records, %s", who) << 7 << keep;
            QTest::addRow("the checked record, %s", who) << 5 << keep;
            QTest::addRow("among the archived records, %s", who) << 3 << keep;
        }
    }

    void anUnconvertibleRecordCostsOnlyItself() {
        QFETCH(int, bad);
        QFETCH(bool, keepRecords);
        Scale scale;
        ArchiveTestBackend backend(QStringLiteral("sqlite"));
        writeRecords(5, bad);
        auto sim = startSim({"--records-file", recordsFile().toStdString()});
        ReadPipeline pipeline(scale.get(), backend.freshArchive());
        QVERIFY(pipeline.start(tableRead(serialTo(*sim))));
        QVERIFY(awaitResult(pipeline));
        for (const int count : {7, 8}) {
            writeRecords(count, bad);
            QVERIFY(sim->SignalAndWait(SIGHUP, "records " + std::to_string(count)));
            QVERIFY(pipeline.start(tableRead(serialTo(*sim), ReadMode::Automatic, keepRecords)));
            const std::optional<ReadResult> incremental = awaitResult(pipeline);
            QVERIFY(incremental);
            QCOMPARE(incremental->kind, ReadResult::Kind::Incremental);
            QVERIFY(pipeline.start(tableRead(serialTo(*sim), ReadMode::Full)));
            const std::optional<ReadResult> full = awaitResult(pipeline);
            QVERIFY(full);
            QCOMPARE(recordIds(*incremental->rows), recordIds(*full->rows));
            QCOMPARE(incremental->rows->rows.size(), size_t(count - 1));
            QCOMPARE(incremental->outcome.unreadable, QStringList{QString::number(bad)});
            QCOMPARE(incremental->outcome.unreadable, full->outcome.unreadable);
            QCOMPARE(incremental->outcome.received, qint64(count));
            QVERIFY(!incremental->isComplete());
        }
    }

    // A crafted or damaged archive offers other records than the ones below
    // the stop record: the read does not take them, and reads the scale in
    // full instead.
    void archivedRecordsMustBeExactlyTheOnesBelowTheStopRecord_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("keepRecords");
        const QString belowOne = QStringLiteral(
            "INSERT INTO record SELECT memory_id, 0, read_id, line, rec_date, rec_time, number, "
            "user_id, product_id, net, gross, tare, unit, decimals, stable FROM record WHERE "
            "record_no = 1");
        // As many records as there should be, one of them misnumbered.
        const QString renumbered =
            QStringLiteral("UPDATE record SET record_no = 0 WHERE record_no = 5");
        for (const bool keep : {true, false}) {
            const char* who = keep ? "records kept" : "rows only";
            QTest::addRow("a record below record 1, %s", who) << belowOne << keep;
            QTest::addRow("record 5 numbered 0, %s", who) << renumbered << keep;
        }
    }

    void archivedRecordsMustBeExactlyTheOnesBelowTheStopRecord() {
        QFETCH(QString, damage);
        QFETCH(bool, keepRecords);
        Scale scale;
        ArchiveTestBackend backend(QStringLiteral("sqlite"));
        auto sim = startSim({"--records", "12", "--seed", "4", "--grow", "2"});
        ReadPipeline pipeline(scale.get(), backend.freshArchive());
        QVERIFY(pipeline.start(tableRead(serialTo(*sim))));
        QVERIFY(awaitResult(pipeline));
        QVERIFY(backend.execOwn({damage}));
        backend.closeOwn();
        QVERIFY(sim->SignalAndWait(SIGUSR1, "records 14"));
        QSignalSpy notices(&pipeline, &ReadPipeline::archiveNoticeChanged);
        QVERIFY(pipeline.start(tableRead(serialTo(*sim), ReadMode::Automatic, keepRecords)));
        const std::optional<ReadResult> result = awaitResult(pipeline);
        QVERIFY(result);
        QCOMPARE(result->kind, ReadResult::Kind::Full);
        QCOMPARE(result->fetched, qint64(14));
        QCOMPARE(recordIds(*result->rows).first(), qint64(1));
        QCOMPARE(result->rows->rows.size(), size_t(14));
        bool told = false;
        for (const QList<QVariant>& notice : notices) {
            told = told ||
                   notice.first().value<ArchiveNotice>().kind == ArchiveNotice::Kind::OlderMissing;
        }
        QVERIFY(told);
    }

    // A repeat read right after a large one waits for the archive to file
    // that one; the wait for the snapshot is for other programs' locks.
    void aRepeatReadWaitsForItsOwnFiling() {
        Scale scale;
        ArchiveTestBackend backend(QStringLiteral("sqlite"));
        auto sim = startSim({"--records", "3000", "--seed", "12", "--grow", "4"});
        ReadPipeline pipeline(scale.get(), backend.freshArchive());
        pipeline.setSnapshotWait(std::chrono::milliseconds(300));
        pipeline.setWriteObserver([](qint64, qint64) {
            QThread::msleep(400);
            return true;
        });
        ReadRequest request = tableRead(serialTo(*sim));
        request.waitForFiling = false;
        QVERIFY(pipeline.start(request));
        const std::optional<ReadResult> first = awaitResult(pipeline);
        QVERIFY(first);
        QVERIFY(first->filingPending);
        QSignalSpy notices(&pipeline, &ReadPipeline::archiveNoticeChanged);
        QVERIFY(sim->SignalAndWait(SIGUSR1, "records 3004"));
        QVERIFY(pipeline.start(request));
        const std::optional<ReadResult> second = awaitResult(pipeline);
        QVERIFY(second);
        QCOMPARE(second->kind, ReadResult::Kind::Incremental);
        QCOMPARE(second->fetched, qint64(5));
        for (const QList<QVariant>& notice : notices) {
            QVERIFY(notice.first().value<ArchiveNotice>().kind != ArchiveNotice::Kind::NoAnswer);
        }
    }

    // An archive that is open but cannot give its snapshot leaves the read a
    // full one, and says so.
    void aSnapshotThatFailsIsSaid() {
        Scale scale;
        ArchiveTestBackend backend(QStringLiteral("sqlite"));
        auto sim = startSim({"--records", "9", "--seed", "6"});
        ReadPipeline pipeline(scale.get(), backend.freshArchive());
        QVERIFY(pipeline.start(tableRead(serialTo(*sim))));
        QVERIFY(awaitResult(pipeline));
        QVERIFY(backend.execOwn({QStringLiteral("ALTER TABLE memory RENAME TO memory_gone")}));
        backend.closeOwn();
        QSignalSpy notices(&pipeline, &ReadPipeline::archiveNoticeChanged);
        QVERIFY(pipeline.start(tableRead(serialTo(*sim))));
        const std::optional<ReadResult> result = awaitResult(pipeline);
        QVERIFY(result);
        QCOMPARE(result->kind, ReadResult::Kind::Full);
        QCOMPARE(result->fetched, qint64(9));
        QVERIFY(result->isComplete());
        QVERIFY(!notices.isEmpty());
        const ArchiveNotice first = notices.first().first().value<ArchiveNotice>();
        QCOMPARE(first.kind, ArchiveNotice::Kind::SnapshotFailed);
        QVERIFY(!first.problem.ok());
    }

private:
    // The lines of a full read of this scale, by a pipeline of its own.
    QList<QByteArray> fullReadLines(CVESKScaleInterface* scale, const ScaleSimProcess& sim) {
        ReadPipeline pipeline(scale, std::nullopt);
        ReadRequest request;
        request.connection = serialTo(sim);
        if (!pipeline.start(request)) {
            return {};
        }
        const std::optional<ReadResult> result = awaitResult(pipeline, 60000);
        return result && result->records ? linesOf(*result->records) : QList<QByteArray>();
    }

    QString recordsFile() const { return dir_.filePath(QStringLiteral("records.txt")); }

    // Records `count` down to 1, record `bad` weighed at an hour that does
    // not exist.
    void writeRecords(int count, int bad) {
        QFile file(recordsFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int number = count; number >= 1; --number) {
            QByteArray line = recordLine(number).chopped(2);
            if (number == bad) {
                const qsizetype time = line.indexOf(';', line.indexOf(';') + 1) + 1;
                line.replace(time, 8, "25:00:00");
            }
            file.write(line + '\n');
        }
    }

    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(ReadPipelineTest)
#include "tst_ReadPipeline.moc"
