/*
 * Checks RecordTableModel, the table model filled from converted record batches. A table has no
 * rows or columns until defineFields opens it. The first batch arrives as a single reset and later
 * batches go after the existing rows. Cells show locale text forms while compare orders rows by
 * typed value. Most cases attach a QAbstractItemModelTester, so any signal or index that breaks
 * the item-model rules fails the test.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "CoreTestSupport.h"
#include "RecordConversion.h"
#include "RecordTableModel.h"

namespace {

// Each record is copied from the one before and then changed. So b and c keep a's product, c keeps
// b's date, time and two decimals, and c alone is marked unstable.
std::vector<TestRecord> threeRecords() {
    TestRecord a;
    a.recordId = 1;
    a.date = "2024-01-04";
    a.time = "00:00:00";
    a.userId = "ANNA";
    a.productId = "P0001";
    a.net = 1.5f;
    TestRecord b = a;
    b.recordId = 2;
    b.date = "2024-01-05";
    b.time = "08:30:15";
    b.userId = "U01";
    b.net = 12.25f;
    b.decimals = 2;
    TestRecord c = b;
    c.recordId = 3;
    c.userId = "piotr";
    c.net = 0.125f;
    c.stable = false;
    return {a, b, c};
}

}  // namespace

class RecordTableModelTest : public QObject {
    Q_OBJECT

private slots:
    void closedTableHasNoColumnsOrRows() {
        RecordTableModel table;
        // The tester follows every change the model signals and reports any rule it breaks as a
        // test failure.
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(!table.isOpen());
        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(table.columnCount(), 0);
        loadRecords(table, threeRecords(), Language::Polish, polishFormats());
        // Closing after a load must return to zero columns as well as zero rows.
        table.closeTable();
        QVERIFY(!table.isOpen());
        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(table.columnCount(), 0);
    }

    void definedTableIsOpenAndEmpty() {
        RecordTableModel table;
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        table.defineFields(standardLayout(Language::English));
        QVERIFY(table.isOpen());
        QCOMPARE(table.rowCount(), 0);
        // The standard layout has ten fields, so column 10 is past the end and its header must be
        // invalid.
        QCOMPARE(table.columnCount(), 10);
        QCOMPARE(table.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Date_Time"));
        QVERIFY(!table.headerData(10, Qt::Horizontal).isValid());
    }

    void rowsLoadInOneReset() {
        RecordTableModel table;
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        table.defineFields(standardLayout());
        // The first batch into an empty table must come as one model reset, with no row-insertion
        // signals.
        QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&table, &QAbstractItemModel::rowsInserted);
        RecordBatch batch;
        const RecordConverter converter(standardLayout(), LanguageTexts(), polishFormats());
        for (const TestRecord& record : threeRecords()) {
            converter.append(record.view(), batch);
        }
        table.appendRows(std::move(batch));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(inserts.count(), 0);
        QCOMPARE(table.rowCount(), 3);
    }

    void cellsShowTheLocaleTextForms() {
        RecordTableModel table;
        table.setDisplayFormats(polishFormats());
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        loadRecords(table, threeRecords(), Language::Polish, polishFormats());
        // Newest first: record 3 is row 0.
        QCOMPARE(table.data(table.index(0, 0)).toString(), QStringLiteral("3"));
        // Row 2 is record 1, whose time is 00:00:00, so only the date shows. Record 2, at
        // 08:30:15, shows both date and time.
        QCOMPARE(table.data(table.index(2, 1)).toString(), QStringLiteral("04.01.2024"));
        QCOMPARE(table.data(table.index(1, 1)).toString(), QStringLiteral("05.01.2024 08:30:15"));
        // Record 1 shows 1.5 as "1,5". Records 2 and 3 use two decimals, so 12.25 becomes "12,25"
        // and 0.125 rounds to "0,13".
        QCOMPARE(table.data(table.index(2, 5)).toString(), QStringLiteral("1,5"));
        QCOMPARE(table.data(table.index(1, 5)).toString(), QStringLiteral("12,25"));
        QCOMPARE(table.data(table.index(0, 5)).toString(), QStringLiteral("0,13"));
        QCOMPARE(table.data(table.index(0, 8)).toString(), QStringLiteral("kg"));
        // The stable column shows "Nie" for record 3, the only unstable one.
        QCOMPARE(table.data(table.index(0, 9)).toString(), QStringLiteral("Nie"));
        QCOMPARE(table.data(table.index(1, 9)).toString(), QStringLiteral("Tak"));
        // Row 5 is past the three rows and the root index names no cell, so both give an invalid
        // variant.
        QVERIFY(!table.data(table.index(5, 0)).isValid());
        QVERIFY(!table.data(QModelIndex()).isValid());
    }

    void secondBatchAppendsWithItsTexts() {
        RecordTableModel table;
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        loadRecords(table, threeRecords(), Language::Polish, polishFormats());
        RecordBatch more;
        TestRecord extra;
        extra.userId = "EXTRA";
        RecordConverter(standardLayout(), LanguageTexts(), polishFormats())
            .append(extra.view(), more);
        // The second batch goes after the existing rows, not on top. The extra record becomes row
        // 3, and row 0 still holds record 3 with user piotr.
        table.appendRows(std::move(more));
        QCOMPARE(table.rowCount(), 4);
        QCOMPARE(table.cellText(3, 3), QStringLiteral("EXTRA"));
        QCOMPARE(table.cellText(0, 3), QStringLiteral("piotr"));
    }

    void closedTableIgnoresRows() {
        RecordTableModel table;
        RecordBatch batch;
        RecordConverter(standardLayout(), LanguageTexts(), polishFormats())
            .append(TestRecord().view(), batch);
        // A table never given fields drops the batch instead of opening.
        table.appendRows(std::move(batch));
        QCOMPARE(table.rowCount(), 0);
    }

    void compareOrdersByTypedValue() {
        RecordTableModel table;
        loadRecords(table, threeRecords(), Language::Polish, polishFormats());
        // The arguments are two rows and a column, and the result is a sign. Rows 0, 1 and 2 hold
        // records 3, 2 and 1.
        QVERIFY(table.compare(0, 1, 0) > 0);  // record 3 after record 2
        QVERIFY(table.compare(2, 1, 1) < 0);  // 4 January before 5 January
        // Column 5 compares the numbers 12.25 and 0.125, not the texts shown for them.
        QVERIFY(table.compare(1, 0, 5) > 0);  // 12.25 after 0.13
        QVERIFY(table.compare(2, 0, 3) < 0);  // ANNA before piotr
        // In plain code-unit order 'U' comes before 'p', so piotr sorting before U01 shows that
        // the text comparison ignores letter case.
        QVERIFY(table.compare(0, 1, 3) < 0);  // piotr before U01: letter case aside
        // A row compared with itself gives 0.
        QCOMPARE(table.compare(1, 1, 3), 0);
    }

    void extraFieldIsEmpty() {
        RecordTableModel table;
        RecordLayout layout = standardLayout();
        // The added text field has no source in the record, so its cell must stay empty.
        layout.add(QStringLiteral("XYZ"), FieldType::Text);
        table.defineFields(layout);
        RecordBatch batch;
        RecordConverter(layout, LanguageTexts(), polishFormats())
            .append(TestRecord().view(), batch);
        table.appendRows(std::move(batch));
        // The tester is made after the load, so it checks the finished model rather than the
        // load's signals.
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(table.columnCount(), 11);
        QCOMPARE(table.cellText(0, 10), QString());
    }
};

QTEST_GUILESS_MAIN(RecordTableModelTest)
#include "tst_RecordTableModel.moc"
