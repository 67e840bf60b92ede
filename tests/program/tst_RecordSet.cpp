/*
 * Checks that RecordSet keeps each raw record line together with an optional parsed record, byte
 * for byte and field for field. Other cases check that rows come out opposite to arrival, and that
 * a set joined from two reads equals one whole read. appendRowsTo must skip records that cannot
 * become rows, name them and report progress. Copies must share storage until one of them changes.
 * Fixtures come from TestRecord and scaleRecords in the test-support headers.
 */
#include <QTest>
#include <cmath>
#include <cstring>
#include <limits>

#include "ArchiveTestSupport.h"
#include "CoreTestSupport.h"
#include "RecordConversion.h"
#include "RecordSet.h"
#include "RecordTableError.h"

class RecordSetTest : public QObject {
    Q_OBJECT

private slots:
    void keepsLinesAndFieldsExactly() {
        // The line holds bytes outside ASCII, including a lone 0xff, so an exact comparison shows
        // that no text conversion touched it.
        const QByteArray line = "7;2019-03-01;12:00:01;3;\xc5\x81ukasz;P\xff;-0;nan;inf;kg;3;1\r\n";
        TestRecord fields;
        fields.recordId = 7;
        fields.userId = "\xc5\x81ukasz";
        fields.productId = "P\xff";
        fields.net = -0.0f;
        fields.gross = std::numeric_limits<float>::quiet_NaN();
        fields.tare = std::numeric_limits<float>::infinity();
        const AlibiRecord parsed = fields.view();
        RecordSet records;
        records.append(line, &parsed);
        // A line given a null record is kept as text only, and isParsed tells the two kinds of
        // entry apart.
        records.append("not a record\r\n", nullptr);

        QCOMPARE(records.size(), size_t(2));
        QCOMPARE(records.line(0), QByteArrayView(line));
        QCOMPARE(records.line(1), QByteArrayView("not a record\r\n"));
        QVERIFY(records.isParsed(0));
        QVERIFY(!records.isParsed(1));
        const AlibiRecord kept = records.record(0);
        QCOMPARE(kept.recordId, qint64(7));
        QCOMPARE(QByteArray(kept.userId), fields.userId);
        QCOMPARE(QByteArray(kept.productId), fields.productId);
        QCOMPARE(QByteArray(kept.date), fields.date);
        QCOMPARE(QByteArray(kept.time), fields.time);
        // Negative zero equals 0.0f, so only signbit shows that the sign survived. NaN never
        // equals itself, hence isnan instead of QCOMPARE.
        QVERIFY(std::signbit(kept.net) && kept.net == 0.0f);
        QVERIFY(std::isnan(kept.gross));
        QVERIFY(std::isinf(kept.tare));
        QCOMPARE(kept.decimals, fields.decimals);
        QCOMPARE(kept.stable, true);
    }

    void rowsComeLastArrivalFirstAsAReadFillsTheTable() {
        // Rows run opposite to arrival: the grid's first row holds record 1 and its last row holds
        // record 5.
        const QList<QStringList> rows = gridTexts(scaleRecords(5, 1));
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.first().first(), QStringLiteral("1"));
        QCOMPARE(rows.last().first(), QStringLiteral("5"));
    }

    void aSetFollowedByTheOlderRecordsIsTheWholeMemory() {
        // Appending the older part after the newer one must give the same records and the same
        // grid as one read over the whole range, so a read can be continued in pieces.
        RecordSet joined = scaleRecords(9, 6);
        joined.append(scaleRecords(5, 1));
        QCOMPARE(compareRecordSets(joined, scaleRecords(9, 1)), QString());
        QCOMPARE(gridTexts(joined), gridTexts(scaleRecords(9, 1)));
    }

    // A record that cannot become a row costs only itself, as in a full read:
    // every other record is kept, and the lost ones are named by number.
    void anUnreadableRecordCostsOnlyItself() {
        RecordSet records = scaleRecords(6, 5);
        TestRecord badTime;
        badTime.recordId = 4;
        badTime.time = "25:00:00";
        const AlibiRecord parsed = badTime.view();
        // Record 4 parses, but its 25:00:00 time cannot become a row. Record 3, by contrast, has
        // no parsed record at all.
        records.append("4;2024-01-05;25:00:00;3;U1;P2;1.5;2.0;0.5;kg;3;1\r\n", &parsed);
        records.append(" 3;broken\r\n", nullptr);
        records.append(scaleRecords(2, 1));
        const RecordLayout layout = standardLayout();
        const RecordConverter converter(layout, LanguageTexts(Language::Polish), polishFormats());
        RecordBatch batch;
        QList<int> shares;
        // Arrival order here is 6, 5, 4, 3, 2, 1. The rows come out reversed and without the two
        // failures, giving 1, 2, 5, 6, and the failures are named in the same ascending order.
        const QStringList unreadable =
            records.appendRowsTo(batch, converter, [&shares](int percent) { shares << percent; });
        // The test expects the line " 3;broken" to be named "3", without its leading space.
        QCOMPARE(unreadable, (QStringList{"3", "4"}));
        QList<qint64> numbers;
        for (const RecordRow& row : batch.rows) {
            numbers << qint64(row.values[0]);
        }
        QCOMPARE(numbers, (QList<qint64>{1, 2, 5, 6}));
        // Progress is reported from 0, and the last report is still below 100, so this step alone
        // never shows a finished bar.
        QCOMPARE(shares.first(), 0);
        QVERIFY(shares.last() < 100);
    }

    void aCopySharesTheRecordsUntilOneChanges() {
        RecordSet original = scaleRecords(3, 1);
        const RecordSet copy = original;
        // Equal data pointers prove that the copy shares the original's bytes instead of holding
        // its own.
        QCOMPARE(copy.line(0).data(), original.line(0).data());
        original.append(scaleRecords(5, 4));
        // Appending to the original leaves the copy with its three records unchanged.
        QCOMPARE(copy.size(), size_t(3));
        QCOMPARE(original.size(), size_t(5));
        QCOMPARE(compareRecordSets(copy, scaleRecords(3, 1)), QString());
    }
};

// Runs without a GUI application, as nothing here needs widgets.
QTEST_GUILESS_MAIN(RecordSetTest)
#include "tst_RecordSet.moc"
