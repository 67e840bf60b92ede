/*
 * Drives the real main window end to end against a scale-sim child process on a pseudo-terminal,
 * with every test run once per archive backend row. Each test points the settings at a fresh
 * archive, starts the simulator with a trace file, opens a TMainForm and reads through
 * readAndArchive, which also waits for the pipeline's readFiled signal so the archive write has
 * ended before anything is checked. Request counts come from the trace: traceSize marks the offset
 * before a read and requestsSince counts the requests logged after it. Results are checked in the
 * grid, the labels, exported CSV files and by opening the archive directly with RecordArchive.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <csignal>
#include <memory>
#include <tuple>

#include "ArchiveSettings.h"
#include "ArchiveTestSupport.h"
#include "ArchiveThread.h"
#include "LoopbackAddresses.h"
#include "RecordArchive.h"
#include "RecordTableModel.h"
#include "ScaleSimProcess.h"
#include "TArchiveDialog.h"
#include "TMainForm.h"
#include "TestSupport.h"

// The real window reading scale-sim with the record archive, on SQLite and on
// the PostgreSQL server of the test fixture: repeat reads fetch only what is
// new, reads that do not fit the archive are read again in full, and the
// archive can be browsed with no scale attached.
namespace {

// Record lines of a memory numbered from `from` down to `downTo`, as a
// records file holds them (variant: other texts under the same numbers).
QByteArray memoryFile(qint64 from, qint64 downTo, int variant) {
    QByteArray lines;
    for (qint64 number = from; number >= downTo; --number) {
        // chopped(2) drops the two-byte line ending recordLine gives and a single '\n' takes its
        // place. Numbers run downwards, newest first: memoryFile(5, 1, 0) yields five lines
        // numbered 5, 4, 3, 2, 1.
        lines += recordLine(number, variant).chopped(2) + '\n';
    }
    return lines;
}

// Turns a records file back into record lines so it can be compared with what the archive stored.
QList<QByteArray> linesOf(const QByteArray& file) {
    QList<QByteArray> lines;
    // Empty pieces are skipped, so the file's final '\n' adds no line; "2;..\n1;..\n" gives two
    // entries, each ending in "\r\n" again.
    for (const QByteArray& line : file.split('\n')) {
        if (!line.isEmpty()) {
            lines.append(line + "\r\n");
        }
    }
    return lines;
}

// One entry per record in the set's own order, so a whole archived memory compares with
// linesOf(file) in a single QCOMPARE.
QList<QByteArray> linesOf(const RecordSet& records) {
    QList<QByteArray> lines;
    for (size_t i = 0; i < records.size(); ++i) {
        lines.append(records.line(i).toByteArray());
    }
    return lines;
}

}  // namespace

// Private slots are run by QtTest in declaration order; the fields below hold the per-test state
// the helpers share.
class TMainFormArchiveTest : public QObject {
    Q_OBJECT

private slots:
    // Global data rows: every test function runs once per archive backend, and tests tied to one
    // backend read backendName and skip the others.
    void initTestCase_data() { ArchiveTestBackend::addRows(); }

    // With no simulator binary nothing here can run, so the whole suite is skipped rather than
    // failing.
    void initTestCase() {
        if (scaleSimPath().isEmpty() || !QFile::exists(scaleSimPath())) {
            QSKIP("scale-sim is not built");
        }
    }

    // Runs before each test and data row: the temporary settings and the answerer's recorded
    // messages are cleared, and the file-dialog answer is reset to an empty string, the same state
    // exportCsv restores after each export.
    void init() {
        settings_.clear();
        answerer_.clear();
        answerer_.setFileDialogAnswer(QString());
    }

    // The window is destroyed before the simulator, so each test starts with neither.
    void cleanup() {
        form_.reset();
        sim_.reset();
    }

    void repeatReadFetchesOnlyTheNewRecordsAndShowsTheWholeMemory() {
        ARCHIVE_BACKEND(backend);
        config_ = backend.freshArchive();
        // A 200-record memory; the --grow value is the number of records the simulator adds when
        // it gets SIGUSR1.
        startScale({"--records", "200", "--seed", "3", "--grow", "30"});
        openWindow();
        QVERIFY(readAndArchive());
        // The first read has nothing archived to stop at, so it is a full read and all 200 records
        // are fresh.
        QCOMPARE(form_->archiveNotice().kind, ArchiveNotice::Kind::FullArchived);
        QCOMPARE(form_->archiveNotice().fresh, qint64(200));

        // The program starts again; the scale has weighed 30 times since.
        form_.reset();
        // SIGUSR1 makes the simulator add its 30 records; the wait ends once it reports a count of
        // 230.
        QVERIFY(sim_->SignalAndWait(SIGUSR1, "records 230"));
        openWindow();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // The trace offset before the read, so only this read's requests are counted.
        qint64 mark = traceSize();
        QVERIFY(readAndArchive());
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        // The 30 new records and the one checked against the archive.
        QCOMPARE(requestsSince(mark), 31);
        const ArchiveNotice notice = form_->archiveNotice();
        QCOMPARE(notice.kind, ArchiveNotice::Kind::Incremental);
        // 30 fresh plus 200 from the archive make the 230 rows checked in the grid and the record
        // count label below.
        QCOMPARE(notice.fresh, qint64(30));
        QCOMPARE(notice.fromArchive, qint64(200));
        QCOMPARE(child<QLabel>(*form_, "lbArchiwum")->text(),
                 QStringLiteral("Odczyt przyrostowy: nowe 30, z archiwum 200"));
        const QList<QStringList> incremental = gridRows(*form_);
        const QByteArray incrementalCsv = exportCsv("incremental.csv");
        QCOMPARE(incremental.size(), 230);
        QCOMPARE(child<QLabel>(*form_, "lbLiczbaRekordow")->text(), QStringLiteral("230"));
        // The 30 records this read added are marked, and the newest is in view.
        auto* grid = child<QTableView>(*form_, "DBGrid1");
        const QAbstractItemModel* shown = grid->model();
        // Exactly the rows numbered 201 to 230 must carry kAddedRole; any row at or below 200 must
        // not.
        for (int row = 0; row < shown->rowCount(); ++row) {
            const bool added = shown->index(row, 0).data(RecordTableModel::kAddedRole).toBool();
            QCOMPARE(added, shown->index(row, 0).data().toInt() > 200);
        }
        // The view scrolls once it has laid out the new rows, in the event loop.
        QTRY_VERIFY2(grid->viewport()->rect().intersects(grid->visualRect(shown->index(229, 0))),
                     "the newest record is out of view");

        // The full read, one check box away, brings the same grid and file.
        child<QCheckBox>(*form_, "chbPelnyOdczyt")->setChecked(true);
        // A full read of 230 records costs 231 requests, one more than the records, as the
        // 30-record full read further down costs 31.
        mark = traceSize();
        QVERIFY(readAndArchive());
        QCOMPARE(requestsSince(mark), 231);
        // The full read must give the same grid rows and a byte-identical CSV export as the
        // incremental one.
        QCOMPARE(gridRows(*form_), incremental);
        QCOMPARE(exportCsv("full.csv"), incrementalCsv);

        // One memory of 230 records; the check record and the full read's
        // copies were stored once.
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(config_));
        const auto scales = archive.listScales();
        QVERIFY_ARCHIVE_OK(scales.problem);
        QCOMPARE(scales.value.size(), size_t(1));
        QCOMPARE(scales.value[0].type, QStringLiteral("SIM 6/C1"));
        QCOMPARE(scales.value[0].serialNumber, 560123);
        QCOMPARE(scales.value[0].memories.size(), size_t(1));
        QCOMPARE(scales.value[0].memories[0].recordCount, qint64(230));
        // unbrokenTop equals the record count, so the memory has no gap from record 1 up to 230.
        QCOMPARE(scales.value[0].memories[0].unbrokenTop, qint64(230));
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
        // Each read with its kind, line, count and what it fetched.
        const QString connection =
            QStringLiteral("COM %1 9600 8 N").arg(QString::fromStdString(sim_->PtyPath()));
        // One row per read so far: the first full read fetched 200 of 200, the incremental one 31
        // (30 new plus the check record) with 230 announced, and the last full read 230 of 230.
        for (const auto& [kind, fetched, count] :
             {std::tuple{"full", 200, 200}, {"incremental", 31, 230}, {"full", 230, 230}}) {
            const QString reads = QStringLiteral(
                                      "SELECT count(*) FROM alibi_read WHERE kind = '%1' AND "
                                      "fetched_count = %2 AND announced_count = %3 AND "
                                      "complete = 1 AND connection = '%4'")
                                      .arg(QLatin1String(kind))
                                      .arg(fetched)
                                      .arg(count)
                                      .arg(connection);
            // Each query must find exactly one matching row, so no read is logged twice or with
            // other figures.
            QCOMPARE(backend.ownValue(reads).toLongLong(), qint64(1));
        }
        // Releases the backend's own connection used by ownValue.
        backend.closeOwn();
    }

    // A record the program cannot convert (an hour that does not exist) is
    // shown as a full read shows it, in an incremental read and when the
    // memory is browsed; it forces no later read to be a full one.
    void anUnconvertibleRecordShowsAsInAFullRead() {
        ARCHIVE_BACKEND(backend);
        config_ = backend.freshArchive();
        // First memory: records 5 down to 1, all convertible.
        writeRecordsFile(memoryFile(5, 1, 0));
        startScale({"--records-file", recordsFile().toStdString()});
        openWindow();
        QVERIFY(readAndArchive());
        QByteArray grown = memoryFile(7, 1, 0);
        const QByteArray seventh = recordLine(7, 0).chopped(2);
        // Only the full text of record 7's line is matched, so just that line gets the hour
        // changed from 12 to 25.
        grown.replace(seventh, QByteArray(seventh).replace(";12:", ";25:"));
        writeRecordsFile(grown);
        // SIGHUP makes the simulator reload the records file; the wait ends when it reports 7
        // records.
        QVERIFY(sim_->SignalAndWait(SIGHUP, "records 7"));
        const QString message = QStringLiteral(
            "Zapowiedziano rekordów: 7, odebrano: 7, nieczytelnych: 1.\n"
            "Nie udało się odczytać rekordów nr: 7.\n"
            "Każdy rekord, który dało się odczytać, jest w tabeli.");
        // Incremental first, then full: both must show 6 rows (7 records minus the unreadable one)
        // and the same single message, and the answerer is cleared each round so only that read's
        // messages count.
        for (const bool full : {false, true}) {
            child<QCheckBox>(*form_, "chbPelnyOdczyt")->setChecked(full);
            answerer_.clear();
            QVERIFY(readAndArchive());
            QCOMPARE(form_->archiveNotice().kind,
                     full ? ArchiveNotice::Kind::FullArchived : ArchiveNotice::Kind::Incremental);
            QCOMPARE(form_->stateText(), QStringLiteral("Niekompletny!"));
            QCOMPARE(gridRows(*form_).size(), 6);
            QCOMPARE(answerer_.messages().size(), size_t(1));
            QCOMPARE(answerer_.messages()[0].text, message);
        }
        // The record now lies below the stop record: the next read is
        // incremental all the same.
        QVERIFY(sim_->SignalAndWait(SIGUSR1, "records 8"));
        child<QCheckBox>(*form_, "chbPelnyOdczyt")->setChecked(false);
        QVERIFY(readAndArchive());
        QCOMPARE(form_->archiveNotice().kind, ArchiveNotice::Kind::Incremental);
        QCOMPARE(gridRows(*form_).size(), 7);

        answerer_.clear();
        // The browser is looked up by object name; it loads the archive asynchronously, so the
        // test waits up to 20 s for a memory to be chosen.
        child<QPushButton>(*form_, "btnPrzegladajArchiwum")->click();
        auto* browser = form_->findChild<TArchiveDialog*>(QStringLiteral("ArchiveDialog"));
        QVERIFY(browser != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(browser->chosenMemory() > 0, 20000);
        child<QPushButton>(*browser, "btnPokazArchiwum")->click();
        // Showing the archived memory brings the same message as a read, naming record 7 among
        // those it could not read.
        QTRY_COMPARE_WITH_TIMEOUT(answerer_.messages().size(), size_t(1), 20000);
        QCOMPARE(gridRows(*form_).size(), 7);
        QVERIFY(answerer_.messages()[0].text.contains(QStringLiteral("nr: 7.")));
    }

    void readsAfterAnEndedTransferWork() {
        ARCHIVE_BACKEND(backend);
        config_ = backend.freshArchive();
        startScale({"--records", "40", "--seed", "5"});
        openWindow();
        // The first read is full; the two rounds below are incremental with nothing new.
        QVERIFY(readAndArchive());
        // Each incremental read leaves the scale in the middle of its
        // transfer; the next read still gets its records.
        for (int round = 0; round < 2; ++round) {
            const qint64 mark = traceSize();
            QVERIFY(readAndArchive());
            // The expected text comes from the form's own texts, so the check holds in Polish in
            // round 0 and in English in round 1.
            QCOMPARE(form_->stateText(), form_->texts().text(u"success"));
            // With no new records, a read costs only the one request for the record checked
            // against the archive.
            QCOMPARE(requestsSince(mark), 1);
            QCOMPARE(form_->archiveNotice().kind, ArchiveNotice::Kind::Incremental);
            QCOMPARE(gridRows(*form_).size(), 40);
            if (round == 0) {
                // Switching to English after the first round lets the second round and the checks
                // below see the English texts.
                child<QToolButton>(*form_, "ENG")->click();
            }
        }
        QCOMPARE(form_->stateText(), QStringLiteral("Success!"));
        QCOMPARE(child<QLabel>(*form_, "lbArchiwum")->text(),
                 QStringLiteral("Incremental read: 0 new, 40 from the archive"));
        QCOMPARE(child<QCheckBox>(*form_, "chbPelnyOdczyt")->text(), QStringLiteral("Full read"));
        // Column 1's title also follows the language switch.
        QCOMPARE(gridTitles(*form_).value(1), QStringLiteral("Date_Time"));
        QVERIFY(sim_->SignalAndWait(SIGUSR1, "records 41"));
        QVERIFY(readAndArchive());
        QCOMPARE(gridRows(*form_).size(), 41);
        // After one more record the grid has 41 rows and the newest, number 41, is the last row.
        QCOMPARE(gridRows(*form_).last().first(), QStringLiteral("41"));
    }

    // Each row gives the memory that replaces the first one, the requests the next read should
    // make, and how many readFiled signals to wait for.
    void readsThatDoNotFitTheArchiveReadFullyAndKeepBothMemories_data() {
        QTest::addColumn<QByteArray>("changed");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("writes");
        // A cleared memory announces fewer records: read in full at once.
        QTest::newRow("memory cleared") << memoryFile(2, 1, 1) << 3 << 1;
        // Another scale under the same serial number: the record checked
        // against the archive differs. Three requests, then a full read.
        QTest::newRow("other scale, same serial") << memoryFile(6, 1, 2) << 3 + 7 << 2;
        // The scale renumbered its records: the old lines one number up, a
        // new record 1. Records 5 and 4, then a full read.
        QByteArray renumbered;
        // Each old record moves one number up: the text of record 4 goes under number 5, the text
        // of record 1 under number 2.
        for (qint64 number = 4; number >= 1; --number) {
            const QByteArray line = recordLine(number, 0).chopped(2);
            // Only the number before the first ';' changes; the rest of the line is kept as it
            // was.
            renumbered += QByteArray::number(number + 1) + line.mid(line.indexOf(';')) + '\n';
        }
        // A new record 1 with texts of variant 3, so it matches no archived line.
        renumbered += recordLine(1, 3).chopped(2) + '\n';
        // 2 requests for records 5 and 4, then 6 for the 5-record full read, following the count +
        // 1 cost of a full read.
        QTest::newRow("renumbered") << renumbered << 2 + 6 << 2;
    }

    void readsThatDoNotFitTheArchiveReadFullyAndKeepBothMemories() {
        ARCHIVE_BACKEND(backend);
        QFETCH(QByteArray, changed);
        QFETCH(int, requests);
        QFETCH(int, writes);
        config_ = backend.freshArchive();
        const QByteArray first = memoryFile(4, 1, 0);
        // The first memory: records 4 down to 1 with variant 0 texts.
        writeRecordsFile(first);
        startScale({"--records-file", recordsFile().toStdString()});
        openWindow();
        QVERIFY(readAndArchive());

        writeRecordsFile(changed);
        // Waits for the simulator to report the count of lines the changed file holds.
        QVERIFY(sim_->SignalAndWait(SIGHUP, "records " + std::to_string(linesOf(changed).size())));
        const qint64 mark = traceSize();
        // The read is done only after `writes` reads have been filed: 1 when the read is full at
        // once, 2 when an incremental attempt precedes the full read.
        QVERIFY(readAndArchive(writes));
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        QCOMPARE(requestsSince(mark), requests);
        const QList<QStringList> shown = gridRows(*form_);
        // The grid shows exactly the changed memory's records, none of the first memory.
        QCOMPARE(shown.size(), int(linesOf(changed).size()));

        // What a full read shows of the changed memory.
        child<QCheckBox>(*form_, "chbPelnyOdczyt")->setChecked(true);
        QVERIFY(readAndArchive());
        QCOMPARE(gridRows(*form_), shown);

        // Two memories, each exactly its own lines.
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(config_));
        const auto scales = archive.listScales();
        QVERIFY_ARCHIVE_OK(scales.problem);
        QCOMPARE(scales.value.size(), size_t(1));
        // The listing puts the newer memory first, as the two loads below take it.
        const std::vector<ArchivedMemory>& memories = scales.value[0].memories;
        QCOMPARE(memories.size(), size_t(2));
        const auto newer = archive.loadMemory(memories[0].memoryId);
        const auto older = archive.loadMemory(memories[1].memoryId);
        QVERIFY_ARCHIVE_OK(newer.problem);
        QVERIFY_ARCHIVE_OK(older.problem);
        // Each memory holds its own lines only: the changed file in the newer one, the first file
        // untouched in the older one.
        QCOMPARE(linesOf(newer.value.records), linesOf(changed));
        QCOMPARE(linesOf(older.value.records), linesOf(first));
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
    }

    void aReadBrokenOffIsArchivedAndTheNextReadIsFull() {
        ARCHIVE_BACKEND(backend);
        config_ = backend.freshArchive();
        // The scale falls silent at its sixth record.
        startScale({"--records", "30", "--seed", "2", "--silent-at", "record:6"});
        openWindow();
        // A silence limit of 1.5 s ends the read soon after the scale goes quiet.
        form_->readPipeline().setSilenceLimit(std::chrono::milliseconds(1500));
        QVERIFY(readAndArchive());
        QCOMPARE(form_->stateText(), QStringLiteral("Błąd!"));
        QCOMPARE(form_->archiveNotice().kind, ArchiveNotice::Kind::PartArchived);
        // The five records received before the silence are archived as a partial read.
        QCOMPARE(form_->archiveNotice().fresh, qint64(5));
        // The same scale again, answering now. The archive lacks records 1
        // to 25: nothing to stop at, so the read is a full one.
        startScale({"--records", "30", "--seed", "2"});
        child<QComboBox>(*form_, "availCom")->setEditText(QString::fromStdString(sim_->PtyPath()));
        const qint64 mark = traceSize();
        QVERIFY(readAndArchive());
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        // A full read of 30 records: 31 requests.
        QCOMPARE(requestsSince(mark), 31);
        QCOMPARE(gridRows(*form_).size(), 30);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(config_));
        const auto scales = archive.listScales();
        QVERIFY_ARCHIVE_OK(scales.problem);
        // The partial and the full read end in one memory of 30 records, not two memories.
        QCOMPARE(scales.value.at(0).memories.size(), size_t(1));
        QCOMPARE(scales.value.at(0).memories[0].recordCount, qint64(30));
    }

    void anArchiveThatDoesNotAnswerInTimeLeavesTheReadFull() {
        QFETCH_GLOBAL(QString, backendName);
        if (backendName != u"sqlite") {
            QSKIP("the archive is kept busy the same way on both backends");
        }
        ARCHIVE_BACKEND_NAMED(backend, backendName);
        config_ = backend.freshArchive();
        startScale({"--records", "20", "--seed", "7"});
        openWindow();
        QVERIFY(readAndArchive());
        // The archive's thread is busy for longer than a read waits for it.
        ReadPipeline& pipeline = form_->readPipeline();
        // The read waits 300 ms for the archive's snapshot while the archive thread stays busy for
        // 2.5 s.
        pipeline.setSnapshotWait(std::chrono::milliseconds(300));
        keepTheArchiveBusy(2500);
        // The spy is made before the read so the notice sent at its start is caught.
        QSignalSpy notices(&pipeline, &ReadPipeline::archiveNoticeChanged);
        const qint64 mark = traceSize();
        QVERIFY(readAndArchive());
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        // No snapshot came in time, so the read is a full one: 21 requests for 20 records.
        QCOMPARE(requestsSince(mark), 21);
        QVERIFY(!notices.isEmpty());
        QCOMPARE(notices.first().first().value<ArchiveNotice>().kind,
                 ArchiveNotice::Kind::NoAnswer);
        QCOMPARE(gridRows(*form_).size(), 20);
        // Told at the start of the read; the full read is filed when the
        // archive is back.
        QCOMPARE(form_->archiveNotice().kind, ArchiveNotice::Kind::FullArchived);
        // fresh is 0: each of the 20 records was already archived by the first read.
        QCOMPARE(form_->archiveNotice().fresh, qint64(0));
    }

    void aStoppedReadIsArchivedWithTheRecordsItGot() {
        ARCHIVE_BACKEND(backend);
        config_ = backend.freshArchive();
        // --pace slows the simulator so the stop lands in the middle of the 300 records.
        startScale({"--records", "300", "--seed", "3", "--pace"});
        openWindow();
        QTest::mouseClick(child<QPushButton>(*form_, "btnOdczytaj"), Qt::LeftButton);
        // Waits for at least five received records before stopping, so the part archived is not
        // empty.
        QTRY_VERIFY_WITH_TIMEOUT(form_->readPipeline().progress().received >= 5, 20000);
        QTest::mouseClick(child<QPushButton>(*form_, "btnPrzerwij"), Qt::LeftButton);
        auto* read = child<QPushButton>(*form_, "btnOdczytaj");
        // The read button is enabled again once the read has ended.
        QVERIFY(QTest::qWaitFor([&] { return read->isEnabled(); }, 10000));
        QVERIFY(waitForArchive(*form_));
        const qint64 shown = gridRows(*form_).size();
        // Some records but not all: at least the five waited for and fewer than 300.
        QVERIFY(shown >= 5 && shown < 300);
        QCOMPARE(form_->archiveNotice().kind, ArchiveNotice::Kind::PartArchived);
        QCOMPARE(form_->archiveNotice().fresh, shown);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(config_));
        const auto scales = archive.listScales();
        QVERIFY_ARCHIVE_OK(scales.problem);
        QCOMPARE(scales.value.at(0).memories.at(0).recordCount, shown);
        // The newest number is 300 because records are read from the newest down.
        QCOMPARE(scales.value.at(0).memories.at(0).newestNumber, qint64(300));
    }

    // The archive is slow to give its snapshot: the stop still ends the read
    // at once, before the scale was asked for anything, and the next read works.
    void aStopWhileTheArchiveIsAwaitedEndsTheReadAtOnce() {
        QFETCH_GLOBAL(QString, backendName);
        if (backendName != u"sqlite") {
            QSKIP("the archive is kept busy the same way on both backends");
        }
        ARCHIVE_BACKEND_NAMED(backend, backendName);
        config_ = backend.freshArchive();
        startScale({"--records", "20", "--seed", "7"});
        openWindow();
        QVERIFY(readAndArchive());
        // The archive thread sleeps 3 s, so the read is still waiting for its snapshot when the
        // stop is clicked.
        keepTheArchiveBusy(3000);
        const qint64 mark = traceSize();
        auto* read = child<QPushButton>(*form_, "btnOdczytaj");
        auto* stop = child<QPushButton>(*form_, "btnPrzerwij");
        QTest::mouseClick(read, Qt::LeftButton);
        // Right after the read starts, the stop button is shown and usable even though the scale
        // has not been asked anything yet.
        QVERIFY(!stop->isHidden() && stop->isEnabled());
        QElapsedTimer sinceStop;
        sinceStop.start();
        QTest::mouseClick(stop, Qt::LeftButton);
        // The read must end within 1 s of the stop, well before the 3 s the archive stays busy.
        QVERIFY(QTest::qWaitFor([&] { return read->isEnabled(); }, 1000));
        QVERIFY2(sinceStop.elapsed() < 1000, "the stop waited for the archive");
        QCOMPARE(form_->stateText(), QStringLiteral("Przerwano"));
        QVERIFY(stop->isHidden());
        QCOMPARE(requestsSince(mark), 0);
        // The snapshot that comes late starts nothing; the next read is whole.
        QTest::qWait(3200);
        QCOMPARE(requestsSince(mark), 0);
        QVERIFY(readAndArchive());
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        QCOMPARE(gridRows(*form_).size(), 20);
    }

    void theArchiveCanBeBrowsedWithNoScaleAttached() {
        ARCHIVE_BACKEND(backend);
        config_ = backend.freshArchive();
        startScale({"--records", "25", "--seed", "9"});
        openWindow();
        QVERIFY(readAndArchive());
        const QList<QStringList> read = gridRows(*form_);
        form_.reset();
        sim_.reset();

        // A port that does not exist, so no scale answers; the archive is all the window has.
        openWindow(QStringLiteral("/nonexistent/ttyScale"));
        child<QPushButton>(*form_, "btnPrzegladajArchiwum")->click();
        auto* browser = form_->findChild<TArchiveDialog*>(QStringLiteral("ArchiveDialog"));
        QVERIFY(browser != nullptr);
        auto* list = child<QTreeWidget>(*browser, "ArchiveScales");
        // The scale list fills asynchronously; one scale is expected, with 25 records in its
        // second column.
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 20000);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("SIM 6/C1, nr seryjny 560123"));
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("25"));
        // A memory is chosen already, so the show button can be clicked with no selection.
        QVERIFY(browser->chosenMemory() > 0);
        child<QPushButton>(*browser, "btnPokazArchiwum")->click();
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(*form_).size(), 25, 20000);
        QCOMPARE(gridRows(*form_), read);
        QCOMPARE(child<QLabel>(*form_, "lbTyp")->text(), QStringLiteral("SIM 6/C1"));
        QCOMPARE(child<QLabel>(*form_, "lbArchiwum")->text(),
                 QStringLiteral("Archiwum: SIM 6/C1, nr seryjny 560123, rekordów 25"));

        // The filter and the export work on the archived records.
        child<QLineEdit>(*form_, "leIDod")->setText(QStringLiteral("21"));
        // Filtering from number 21 leaves records 21 to 25, so the count label shows 5.
        QTRY_COMPARE(child<QLabel>(*form_, "lbLiczbaRekordow")->text(), QStringLiteral("5"));
        const QList<QByteArray> csv = exportCsv("browsed.csv").split('\n');
        // Split on '\n': a header line, the 5 records and the empty piece after the final newline
        // make 7.
        QCOMPARE(csv.size(), 1 + 5 + 1);
        QVERIFY(csv[1].startsWith("21;"));
        QVERIFY(csv[5].startsWith("25;"));
    }

    void anUnusableArchiveNeverStopsARead_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("english");
        // An empty value means the label is not checked before the read, as in the locked row.
        QTest::addColumn<QString>("opened");  // the archive's line before the read
        QTest::addColumn<QString>("afterRead");
        QTest::newRow("damaged") << "damaged" << false
                                 << "Archiwum niedostępne: archiwum jest uszkodzone"
                                 << "Odczyt nie został zapisany w archiwum: archiwum jest "
                                    "uszkodzone";
        QTest::newRow("damaged, English")
            << "damaged" << true << "Archive unavailable: the archive is damaged"
            << "The read was not saved in the archive: the archive is damaged";
        QTest::newRow("locked") << "locked" << false << QString()
                                << "Odczyt nie został zapisany w archiwum: archiwum jest "
                                   "zablokowane przez inny program";
        QTest::newRow("no server")
            << "no server" << false
            << "Archiwum niedostępne: nie można otworzyć archiwum ani połączyć się z jego "
               "serwerem"
            << "Odczyt nie został zapisany w archiwum: nie można otworzyć archiwum ani "
               "połączyć się z jego serwerem";
    }

    void anUnusableArchiveNeverStopsARead() {
        QFETCH_GLOBAL(QString, backendName);
        QFETCH(QString, fault);
        QFETCH(bool, english);
        QFETCH(QString, opened);
        QFETCH(QString, afterRead);
        if (backendName != u"sqlite") {
            QSKIP("the faults are made on SQLite files and a closed port");
        }
        ARCHIVE_BACKEND_NAMED(backend, backendName);
        config_ = backend.freshArchive();
        // 8192 'x' bytes written over the archive file in place of its SQLite contents.
        if (fault == u"damaged") {
            QFile file(config_.sqliteFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        } else if (fault == u"no server") {
            config_.backend = ArchiveBackend::PostgreSQL;
            config_.host = QString::fromLatin1(qeltest::kClosedPortHost);
            config_.port = 1;  // nothing listens there
            config_.database = QStringLiteral("archive");
        }
        startScale({"--records", "12", "--seed", "4"});
        openWindow();
        if (english) {
            child<QToolButton>(*form_, "ENG")->click();
        }
        // Checked only where the row gives a text; the locked archive opens normally before the
        // read.
        if (!opened.isEmpty()) {
            QCOMPARE(child<QLabel>(*form_, "lbArchiwum")->text(), opened);
        }
        std::unique_ptr<RecordArchive> holder;
        // The holder keeps its archive open until the test ends, and the backend's own connection
        // starts an immediate transaction, so the read's write finds the archive locked.
        if (fault == u"locked") {
            // Another program holds the archive's write lock through the read.
            holder = std::make_unique<RecordArchive>();
            QVERIFY_ARCHIVE_OK(holder->open(config_));
            QVERIFY(backend.execOwn({QStringLiteral("BEGIN IMMEDIATE")}));
        }
        // Whatever the fault, the read itself succeeds and all 12 records are shown.
        QVERIFY(readAndArchive());
        QCOMPARE(form_->stateText(),
                 english ? QStringLiteral("Success!") : QStringLiteral("Sukces!"));
        QCOMPARE(gridRows(*form_).size(), 12);
        QCOMPARE(child<QLabel>(*form_, "lbArchiwum")->text(), afterRead);
        // The operator is told, in a message, that the read is not archived.
        bool told = false;
        // Only a message with the object name ArchiveMessage counts; other messages are ignored.
        for (const ModalAnswerer::Message& message : answerer_.messages()) {
            told = told || message.objectName == u"ArchiveMessage";
        }
        QVERIFY(told);
        backend.closeOwn();
    }

    // An archive whose figures were changed by someone else: the program
    // neither ends nor trusts it; the operator is told it is damaged and the
    // read goes on without it.
    void aHostileArchiveNeitherEndsTheProgramNorStopsARead() {
        ARCHIVE_BACKEND(backend);
        config_ = backend.freshArchive();
        startScale({"--records", "12", "--seed", "4"});
        openWindow();
        QVERIFY(readAndArchive());
        QCOMPARE(form_->archiveNotice().kind, ArchiveNotice::Kind::FullArchived);
        // The window is closed first, so the altered figure is met when the program starts again.
        form_.reset();
        QString error;
        // Every memory row gets a record count far above the 12 records actually stored.
        QVERIFY2(backend.execOwn({QStringLiteral("UPDATE memory SET record_count = "
                                                 "4611686018427387904")},
                                 &error),
                 qPrintable(error));
        backend.closeOwn();

        openWindow();
        // The archive is already reported as damaged when the window opens, before any read.
        QCOMPARE(child<QLabel>(*form_, "lbArchiwum")->text(),
                 QStringLiteral("Archiwum niedostępne: archiwum jest uszkodzone"));
        QVERIFY(readAndArchive());
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        QCOMPARE(gridRows(*form_).size(), 12);
        QCOMPARE(child<QLabel>(*form_, "lbArchiwum")->text(),
                 QStringLiteral("Odczyt nie został zapisany w archiwum: archiwum jest uszkodzone"));
    }

    void theArchiveSettingsAreSavedAndTheArchiveReopened() {
        QFETCH_GLOBAL(QString, backendName);
        if (backendName != u"sqlite") {
            QSKIP("the dialog's PostgreSQL page is checked without a server");
        }
        startScale({"--records", "8", "--seed", "6"});
        // The test's own archive is not written to the settings, so the window opens the default
        // SQLite file.
        openWindow(QString(), false);
        QTRY_COMPARE_WITH_TIMEOUT(form_->archiveNotice().kind, ArchiveNotice::Kind::Ready, 20000);
        QCOMPARE(form_->archiveNotice().location, ArchiveConfig::defaultSqliteFile());

        // A file in a subdirectory of the temporary directory.
        const QString file = dir_.filePath(QStringLiteral("chosen/archive.sqlite"));
        child<QPushButton>(*form_, "btnUstawieniaArchiwum")->click();
        QDialog* dialog = form_->findChild<QDialog*>(QStringLiteral("ArchiveSettingsDialog"));
        QVERIFY(dialog != nullptr && dialog->isVisible());
        // A server without its database is refused.
        child<QRadioButton>(*dialog, "rbArchiwumPostgres")->click();
        child<QLineEdit>(*dialog, "leArchiwumHost")->setText(QStringLiteral("db.example"));
        child<QLineEdit>(*dialog, "leArchiwumBaza")->clear();
        child<QPushButton>(*dialog, "btnArchiwumZapisz")->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(child<QLabel>(*dialog, "lbArchiwumBlad")->text(),
                 QStringLiteral("Podaj adres serwera i nazwę bazy danych."));
        // Back to SQLite with the chosen file; saving now closes the dialog.
        child<QRadioButton>(*dialog, "rbArchiwumSqlite")->click();
        child<QLineEdit>(*dialog, "leArchiwumPlik")->setText(file);
        child<QPushButton>(*dialog, "btnArchiwumZapisz")->click();
        QVERIFY(!dialog->isVisible());

        // The settings stored under the program's organization and application names.
        QSettings stored(QStringLiteral("VESK"), QStringLiteral("Tarvo"));
        QCOMPARE(stored.value(QStringLiteral("Archive/Backend")).toString(),
                 QStringLiteral("SQLite"));
        QCOMPARE(stored.value(QStringLiteral("Archive/File")).toString(), file);
        // The host typed on the PostgreSQL page is stored too, though SQLite is the backend
        // chosen.
        QCOMPARE(stored.value(QStringLiteral("Archive/Host")).toString(),
                 QStringLiteral("db.example"));
        // The window reopens its archive at the new file and reports it ready.
        QTRY_COMPARE_WITH_TIMEOUT(form_->archiveNotice().location, file, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(form_->archiveNotice().kind, ArchiveNotice::Kind::Ready, 20000);
        QVERIFY(readAndArchive());
        RecordArchive archive;
        ArchiveConfig chosen;
        chosen.sqliteFile = file;
        // The read went into the chosen file: opened directly, its memory holds the 8 records.
        QVERIFY_ARCHIVE_OK(archive.open(chosen));
        const auto scales = archive.listScales();
        QVERIFY_ARCHIVE_OK(scales.problem);
        QCOMPARE(scales.value.at(0).memories.at(0).recordCount, qint64(8));
    }

    // The server's password never goes into the settings file, which every
    // local user can read; the dialog shows it (masked) from where it is kept.
    void theServerPasswordStaysOutOfTheSettingsFile() {
        QFETCH_GLOBAL(QString, backendName);
        if (backendName != u"sqlite") {
            QSKIP("the dialog's PostgreSQL page is checked without a server");
        }
        const QString password = QStringLiteral("hasło-z-okna");
        startScale({"--records", "3", "--seed", "6"});
        openWindow(QString(), false);
        child<QPushButton>(*form_, "btnUstawieniaArchiwum")->click();
        QDialog* dialog = form_->findChild<QDialog*>(QStringLiteral("ArchiveSettingsDialog"));
        QVERIFY(dialog != nullptr && dialog->isVisible());
        child<QRadioButton>(*dialog, "rbArchiwumPostgres")->click();
        // The closed-port host and port 1, so saving connects to no server.
        child<QLineEdit>(*dialog, "leArchiwumHost")
            ->setText(QString::fromLatin1(qeltest::kClosedPortHost));
        child<QLineEdit>(*dialog, "leArchiwumPort")->setText(QStringLiteral("1"));
        child<QLineEdit>(*dialog, "leArchiwumBaza")->setText(QStringLiteral("scales"));
        child<QLineEdit>(*dialog, "leArchiwumUzytkownik")->setText(QStringLiteral("site7"));
        auto* edit = child<QLineEdit>(*dialog, "leArchiwumHaslo");
        // The password field is masked before anything is typed.
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        edit->setText(password);
        child<QPushButton>(*dialog, "btnArchiwumZapisz")->click();
        QVERIFY(!dialog->isVisible());

        // The raw settings file: the user name is there, but neither a "Password" key nor the
        // password text.
        QFile file(settings_.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("site7"));
        QVERIFY(!stored.contains("Password"));
        QVERIFY(!QString::fromUtf8(stored).contains(password));

        // Opening the dialog again shows the same dialog with the password filled back in.
        child<QPushButton>(*form_, "btnUstawieniaArchiwum")->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(child<QLineEdit>(*dialog, "leArchiwumHaslo")->text(), password);
        child<QPushButton>(*dialog, "btnArchiwumAnuluj")->click();
    }

private:
    void startScale(std::vector<std::string> args) {
        // The simulator always runs on a pty and writes a trace, whatever the test's own
        // arguments.
        args.insert(args.begin(), "--pty");
        args.push_back("--trace");
        // Each simulator gets its own numbered trace file (trace-1.txt, trace-2.txt, ...), so a
        // restarted scale is counted from its new trace.
        trace_ = dir_.filePath(QStringLiteral("trace-%1.txt").arg(++scales_));
        sim_ = std::make_unique<ScaleSimProcess>(scaleSimPath().toStdString(), args,
                                                 trace_.toStdString());
    }

    // A new start of the program, its archive the test's own (unless told
    // otherwise), ready to read the scale.
    void openWindow(QString port = QString(), bool ownArchive = true) {
        // With no port given, the window is set to read the current simulator's pty.
        if (port.isEmpty()) {
            port = QString::fromStdString(sim_->PtyPath());
        }
        presetSerialConnection(port);
        if (ownArchive) {
            QVERIFY(ArchiveSettings::write(config_));
        }
        // The window is built only after the settings are in place, as it reads them when it
        // starts.
        form_ = std::make_unique<TMainForm>(QStringList{libraryDir()});
        form_->setDisplayFormats(polishFormats());
        // Waits up to 20 s until the archive is no longer opening, whether it opened or failed.
        QTRY_VERIFY_WITH_TIMEOUT(form_->archiveNotice().kind != ArchiveNotice::Kind::Opening,
                                 20000);
    }

    // Reads and waits until the archive has filed `writes` reads.
    // The archive's thread works on something else for that long.
    void keepTheArchiveBusy(unsigned long milliseconds) {
        // Submits a job that sleeps on the archive's thread for the given time; its result is
        // discarded, and busyContext_ is the context the job is tied to.
        form_->readPipeline().archiveThread().run<int>(
            [milliseconds](RecordArchive&) {
                QThread::msleep(milliseconds);
                return 0;
            },
            &busyContext_, [](int) {});
    }

    bool readAndArchive(int writes = 1) {
        // The spy exists before the read starts, so a readFiled sent during readScale is counted
        // too.
        QSignalSpy filed(&form_->readPipeline(), &ReadPipeline::readFiled);
        // False if readScale fails or fewer than `writes` reads are filed within 30 s.
        return readScale(*form_) && QTest::qWaitFor([&] { return filed.size() >= writes; }, 30000);
    }

    void writeRecordsFile(const QByteArray& lines) {
        QFile file(recordsFile());
        // Truncate, so a shorter memory leaves none of the earlier file behind.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
    }

    QString recordsFile() const { return dir_.filePath(QStringLiteral("records.txt")); }

    // The trace's current size, used as the offset requestsSince starts from.
    qint64 traceSize() const { return QFileInfo(trace_).size(); }

    // The record requests the scale received since `offset` in its trace.
    int requestsSince(qint64 offset) const {
        QFile file(trace_);
        // -1 if the trace cannot be opened or sought, which fails any comparison with a real
        // count.
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
            return -1;
        }
        QByteArray received;
        // Only the text after " < " on the simulator's own lines is kept: what the scale received.
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype arrow = line.indexOf(" < ");
            if (line.startsWith("scale-sim ") && arrow > 0) {
                received += line.mid(arrow + 3);
            }
        }
        // Each occurrence of the request string is one record request; a 20-record full read logs
        // 21.
        return int(received.count("Salibinext"));
    }

    QByteArray exportCsv(const QString& name) {
        const QString path = dir_.filePath(name);
        // The file dialog is answered with the path, and the answer is reset afterwards so a later
        // dialog gets none.
        answerer_.setFileDialogAnswer(path);
        child<QPushButton>(*form_, "btnCsvExport")->click();
        answerer_.setFileDialogAnswer(QString());
        return fileContents(path);
    }

    TemporarySettings settings_;
    // Answers modal dialogs and records the messages shown, which the tests inspect.
    ModalAnswerer answerer_;
    // Holds the traces, the records file, the CSV exports and the chosen archive file.
    QTemporaryDir dir_;
    // The archive configuration of the current test, written to the settings by openWindow.
    ArchiveConfig config_;
    QString trace_;
    // Counts simulators started, numbering their trace files.
    int scales_ = 0;
    std::unique_ptr<ScaleSimProcess> sim_;
    QObject busyContext_;  // outlives the window and its archive thread
    // Declared last, so the window is destroyed before the other members.
    std::unique_ptr<TMainForm> form_;
};

// Creates the application object and runs every test slot with each backend row.
QTEST_MAIN(TMainFormArchiveTest)
#include "tst_TMainFormArchive.moc"
