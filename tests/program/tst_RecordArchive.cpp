/*
 * Checks RecordArchive against each storage backend that ArchiveTestBackend::addRows supplies.
 * Each test opens a fresh archive and writes finished reads built from generated scale records. It
 * then checks the WriteOutcome counters, the rows it counts through the backend's own connection,
 * what loads back, and integrityCheck. Incremental tests follow the caller's order: loadSnapshot,
 * planRead, verifyIncremental, applyVerdict on the FinishedRead, then write. A verdict only
 * reaches the archive through that last step. The last test opens one new archive from two threads
 * at once to check that its tables are made a single time.
 */
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <memory>

#include "ArchiveTestSupport.h"
#include "CoreTestSupport.h"
#include "IncrementalRead.h"
#include "RecordArchive.h"

namespace {

// Identity shared by every test that does not build its own with testIdentity; key() and
// archiveFullRead default to it.
const ReadIdentity kScale = testIdentity();

// Key under which snapshots and planRead find the scale's memory; the default is kScale's key.
ScaleKey key(const ReadIdentity& identity = kScale) {
    return identity.key();
}

// A complete full read of a memory of `count` records, as the first read of
// the scale.
WriteOutcome archiveFullRead(RecordArchive& archive, qint64 count, int variant = 0,
                             const ReadIdentity& identity = kScale) {
    // Passing no plan makes this the scale's first read. scaleRecords(count, 1, variant) yields
    // records count down to 1, and variant picks other weighings under the same numbers.
    return archive.write(finishedRead(identity, count, scaleRecords(count, 1, variant)));
}

// Counts rows through the backend's own connection rather than through the archive. The table name
// is pasted into the SQL, so callers pass only fixed literals.
qint64 rowCount(ArchiveTestBackend& backend, const char* table) {
    return backend.ownValue(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)))
        .toLongLong();
}

}  // namespace

class RecordArchiveTest : public QObject {
    Q_OBJECT

private slots:
    // Making this a data function runs every test once for each backend row that addRows adds.
    void initTestCase_data() { ArchiveTestBackend::addRows(); }

    // A first read must start a new memory, count all 31 lines as added, and load back byte for
    // byte with the scale identity and connection text it came with.
    void aFirstReadStartsAMemoryKeepingLinesAndFields() {
        ARCHIVE_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        RecordSet records;
        TestRecord odd;  // masses no float text would show plainly
        odd.recordId = 31;
        // Negative zero, NaN and infinity stand in the line as "-0", "nan" and "inf". Comparing
        // the loaded set with the written one shows that both the line and the parsed values
        // survive storage.
        odd.net = -0.0f;
        odd.gross = std::numeric_limits<float>::quiet_NaN();
        odd.tare = std::numeric_limits<float>::infinity();
        // Raw bytes that are not plain text, kept in the record line exactly as given.
        odd.userId = "\x01\x7f\xc3";
        const AlibiRecord oddRecord = odd.view();
        // Record 31 goes on top of records 30..1, so the read holds 31 distinct numbers and the
        // count passed below is 31.
        records.append("31;2024-01-05;12:00:01;3;\x01\x7f\xc3;P2;-0;nan;inf;kg;3;1\r\n",
                       &oddRecord);
        records.append(scaleRecords(30, 1));

        const WriteOutcome outcome = archive.write(finishedRead(kScale, 31, records));
        QVERIFY_ARCHIVE_OK(outcome.problem);
        QVERIFY(outcome.newMemory);
        QCOMPARE(outcome.added, qint64(31));
        QCOMPARE(outcome.alreadyHeld, qint64(0));
        QCOMPARE(outcome.setAside, qint64(0));

        const ArchiveResult<MemoryContent> content = archive.loadMemory(outcome.memoryId);
        QVERIFY_ARCHIVE_OK(content.problem);
        QCOMPARE(compareRecordSets(content.value.records, records), QString());
        QCOMPARE(content.value.identity.type, kScale.type);
        QCOMPARE(content.value.identity.serialNumber, kScale.serialNumber);
        QCOMPARE(content.value.identity.productionDate, kScale.productionDate);
        QCOMPARE(content.value.identity.columnLine, kScale.columnLine);
        // One alibi_read row per write. The connection column keeps the text that the finishedRead
        // helper records for the read.
        QCOMPARE(rowCount(backend, "alibi_read"), qint64(1));
        QCOMPARE(backend.ownValue(QStringLiteral("SELECT connection FROM alibi_read")).toString(),
                 QStringLiteral("COM /dev/ttyUSB0 9600 8 N"));
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
    }

    void aRecordReadTwiceIsStoredOnce() {
        ARCHIVE_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        const WriteOutcome first = archiveFullRead(archive, 40);
        QVERIFY_ARCHIVE_OK(first.problem);
        // planRead with no snapshot and ReadMode::Full gives a plan for reading everything again,
        // like a user asking for a full read.
        const WriteOutcome second = archive.write(
            finishedRead(kScale, 40, scaleRecords(40, 1), planRead(nullptr, 40, ReadMode::Full)));
        QVERIFY_ARCHIVE_OK(second.problem);
        // Same lines under the same numbers let the second read join the first memory. All 40
        // count as alreadyHeld, and the record table keeps 40 rows while alibi_read gains a second
        // row.
        QCOMPARE(second.memoryId, first.memoryId);
        QVERIFY(!second.newMemory);
        QCOMPARE(second.added, qint64(0));
        QCOMPARE(second.alreadyHeld, qint64(40));
        QCOMPARE(rowCount(backend, "record"), qint64(40));
        QCOMPARE(rowCount(backend, "alibi_read"), qint64(2));
        QCOMPARE(rowCount(backend, "memory"), qint64(1));
        // The record keeps the read that first brought it.
        QCOMPARE(backend.ownValue(QStringLiteral("SELECT count(DISTINCT read_id) FROM record"))
                     .toLongLong(),
                 qint64(1));
    }

    // The read carries records 5, 4 and 3, then record 3 again with the same line, then record 2
    // as variant 1, then records 2 and 1 as variant 0, then a line that is no record at all.
    void linesThatAreNoRecordAreKeptWithTheirRead() {
        ARCHIVE_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        // Five distinct numbers (5..1) give added = 5. The identical repeat of record 3 is neither
        // added nor set aside.
        RecordSet records = scaleRecords(5, 3);
        records.append(scaleRecords(3, 3));     // the same line twice: one record
        // This variant-1 line of record 2 comes first, so it becomes record 2.
        records.append(scaleRecords(2, 2, 1));  // record 2 as another memory has it
        records.append(scaleRecords(2, 1));     // and as this one does
        records.append("\xfe garbage\r\n", nullptr);
        const WriteOutcome outcome = archive.write(finishedRead(kScale, 5, records));
        QVERIFY_ARCHIVE_OK(outcome.problem);
        QCOMPARE(outcome.added, qint64(5));
        // Two lines are set aside: the variant-0 line of record 2, which conflicts with the one
        // already taken, and the garbage line.
        QCOMPARE(outcome.setAside, qint64(2));
        // One read_line row for the conflicting record 2 and one for the garbage.
        QCOMPARE(rowCount(backend, "read_line"), qint64(1 + 1));
        // The first line under a number is the record; the other is kept aside.
        QCOMPARE(backend.ownValue(QStringLiteral("SELECT line FROM read_line ORDER BY position"))
                     .toByteArray(),
                 recordLine(2));
        // Ordered by position, the garbage line comes last because it came last in the read.
        QCOMPARE(
            backend.ownValue(QStringLiteral("SELECT line FROM read_line ORDER BY position DESC"))
                .toByteArray(),
            QByteArray("\xfe garbage\r\n"));
        // The record row holds the first line seen under number 2, the variant-1 one.
        QCOMPARE(backend.ownValue(QStringLiteral("SELECT line FROM record WHERE record_no = 2"))
                     .toByteArray(),
                 recordLine(2, 1));
    }

    // New records above the 300 archived ones; 0 checks an incremental read that brings only its
    // stop record.
    void anIncrementalReadGivesTheGridOfAFullRead_data() {
        QTest::addColumn<qint64>("newRecords");
        QTest::newRow("nothing new") << qint64(0);
        QTest::newRow("one new") << qint64(1);
        QTest::newRow("50 new") << qint64(50);
    }

    void anIncrementalReadGivesTheGridOfAFullRead() {
        ARCHIVE_BACKEND(backend);
        QFETCH(qint64, newRecords);
        // With 300 archived and, say, 50 new, count is 350, and the plan stops after record 300.
        constexpr qint64 kArchived = 300;
        const qint64 count = kArchived + newRecords;
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        const WriteOutcome first = archiveFullRead(archive, kArchived);
        QVERIFY_ARCHIVE_OK(first.problem);

        const ArchiveResult<ArchiveSnapshot> snapshot = archive.loadSnapshot();
        QVERIFY_ARCHIVE_OK(snapshot.problem);
        const ReadPlan plan = planRead(snapshot.value, key(), count, ReadMode::Automatic);
        // Automatic mode picks Incremental because the scale's memory is archived and count is
        // above its top.
        QCOMPARE(plan.kind, ReadPlan::Kind::Incremental);
        QCOMPARE(plan.stopAfter, kArchived);
        // What the library stores when it ends the transfer after the stop record.
        const RecordSet fetched = scaleRecords(count, kArchived);
        // The last argument true marks the transfer as ended normally; a later test passes false
        // and gets Unfinished.
        const ReadVerdict verdict = verifyIncremental(snapshot.value, plan, count, fetched, true);
        QVERIFY2(verdict.kind == ReadVerdict::Kind::Verified, qPrintable(verdict.why));

        FinishedRead read = finishedRead(kScale, count, fetched, plan);
        // The verdict carries the memory the read was verified against. Writing without it would
        // not tie the read to that memory.
        read.applyVerdict(verdict);
        const WriteOutcome outcome = archive.write(read);
        QVERIFY_ARCHIVE_OK(outcome.problem);
        QCOMPARE(outcome.memoryId, first.memoryId);
        QCOMPARE(outcome.added, newRecords);
        // Only the overlap record 300 was already held; added equals newRecords, so 50 for the "50
        // new" row.
        QCOMPARE(outcome.alreadyHeld, qint64(1));

        // Records below verdict.olderBelow fill in what the incremental read skipped. Fetched plus
        // older must then equal a full read of 1..count in records and in grid texts.
        const ArchiveResult<RecordSet> older =
            archive.loadRecords(verdict.memoryId, verdict.olderBelow);
        QVERIFY_ARCHIVE_OK(older.problem);
        RecordSet grid = fetched;
        grid.append(older.value);
        const RecordSet fullRead = scaleRecords(count, 1);
        QCOMPARE(compareRecordSets(grid, fullRead), QString());
        QCOMPARE(gridTexts(grid), gridTexts(fullRead));

        const ArchiveResult<ArchiveSnapshot> after = archive.loadSnapshot();
        QVERIFY_ARCHIVE_OK(after.problem);
        // With no gap, both the unbroken top and the record count reach count, for example 350.
        QCOMPARE(after.value.memoryFor(key())->unbrokenTop, count);
        QCOMPARE(after.value.memoryFor(key())->recordCount, count);
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
    }

    // Pages hold the records of one load, oldest range first; a caller may
    // stop after any page.
    void recordsComeInPagesAsOneLoadGivesThem() {
        // Twenty-five records are archived; loadRecords and loadRecordPages take an exclusive
        // upper bound, so 25 gives records 1..24.
        ARCHIVE_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        const WriteOutcome written = archiveFullRead(archive, 25);
        QVERIFY_ARCHIVE_OK(written.problem);
        const ArchiveResult<RecordSet> whole = archive.loadRecords(written.memoryId, 25);
        QVERIFY_ARCHIVE_OK(whole.problem);

        // First all three pages are taken; then the loop stops after one page to show that a false
        // return from take ends the load.
        for (const int pagesWanted : {3, 1}) {
            qint64 counted = -1;
            QList<QPair<qint64, qint64>> ranges;
            RecordSet newestFirst;
            ArchiveReader::RecordPages pages;
            // counted is reported before the pages arrive: 24 records below 25.
            pages.counted = [&](qint64 count) {
                counted = count;
                return true;
            };
            // Each page is put in front of those already taken. Pages come oldest range first, so
            // the result ends newest first, as loadRecords returns it.
            pages.take = [&](RecordSet page, qint64 lowest, qint64 below) {
                ranges.append({lowest, below});
                page.append(newestFirst);
                newestFirst = page;
                // Returning false once pagesWanted pages have come stops loadRecordPages.
                return ranges.size() < pagesWanted;
            };
            QVERIFY_ARCHIVE_OK(archive.loadRecordPages(written.memoryId, 25, 10, pages));
            QCOMPARE(counted, qint64(24));
            // Page size 10 over records 1..24 gives half-open ranges [1,11), [11,21) and [21,25).
            const QList<QPair<qint64, qint64>> all{{1, 11}, {11, 21}, {21, 25}};
            QCOMPARE(ranges, all.first(pagesWanted));
            if (pagesWanted == 3) {
                QCOMPARE(compareRecordSets(newestFirst, whole.value), QString());
            } else {
                // After one page only records 10..1 are held, newest first, so record 10 leads.
                QCOMPARE(newestFirst.size(), size_t(10));
                QCOMPARE(newestFirst.recordId(0), qint64(10));
            }
        }
    }

    // 100 records are archived, and the scale now reports 40, fewer than the archive holds.
    // planRead names the reason CountBelowArchive, and the write starts a new memory while the old
    // one keeps its 100 records.
    void aClearedMemoryStartsAnotherOne() {
        ARCHIVE_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        const WriteOutcome first = archiveFullRead(archive, 100);
        const ArchiveResult<ArchiveSnapshot> snapshot = archive.loadSnapshot();
        const ReadPlan plan = planRead(snapshot.value, key(), 40, ReadMode::Automatic);
        QCOMPARE(plan.reason, ReadPlan::Reason::CountBelowArchive);
        // Records 1..40 again, but other weighings: they differ from the archive's.
        const WriteOutcome outcome =
            archive.write(finishedRead(kScale, 40, scaleRecords(40, 1, 1), plan));
        QVERIFY_ARCHIVE_OK(outcome.problem);
        QVERIFY(outcome.newMemory);
        QVERIFY(outcome.memoryId != first.memoryId);
        QCOMPARE(compareRecordSets(archive.loadMemory(first.memoryId).value.records,
                                   scaleRecords(100, 1)),
                 QString());
        QCOMPARE(compareRecordSets(archive.loadMemory(outcome.memoryId).value.records,
                                   scaleRecords(40, 1, 1)),
                 QString());
        // The next read continues the new memory.
        QCOMPARE(archive.loadSnapshot().value.memoryFor(key())->memoryId, outcome.memoryId);
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
    }

    // Two ways the overlap record can fail to match the archive during an incremental read of 320
    // over 300 archived records.
    void aMismatchFallsBackToAFullReadIntoANewMemory_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<qint64>("firstFetched");
        // Another scale answering to the same type and serial number: other
        // lines under the archive's numbers.
        QTest::newRow("another scale, same serial") << 2 << qint64(320);
        // The same weighings renumbered: the first line is not the count.
        QTest::newRow("renumbered") << 0 << qint64(319);
    }

    // The mismatched read is written to a new memory, and the fallback full read joins that same
    // memory. With variant 2, 320 records minus the 21 fetched (320..300) leaves 299 added. With
    // renumbering, 319 minus 20 is also 299.
    void aMismatchFallsBackToAFullReadIntoANewMemory() {
        ARCHIVE_BACKEND(backend);
        QFETCH(int, variant);
        QFETCH(qint64, firstFetched);
        constexpr qint64 kCount = 320;
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        const WriteOutcome first = archiveFullRead(archive, 300);
        const ArchiveSnapshot snapshot = archive.loadSnapshot().value;
        const ReadPlan plan = planRead(snapshot, key(), kCount, ReadMode::Automatic);
        QCOMPARE(plan.kind, ReadPlan::Kind::Incremental);
        // Fetched runs from firstFetched down to 300; renumbering puts 319, not the reported 320,
        // on top.
        const RecordSet fetched = scaleRecords(firstFetched, 300, variant);
        const ReadVerdict verdict = verifyIncremental(snapshot, plan, kCount, fetched, true);
        QCOMPARE(verdict.kind, ReadVerdict::Kind::Mismatch);

        // The incremental read's records are archived, but not with the memory
        // they did not fit; the fallback then reads all and files it there too.
        FinishedRead failed = finishedRead(kScale, kCount, fetched, plan);
        failed.applyVerdict(verdict);
        const WriteOutcome partial = archive.write(failed);
        QVERIFY_ARCHIVE_OK(partial.problem);
        // A Mismatch verdict keeps the fetched records out of the first memory, which must still
        // load as the original 300.
        QVERIFY(partial.memoryId != first.memoryId);
        const RecordSet everything = scaleRecords(firstFetched, 1, variant);
        const WriteOutcome full =
            archive.write(finishedRead(kScale, kCount, everything, fallbackPlan(verdict)));
        QVERIFY_ARCHIVE_OK(full.problem);
        QCOMPARE(full.memoryId, partial.memoryId);
        QCOMPARE(full.added, qint64(everything.size()) - qint64(fetched.size()));

        QCOMPARE(compareRecordSets(archive.loadMemory(first.memoryId).value.records,
                                   scaleRecords(300, 1)),
                 QString());
        QCOMPARE(compareRecordSets(archive.loadMemory(full.memoryId).value.records, everything),
                 QString());
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
    }

    // A different type under kScale's serial number is not found in the snapshot, so it plans as
    // NotArchived and gets a scale row of its own.
    void anotherTypeUnderTheSameSerialIsAnotherScale() {
        ARCHIVE_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        archiveFullRead(archive, 50);
        const ReadIdentity other = testIdentity(QStringLiteral("PUE 7"), kScale.serialNumber);
        const ArchiveSnapshot snapshot = archive.loadSnapshot().value;
        QCOMPARE(planRead(snapshot, key(other), 50, ReadMode::Automatic).reason,
                 ReadPlan::Reason::NotArchived);
        const WriteOutcome outcome = archiveFullRead(archive, 50, 0, other);
        QVERIFY_ARCHIVE_OK(outcome.problem);
        QVERIFY(outcome.newMemory);
        QCOMPARE(rowCount(backend, "scale"), qint64(2));
    }

    // An unbroken top below the newest number makes the incremental read stop at the gap, so the
    // gap is filled.
    void gapsLetTheReadStopOnlyBelowThem() {
        ARCHIVE_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        // A scale whose transfer skipped 51..80 left the memory with a gap.
        RecordSet withGap = scaleRecords(100, 81);
        withGap.append(scaleRecords(50, 1));
        const WriteOutcome first = archive.write(finishedRead(kScale, 100, withGap));
        QVERIFY_ARCHIVE_OK(first.problem);

        const ArchiveSnapshot snapshot = archive.loadSnapshot().value;
        const MemoryState* memory = snapshot.memoryFor(key());
        QVERIFY(memory != nullptr);
        QCOMPARE(memory->unbrokenTop, qint64(50));
        QCOMPARE(memory->newestNumber, qint64(100));
        QCOMPARE(memory->upperLines.size(), size_t(21));
        const ReadPlan plan = planRead(snapshot, key(), 110, ReadMode::Automatic);
        // The plan stops after 50, the unbroken top, not after 100, the newest record.
        QCOMPARE(plan.stopAfter, qint64(50));

        // Records 110..50 are fetched. Already held: 100..81 (20) and 50 (1), 21 in all. Added:
        // 110..101 (10) and 80..51 (30), 40 in all.
        const RecordSet fetched = scaleRecords(110, 50);
        const ReadVerdict verdict = verifyIncremental(snapshot, plan, 110, fetched, true);
        QVERIFY2(verdict.kind == ReadVerdict::Kind::Verified, qPrintable(verdict.why));
        FinishedRead read = finishedRead(kScale, 110, fetched, plan);
        read.applyVerdict(verdict);
        const WriteOutcome outcome = archive.write(read);
        QVERIFY_ARCHIVE_OK(outcome.problem);
        QCOMPARE(outcome.memoryId, first.memoryId);
        QCOMPARE(outcome.added, qint64(40));
        QCOMPARE(outcome.alreadyHeld, qint64(21));
        // Filling 51..80 makes the memory unbroken up to the new top, 110.
        QCOMPARE(archive.loadSnapshot().value.memoryFor(key())->unbrokenTop, qint64(110));
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
    }

    void aReadBrokenOffPartWayKeepsWhatItGot() {
        ARCHIVE_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        const WriteOutcome first = archiveFullRead(archive, 100);

        // A full read that broke off below the archive's newest record shows
        // where it belongs and joins that memory.
        const ReadPlan full = planRead(archive.loadSnapshot().value, key(), 130, ReadMode::Full);
        const WriteOutcome overlapping =
            archive.write(finishedRead(kScale, 130, scaleRecords(130, 90), full, false));
        QVERIFY_ARCHIVE_OK(overlapping.problem);
        QCOMPARE(overlapping.memoryId, first.memoryId);
        QCOMPARE(overlapping.added, qint64(30));
        // The newest alibi_read row keeps that the read was not complete.
        QCOMPARE(
            backend.ownValue(QStringLiteral("SELECT complete FROM alibi_read ORDER BY id DESC"))
                .toInt(),
            0);

        // One that broke off among new records alone cannot show it and is
        // kept as a memory of its own rather than mixed in.
        ArchiveSnapshot snapshot = archive.loadSnapshot().value;
        ReadPlan plan = planRead(snapshot, key(), 160, ReadMode::Automatic);
        QCOMPARE(plan.stopAfter, qint64(130));
        // Records 160..150 never reach the stop record 130, so nothing ties them to the archive
        // and the verdict is Unfinished.
        const RecordSet cut = scaleRecords(160, 150);
        const ReadVerdict unfinished = verifyIncremental(snapshot, plan, 160, cut, false);
        QCOMPARE(unfinished.kind, ReadVerdict::Kind::Unfinished);
        FinishedRead broken = finishedRead(kScale, 160, cut, plan);
        broken.applyVerdict(unfinished);
        const WriteOutcome apart = archive.write(broken);
        QVERIFY_ARCHIVE_OK(apart.problem);
        QVERIFY(apart.newMemory);

        // The next read still continues the memory of the last complete read.
        snapshot = archive.loadSnapshot().value;
        // The snapshot still points at the first memory, not the one the unfinished read made.
        QCOMPARE(snapshot.memoryFor(key())->memoryId, first.memoryId);
        plan = planRead(snapshot, key(), 160, ReadMode::Automatic);
        // A complete read of 160..130 overlaps at 130 and verifies. Records 160..131 are added to
        // the first memory even though the apart memory already holds 160..150.
        const RecordSet fetched = scaleRecords(160, 130);
        const ReadVerdict verdict = verifyIncremental(snapshot, plan, 160, fetched, true);
        QCOMPARE(verdict.kind, ReadVerdict::Kind::Verified);
        FinishedRead read = finishedRead(kScale, 160, fetched, plan);
        read.applyVerdict(verdict);
        const WriteOutcome outcome = archive.write(read);
        QCOMPARE(outcome.memoryId, first.memoryId);
        QCOMPARE(compareRecordSets(archive.loadMemory(first.memoryId).value.records,
                                   scaleRecords(160, 1)),
                 QString());
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
    }

    // The write either hits a database error or is stopped by its progress callback returning
    // false.
    void aFailedWriteLeavesNoTrace_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("a statement fails half-way") << false;
        QTest::newRow("the caller cancels") << true;
    }

    // A 900-record write for a new scale must fail or cancel as a whole, leaving exactly the
    // 20-record first read: one scale, one memory, one read.
    void aFailedWriteLeavesNoTrace() {
        ARCHIVE_BACKEND(backend);
        QFETCH(bool, cancel);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        QVERIFY_ARCHIVE_OK(archiveFullRead(archive, 20).problem);
        if (!cancel) {
            QString error;
            // The trigger raises an error when record 450 is inserted, so the write fails after
            // earlier records of the same transaction went in. The second form needs a plpgsql
            // function before the trigger.
            const QStringList trigger =
                backend.isSqlite()
                    ? QStringList{QStringLiteral(
                          "CREATE TRIGGER fail_at_450 BEFORE INSERT ON record WHEN "
                          "NEW.record_no = 450 BEGIN SELECT RAISE(ABORT, 'injected'); END")}
                    : QStringList{
                          QStringLiteral("CREATE FUNCTION fail_at_450() RETURNS trigger LANGUAGE "
                                         "plpgsql AS $$ BEGIN IF NEW.record_no = 450 THEN RAISE "
                                         "EXCEPTION 'injected'; END IF; RETURN NEW; END $$"),
                          QStringLiteral("CREATE TRIGGER fail_at_450 BEFORE INSERT ON "
                                         "record FOR EACH ROW EXECUTE FUNCTION "
                                         "fail_at_450()")};
            // The trigger is made through the backend's own connection, which is closed again
            // afterwards.
            QVERIFY2(backend.execOwn(trigger, &error), qPrintable(error));
            backend.closeOwn();
        }
        const ReadIdentity other = testIdentity(QStringLiteral("PUE 7"), 99);
        qint64 progressCalls = 0;
        const WriteOutcome outcome =
            archive.write(finishedRead(other, 900, scaleRecords(900, 1)), [&](qint64, qint64) {
                ++progressCalls;
                return !cancel;
            });
        QCOMPARE(archiveProblemName(outcome.problem.kind),
                 archiveProblemName(cancel ? ArchiveProblem::Kind::Cancelled
                                           : ArchiveProblem::Kind::Failed));
        // Records went in before it failed, inside the transaction.
        QVERIFY(progressCalls >= 1);
        // No new scale, memory, read or record row survives, so the scale row made early in the
        // write was rolled back with the rest.
        QCOMPARE(rowCount(backend, "scale"), qint64(1));
        QCOMPARE(rowCount(backend, "memory"), qint64(1));
        QCOMPARE(rowCount(backend, "alibi_read"), qint64(1));
        QCOMPARE(rowCount(backend, "record"), qint64(20));
        if (!cancel) {
            // The injected trigger is no part of the archive: the check names it.
            QCOMPARE(archiveProblemName(archive.integrityCheck().kind),
                     archiveProblemName(ArchiveProblem::Kind::Damaged));
            // Dropping the trigger needs the table name on the non-SQLite backend, which the else
            // branch appends.
            QVERIFY(
                backend.execOwn({QStringLiteral("DROP TRIGGER fail_at_450") +
                                 (backend.isSqlite() ? QString() : QStringLiteral(" ON record"))}));
            backend.closeOwn();
        }
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
        // And the archive goes on working.
        QVERIFY_ARCHIVE_OK(archiveFullRead(archive, 30).problem);
    }

    // listScales returns each scale with its memories. In the expected order, the memory written
    // later comes before the older one.
    void browsingListsScalesAndTheirMemories() {
        ARCHIVE_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        const WriteOutcome oldMemory = archiveFullRead(archive, 60);
        const ReadIdentity other = testIdentity(QStringLiteral("PUE 7"), 12);
        const WriteOutcome otherScale = archiveFullRead(archive, 7, 0, other);
        // Ten records under variant 1 differ from the archived 60, so this read starts a second
        // memory for kScale.
        const WriteOutcome newMemory = archive.write(finishedRead(
            kScale, 10, scaleRecords(10, 1, 1), planRead(nullptr, 10, ReadMode::Automatic)));
        QVERIFY_ARCHIVE_OK(newMemory.problem);

        const ArchiveResult<std::vector<ArchivedScale>> scales = archive.listScales();
        QVERIFY_ARCHIVE_OK(scales.problem);
        QCOMPARE(scales.value.size(), size_t(2));
        QCOMPARE(scales.value[0].type, QStringLiteral("PUE 7"));
        QCOMPARE(scales.value[0].serialNumber, 12);
        QCOMPARE(scales.value[0].memories.size(), size_t(1));
        QCOMPARE(scales.value[0].memories[0].memoryId, otherScale.memoryId);
        QCOMPARE(scales.value[1].type, kScale.type);
        QCOMPARE(scales.value[1].productionDate, kScale.productionDate);
        QCOMPARE(scales.value[1].memories.size(), size_t(2));
        QCOMPARE(scales.value[1].memories[0].memoryId, newMemory.memoryId);
        QCOMPARE(scales.value[1].memories[0].recordCount, qint64(10));
        QCOMPARE(scales.value[1].memories[1].memoryId, oldMemory.memoryId);
        // The older memory keeps its newest record number, 60, and the time of its last read.
        QCOMPARE(scales.value[1].memories[1].newestNumber, qint64(60));
        QVERIFY(scales.value[1].memories[1].lastReadAt.isValid());

        // A memory the scale no longer holds fills the grid as its read did.
        const ArchiveResult<MemoryContent> content = archive.loadMemory(oldMemory.memoryId);
        QVERIFY_ARCHIVE_OK(content.problem);
        QCOMPARE(gridTexts(content.value.records), gridTexts(scaleRecords(60, 1)));
        // Asking for a memory id that does not exist reports Failed, not an empty result.
        QCOMPARE(archive.loadMemory(9999).problem.kind, ArchiveProblem::Kind::Failed);
    }

    // Two programs (the window and the scale service, two workers of the
    // service) may open a brand-new archive at the same moment: both get it,
    // with its tables made once.
    void twoConnectionsOpeningANewArchiveAtOnceBothGetIt() {
        ARCHIVE_BACKEND(backend);
        // Eight rounds, each on a fresh archive, give the race between the two opens several
        // chances to happen.
        for (int round = 0; round < 8; ++round) {
            const ArchiveConfig config = backend.freshArchive();
            // Each thread constructs its archive and releases ready, then waits on go. The main
            // thread releases go only after both are ready, so the two open calls start together.
            QSemaphore ready;
            QSemaphore go;
            ArchiveProblem opened[2];
            std::unique_ptr<QThread> openers[2];
            for (int i = 0; i < 2; ++i) {
                openers[i].reset(QThread::create([&, i] {
                    RecordArchive archive;
                    ready.release();
                    go.acquire();
                    // Each thread writes only its own slot, and the slots are read only after wait
                    // returns.
                    opened[i] = archive.open(config);
                }));
                openers[i]->start();
            }
            ready.acquire(2);
            go.release(2);
            for (auto& opener : openers) {
                // Waits at most 30 seconds per thread so that a hang fails the test instead of
                // blocking.
                QVERIFY(opener->wait(30000));
            }
            QVERIFY_ARCHIVE_OK(opened[0]);
            QVERIFY_ARCHIVE_OK(opened[1]);
            // Exactly one schema_version row shows that the tables were made once, not by both
            // opens.
            QCOMPARE(backend
                         .ownValue(QStringLiteral("SELECT count(*) FROM archive_meta WHERE "
                                                  "name = 'schema_version'"))
                         .toLongLong(),
                     qint64(1));
            backend.closeOwn();
        }
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(RecordArchiveTest)
#include "tst_RecordArchive.moc"
