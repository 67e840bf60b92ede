/*
 * Writes one seven-record read into a fresh archive through ArchiveThread, then loads that memory
 * back through ArchiveBrowser and compares what it shows with the expectations of the data row.
 * initTestCase_data adds the backend rows, so the test runs for every backend crossed with every
 * data row. ArchiveThread and ArchiveBrowser answer through callbacks and signals, so each step
 * waits in a QTRY macro until its answer has arrived.
 */
#include <QTest>

#include "ArchiveBrowser.h"
#include "ArchiveTestSupport.h"
#include "ArchiveThread.h"
#include "CoreTestSupport.h"

// Browsing an archived memory with no scale attached shows what a full read
// of that memory shows: every record that converts, and the ones that do not
// counted and named by record number.
namespace {

// Records 7 down to 1 as the scale sent them, with an hour that does not
// exist in the records numbered in `spoiled`, and a line the library could
// not read in place of those numbered in `garbled`.
RecordSet memoryOfSeven(const QList<qint64>& spoiled, const QList<qint64>& garbled) {
    RecordSet records;
    for (qint64 number = 7; number >= 1; --number) {
        if (garbled.contains(number)) {
            // A garbled record keeps its number and date but not a whole time, and is appended
            // with nullptr in place of a parsed record.
            records.append(QByteArray::number(number) + ";2024-01-05;12:\x01\r\n", nullptr);
        } else if (spoiled.contains(number)) {
            QByteArray texts[4];
            // parsedRecord fills texts with the record's text fields. texts[1] is then set to the
            // impossible 25:00:00, and parsed.time is pointed at it.
            AlibiRecord parsed = parsedRecord(number, 0, texts);
            texts[1] = "25:00:00";
            parsed.time = texts[1].constData();
            QByteArray line = recordLine(number, 0);
            // The raw line gets the same hour, so the line and the parsed record agree; a time
            // starting 12: becomes 25:.
            line.replace(";12:", ";25:");
            records.append(line, &parsed);
        } else {
            // scaleRecords(number, number) gives the range of just that one number, unspoiled.
            records.append(scaleRecords(number, number));
        }
    }
    return records;
}

}  // namespace

class ArchiveBrowserTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { ArchiveTestBackend::addRows(); }

    void aMemoryWithUnconvertibleRecordsShowsEveryOther_data() {
        QTest::addColumn<QList<qint64>>("spoiled");
        QTest::addColumn<QList<qint64>>("garbled");
        QTest::addColumn<QList<qint64>>("shownNumbers");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("the newest") << QList<qint64>{7} << QList<qint64>{}
                                    << QList<qint64>{1, 2, 3, 4, 5, 6} << QStringList{"7"};
        QTest::newRow("the oldest") << QList<qint64>{1} << QList<qint64>{}
                                    << QList<qint64>{2, 3, 4, 5, 6, 7} << QStringList{"1"};
        QTest::newRow("two between others")
            << QList<qint64>{3, 5} << QList<qint64>{} << QList<qint64>{1, 2, 4, 6, 7}
            << QStringList{"3", "5"};
        QTest::newRow("a line the library could not read")
            << QList<qint64>{} << QList<qint64>{4} << QList<qint64>{1, 2, 3, 5, 6, 7}
            << QStringList{"4"};
        // Named numbers are listed in ascending order whatever their kind: garbled 2 and spoiled 6
        // give {"2", "6"}, and the shown rows are the other five, ascending.
        QTest::newRow("both kinds") << QList<qint64>{6} << QList<qint64>{2}
                                    << QList<qint64>{1, 3, 4, 5, 7} << QStringList{"2", "6"};
        QTest::newRow("none") << QList<qint64>{} << QList<qint64>{}
                              << QList<qint64>{1, 2, 3, 4, 5, 6, 7} << QStringList{};
    }

    void aMemoryWithUnconvertibleRecordsShowsEveryOther() {
        ARCHIVE_BACKEND(backend);
        QFETCH(QList<qint64>, spoiled);
        QFETCH(QList<qint64>, garbled);
        QFETCH(QList<qint64>, shownNumbers);
        QFETCH(QStringList, named);
        ArchiveThread archive;
        // Starting as Failed keeps a missing open answer from passing as success.
        ArchiveProblem opened = ArchiveProblem::make(ArchiveProblem::Kind::Failed, {});
        bool openAnswered = false;
        archive.open(backend.freshArchive(), this, [&](ArchiveProblem problem) {
            opened = problem;
            openAnswered = true;
        });
        qint64 memoryId = 0;
        // The write is queued behind the open, and its answer carries the new memory's id.
        archive.write(finishedRead(testIdentity(), 7, memoryOfSeven(spoiled, garbled)), this,
                      [&](WriteOutcome outcome) { memoryId = outcome.memoryId; });
        // memoryId stays 0 until a write answer with a positive id arrives, so the wait needs both
        // the open answer and a stored memory.
        QTRY_VERIFY_WITH_TIMEOUT(openAnswered && memoryId > 0, 30000);
        QVERIFY_ARCHIVE_OK(opened);

        // The browser gets a problem source that always returns a default-constructed
        // ArchiveProblem.
        ArchiveBrowser browser(archive, [] { return ArchiveProblem(); });
        QList<ArchivedMemoryRows> loaded;
        QList<ArchiveNotice> notices;
        connect(&browser, &ArchiveBrowser::memoryLoaded, this,
                [&](const ArchivedMemoryRows& rows) { loaded << rows; });
        connect(&browser, &ArchiveBrowser::noticeChanged, this,
                [&](const ArchiveNotice& notice) { notices << notice; });
        browser.loadMemory(memoryId, ReadSetup{LanguageTexts(Language::Polish), polishFormats()});
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);

        const ArchivedMemoryRows& rows = loaded.first();
        QVERIFY_ARCHIVE_OK(rows.problem);
        QCOMPARE(rows.memoryId, memoryId);
        QCOMPARE(rows.identity.serialNumber, testIdentity().serialNumber);
        QVERIFY(rows.batch != nullptr);
        QList<qint64> shown;
        for (const RecordRow& row : rows.batch->rows) {
            shown << qint64(row.values[0]);
        }
        QCOMPARE(shown, shownNumbers);
        // Announced and received stay 7 even when records do not convert: the unconvertible ones
        // are named in unreadable, not taken off the totals.
        QCOMPARE(rows.outcome.announced, qint64(7));
        QCOMPARE(rows.outcome.received, qint64(7));
        QCOMPARE(rows.outcome.unreadable, named);
        // The outcome is complete exactly when no record was named.
        QCOMPARE(rows.outcome.isComplete(), named.isEmpty());

        // There must be one browsing notice only, and it counts just the shown rows, for example 5
        // for the "both kinds" row.
        QCOMPARE(notices.size(), 1);
        const ArchiveNotice& notice = notices.first();
        QCOMPARE(notice.kind, ArchiveNotice::Kind::Browsing);
        QCOMPARE(notice.count, qint64(shownNumbers.size()));
    }
};

QTEST_GUILESS_MAIN(ArchiveBrowserTest)
#include "tst_ArchiveBrowser.moc"
