/*
 * Tests RecordFilterProxy, the sorting and filtering view over a RecordTableModel. It covers
 * matching rows against FilterCriteria, sorting by typed values, and the signals the proxy sends
 * to views. Each test gets a fresh table loaded with six sample records, a proxy over it and a
 * QAbstractItemModelTester that checks every signal the proxy emits. Criteria are built with
 * buildRecordFilter, as the filter dialog does, and the rows shown are read back as the RecID
 * values in proxy column 0. Later tests cover deferred passes, which gather several changes into
 * one reset, and keeping the shown rows through a language refill.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "CoreTestSupport.h"
#include "RecordConversion.h"
#include "RecordFilterProxy.h"
#include "RecordTableLanguage.h"
#include "RecordTableModel.h"

namespace {

// Records 1..6 over two days with distinct products, users and masses.
std::vector<TestRecord> sampleRecords() {
    std::vector<TestRecord> records;
    // Products differ in case ("AB-1" against "ab-2"), hold an apostrophe and a percent sign, and
    // "XAB" holds AB in the middle, so each LIKE rule has a row that proves it.
    const char* products[] = {"AB-1", "ab-2", "O'Brien", "50% off", "XAB", "P6"};
    const char* users[] = {"ANNA", "anna", "PIOTR", "U01", "U02", "ANNA"};
    const char* dates[] = {"2024-01-04", "2024-01-05", "2024-01-05",
                           "2024-01-05", "2024-01-06", "2024-01-07"};
    // Times sit on the day boundaries: record 1 is one second before 5 January, record 5 is
    // exactly 6 January at midnight and record 6 is one second after it. This tests that both date
    // bounds are inclusive.
    const char* times[] = {"23:59:59", "00:00:00", "12:00:00", "23:59:59", "00:00:00", "00:00:01"};
    for (int i = 0; i < 6; ++i) {
        TestRecord record;
        record.recordId = i + 1;
        record.productId = products[i];
        record.userId = users[i];
        record.date = dates[i];
        record.time = times[i];
        // Each mass column rises with the id: net 1..6, gross 10..15, tare 0, 0.25 and so on up to
        // 1.25.
        record.net = 1.0f + i;     // 1..6
        record.gross = 10.0f + i;  // 10..15
        record.tare = 0.25f * i;   // 0..1.25
        record.decimals = 2;
        records.push_back(record);
    }
    return records;
}

// Criteria are built with the default language and Polish formats, the same as the table loaded in
// init, so the field names match.
FilterCriteria criteriaOf(const FilterInputs& inputs) {
    return buildRecordFilter(inputs, LanguageTexts(), polishFormats()).criteria;
}

FilterCriteria productCriteria(const QString& product) {
    FilterInputs inputs;
    inputs.product = product;
    return criteriaOf(inputs);
}

// Proxy column 0 is RecID, so the list gives the records in the order shown.
QList<qint64> shownIds(const RecordFilterProxy& proxy) {
    QList<qint64> ids;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        ids.append(proxy.data(proxy.index(row, 0)).toLongLong());
    }
    return ids;
}

}  // namespace

class RecordFilterProxyTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest reporting mode makes any inconsistent signal or index from the proxy fail the running
    // test.
    void init() {
        table_ = std::make_unique<RecordTableModel>();
        table_->setDisplayFormats(polishFormats());
        loadRecords(*table_, sampleRecords(), Language::Polish, polishFormats());
        proxy_ = std::make_unique<RecordFilterProxy>(table_.get());
        tester_ = std::make_unique<QAbstractItemModelTester>(
            proxy_.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // The tester watches the proxy and the proxy watches the table, so they are destroyed in that
    // order.
    void cleanup() {
        tester_.reset();
        proxy_.reset();
        table_.reset();
    }

    // With no criteria and no sort, the proxy shows all six rows, highest id first.
    void noCriteriaShowsAllRowsNewestFirst() {
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{6, 5, 4, 3, 2, 1}));
    }

    void clauses_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QList<qint64>>("ids");
        // From 5 January 00:00 inclusive drops only record 1 (23:59:59 the day before) and keeps
        // record 2, which falls exactly on the bound. The "date to" row keeps record 5, which is
        // exactly 6 January at midnight, and drops record 6, one second later.
        QTest::newRow("date from, inclusive") << "dateFrom" << QList<qint64>{6, 5, 4, 3, 2};
        QTest::newRow("date to, inclusive") << "dateTo" << QList<qint64>{5, 4, 3, 2, 1};
        // AB matches AB-1 and XAB but not ab-2, so the LIKE is case-sensitive. "50%" matches only
        // "50% off", so the percent in the text is taken literally.
        QTest::newRow("product, case-sensitive") << "productAB" << QList<qint64>{5, 1};
        QTest::newRow("product with apostrophe") << "productQuote" << QList<qint64>{3};
        QTest::newRow("product with percent") << "productPercent" << QList<qint64>{4};
        QTest::newRow("user") << "userANNA" << QList<qint64>{6, 1};
        // Net from 4 keeps nets 4, 5 and 6 (ids 4-6). Gross to 11 keeps 10 and 11 (ids 1-2). Tare
        // from 0,25 to 0,75 keeps ids 2-4. All bounds are inclusive.
        QTest::newRow("net from") << "netFrom" << QList<qint64>{6, 5, 4};
        QTest::newRow("gross to") << "grossTo" << QList<qint64>{2, 1};
        QTest::newRow("tare between") << "tareBetween" << QList<qint64>{4, 3, 2};
        QTest::newRow("id between") << "idBetween" << QList<qint64>{5, 4, 3, 2};
        // Date from 5 January, user "anna" and id up to 3 leave only record 2: the only lower-case
        // anna, on the 5th, with id 2.
        QTest::newRow("combined") << "combined" << QList<qint64>{2};
    }

    void clauses() {
        QFETCH(QString, what);
        QFETCH(QList<qint64>, ids);
        FilterInputs inputs;
        if (what == QLatin1String("dateFrom") || what == QLatin1String("combined")) {
            inputs.dateFromChecked = true;
            inputs.dateFrom = QDate(2024, 1, 5);
            inputs.timeFrom = QTime(0, 0);
        }
        if (what == QLatin1String("dateTo")) {
            inputs.dateToChecked = true;
            inputs.dateTo = QDate(2024, 1, 6);
            inputs.timeTo = QTime(0, 0);
        }
        if (what == QLatin1String("productAB")) {
            inputs.product = QStringLiteral("AB");
        }
        if (what == QLatin1String("productQuote")) {
            inputs.product = QStringLiteral("O'Brien");
        }
        if (what == QLatin1String("productPercent")) {
            inputs.product = QStringLiteral("50%");
        }
        if (what == QLatin1String("userANNA")) {
            inputs.user = QStringLiteral("ANNA");
        }
        if (what == QLatin1String("netFrom")) {
            inputs.massItem = 0;
            inputs.massFrom = QStringLiteral("4");
        }
        if (what == QLatin1String("grossTo")) {
            inputs.massItem = 1;
            inputs.massTo = QStringLiteral("11");
        }
        if (what == QLatin1String("tareBetween")) {
            inputs.massItem = 2;
            inputs.massFrom = QStringLiteral("0,25");
            inputs.massTo = QStringLiteral("0,75");
        }
        if (what == QLatin1String("idBetween")) {
            inputs.idFrom = QStringLiteral("2");
            inputs.idTo = QStringLiteral("5");
        }
        if (what == QLatin1String("combined")) {
            inputs.user = QStringLiteral("anna");
            inputs.idTo = QStringLiteral("3");
        }
        // setCriteria takes only the typed criteria; the expression string plays no part in the
        // proxy.
        proxy_->setCriteria(buildRecordFilter(inputs, LanguageTexts(), polishFormats()).criteria);
        QCOMPARE(shownIds(*proxy_), ids);
    }

    void nothingPassesGivesNoRows() {
        FilterInputs inputs;
        inputs.product = QStringLiteral("nothing like this");
        proxy_->setCriteria(buildRecordFilter(inputs, LanguageTexts(), polishFormats()).criteria);
        QCOMPARE(proxy_->rowCount(), 0);
    }

    void conditionOnAFieldTheTableLacksPassesNothing() {
        FilterInputs inputs;
        inputs.product = QStringLiteral("AB");
        // English names against a Polish table.
        proxy_->setCriteria(
            buildRecordFilter(inputs, LanguageTexts(Language::English), polishFormats()).criteria);
        // English names such as ProductID are missing from the Polish table, and a condition on a
        // missing field rejects every row instead of being ignored.
        QCOMPARE(proxy_->rowCount(), 0);
    }

    void filterSurvivesANewTableDefinition() {
        FilterInputs inputs;
        inputs.idFrom = QStringLiteral("5");
        proxy_->setCriteria(buildRecordFilter(inputs, LanguageTexts(), polishFormats()).criteria);
        QCOMPARE(proxy_->rowCount(), 2);
        // Loading again redefines the table, and the id-from-5 filter still applies to the new
        // rows.
        loadRecords(*table_, sampleRecords(), Language::Polish, polishFormats());
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{6, 5}));
    }

    void sortsByTypedValues() {
        // Proxy columns here are 0 RecID, 1 date-time, 3 user, 4 product and 5 net.
        proxy_->sort(5, Qt::AscendingOrder);  // net
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{1, 2, 3, 4, 5, 6}));
        proxy_->sort(5, Qt::DescendingOrder);
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{6, 5, 4, 3, 2, 1}));
        proxy_->sort(1, Qt::AscendingOrder);  // date-time
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{1, 2, 3, 4, 5, 6}));
        proxy_->sort(4, Qt::AscendingOrder);  // product text
        // Product order is not by raw code points: ab-2 comes before O'Brien and P6, and "50% off"
        // comes first.
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{4, 1, 2, 3, 6, 5}));
        // Column -1 removes the sort and brings back the default highest-id-first order.
        proxy_->sort(-1);
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{6, 5, 4, 3, 2, 1}));
    }

    void textSortFollowsNewRows() {
        proxy_->sort(3, Qt::AscendingOrder);  // user: ANNA, anna, ANNA, PIOTR, U01, U02
        QCOMPARE(shownIds(*proxy_).mid(3), (QList<qint64>{3, 4, 5}));
        std::vector<TestRecord> renamed = sampleRecords();
        renamed[0].userId = "ZZZ";
        loadRecords(*table_, renamed, Language::Polish, polishFormats());
        // The sort is kept across the reload, so record 1, now ZZZ, moves to the end.
        QCOMPARE(shownIds(*proxy_).last(), qint64(1));
        // Equal texts keep arrival order between them.
        QCOMPARE(shownIds(*proxy_).first(), qint64(6));
    }

    void sortAndFilterTogether() {
        FilterInputs inputs;
        inputs.idTo = QStringLiteral("4");
        proxy_->setCriteria(buildRecordFilter(inputs, LanguageTexts(), polishFormats()).criteria);
        proxy_->sort(0, Qt::AscendingOrder);
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{1, 2, 3, 4}));
    }

    // Row by row, a header walks its sections for every removal: a grid of a
    // million rows took seconds per key.
    void filterChangeTellsTheViewOnce() {
        // The spies record whether a filter change reaches the view as a reset or as per-row
        // removals and insertions.
        QSignalSpy resets(proxy_.get(), &QAbstractItemModel::modelReset);
        QSignalSpy removals(proxy_.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy insertions(proxy_.get(), &QAbstractItemModel::rowsInserted);
        proxy_->setCriteria(productCriteria(QStringLiteral("AB")));
        proxy_->setCriteria(FilterCriteria());
        QCOMPARE(resets.count(), 2);
        QCOMPARE(removals.count(), 0);
        QCOMPARE(insertions.count(), 0);
        // Asking again for what is shown tells nothing.
        proxy_->setCriteria(FilterCriteria());
        // Criteria equal to the current ones emit no reset.
        QCOMPARE(resets.count(), 2);
    }

    void sortIsOneLayoutChangeThatFollowsTheRecords() {
        // In the default order row 3 holds id 3, and a persistent index there must move with the
        // record when the order changes.
        const QPersistentModelIndex record3 = proxy_->index(3, 2);  // newest first: id 3
        QCOMPARE(proxy_->index(3, 0).data().toLongLong(), qint64(3));
        QSignalSpy layouts(proxy_.get(), &QAbstractItemModel::layoutChanged);
        QSignalSpy resets(proxy_.get(), &QAbstractItemModel::modelReset);
        proxy_->sort(0, Qt::AscendingOrder);
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(resets.count(), 0);
        // After an ascending sort by id, record 3 is at row 2. The column is unchanged because
        // only rows move.
        QCOMPARE(record3.row(), 2);
        QCOMPARE(record3.column(), 2);
        QCOMPARE(proxy_->index(record3.row(), 0).data().toLongLong(), qint64(3));
    }

    void changesWithinAFrameAreOnePass() {
        // With the deferred-pass setting at 0, these changes wait for a later pass, as
        // isPassPending shows below, instead of applying at once.
        proxy_->setDeferredPassRows(0);
        QSignalSpy passes(proxy_.get(), &RecordFilterProxy::passApplied);
        QSignalSpy resets(proxy_.get(), &QAbstractItemModel::modelReset);
        FilterInputs inputs;
        inputs.idTo = QStringLiteral("4");
        proxy_->setCriteria(criteriaOf(inputs));
        proxy_->sort(5, Qt::DescendingOrder);
        // The later sort replaces the net sort, so the single pass applies the id filter with the
        // ascending id order only.
        proxy_->sort(0, Qt::AscendingOrder);
        // Until the pass, the grid keeps what it showed.
        QVERIFY(proxy_->isPassPending());
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{6, 5, 4, 3, 2, 1}));
        // wait runs the event loop for up to two seconds until the pass signal arrives.
        QVERIFY(passes.wait(2000));
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{1, 2, 3, 4}));
        QCOMPARE(passes.count(), 1);
        QCOMPARE(resets.count(), 1);
        QVERIFY(!proxy_->isPassPending());
    }

    void waitingChangesApplyAtOnceWhenAsked() {
        proxy_->setDeferredPassRows(0);
        proxy_->setCriteria(productCriteria(QStringLiteral("AB")));
        // applyPendingChanges runs the waiting pass at once, without the event loop.
        proxy_->applyPendingChanges();
        QVERIFY(!proxy_->isPassPending());
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{5, 1}));
    }

    void newTableTakesTheWaitingChanges() {
        proxy_->setDeferredPassRows(0);
        FilterInputs inputs;
        inputs.idFrom = QStringLiteral("5");
        proxy_->setCriteria(criteriaOf(inputs));
        proxy_->sort(0, Qt::AscendingOrder);
        // Loading the table applies the waiting criteria and sort on the spot, so no pass is left
        // pending.
        loadRecords(*table_, sampleRecords(), Language::Polish, polishFormats());
        QVERIFY(!proxy_->isPassPending());
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{5, 6}));
    }

    // Typing on narrows what is shown; the result must be what a fresh
    // filter of the whole table gives, sorted or not.
    void typingOnMatchesAFreshFilter_data() {
        // Column -1 leaves the rows unsorted; 4 sorts by product text.
        QTest::addColumn<int>("sortColumn");
        QTest::newRow("unsorted") << -1;
        QTest::newRow("sorted by product") << 4;
    }

    void typingOnMatchesAFreshFilter() {
        QFETCH(int, sortColumn);
        proxy_->sort(sortColumn, Qt::DescendingOrder);
        // The texts first narrow (A, AB, AB-) and then widen again (AB, B, empty), so both kinds
        // of change are compared against a fresh proxy.
        for (const char* text : {"A", "AB", "AB-", "AB", "B", ""}) {
            proxy_->setCriteria(productCriteria(QLatin1String(text)));
            // The fresh proxy takes the sort before the criteria, the reverse of the order used on
            // the proxy under test, and must still agree with it.
            RecordFilterProxy fresh(table_.get());
            fresh.sort(sortColumn, Qt::DescendingOrder);
            fresh.setCriteria(productCriteria(QLatin1String(text)));
            QCOMPARE(shownIds(*proxy_), shownIds(fresh));
        }
    }

    void negativeMassesAndEmptyFieldsSort() {
        std::vector<TestRecord> records = sampleRecords();
        // Nets become -2.5 for record 1 and -0.25 for record 4, so a sort by text would put them
        // in the wrong place.
        records[0].net = -2.5f;
        records[3].net = -0.25f;
        RecordLayout layout = standardLayout();
        layout.add(QStringLiteral("XYZ"), FieldType::Text);  // never filled: null
        table_->defineFields(layout);
        RecordBatch batch;
        const RecordConverter converter(layout, LanguageTexts(), polishFormats());
        // The records are appended in reverse, so arrival order is 6 down to 1.
        for (auto record = records.rbegin(); record != records.rend(); ++record) {
            converter.append(record->view(), batch);
        }
        table_->appendRows(std::move(batch));
        proxy_->sort(5, Qt::AscendingOrder);
        // Ascending by number: -2.5 (1), -0.25 (4), then 2, 3, 5, 6. Descending is the exact
        // reverse.
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{1, 4, 2, 3, 5, 6}));
        proxy_->sort(5, Qt::DescendingOrder);
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{6, 5, 3, 2, 4, 1}));
        // Equal (empty) values keep arrival order either way.
        proxy_->sort(10, Qt::AscendingOrder);
        // Every XYZ value is null, so both directions keep the arrival order 6..1.
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{6, 5, 4, 3, 2, 1}));
        proxy_->sort(10, Qt::DescendingOrder);
        QCOMPARE(shownIds(*proxy_), (QList<qint64>{6, 5, 4, 3, 2, 1}));
    }

    // A language switch empties the table and fills it again: the rows shown
    // stay in their order, under the renamed filter, without a pass; a
    // filter that is not the same one, or rows that did not come back, get
    // the ordinary one.
    void languageRefillKeepsTheShownRows_data() {
        QTest::addColumn<QString>("renamedProduct");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the same filter") << "AB" << true;
        QTest::newRow("another filter") << "ab" << false;
    }

    void languageRefillKeepsTheShownRows() {
        QFETCH(QString, renamedProduct);
        QFETCH(bool, kept);
        // Net descending over the AB filter shows 5 before 1, the order the refill must keep.
        proxy_->sort(5, Qt::DescendingOrder);
        proxy_->setCriteria(productCriteria(QStringLiteral("AB")));
        const QList<qint64> before = shownIds(*proxy_);
        QCOMPARE(before, (QList<qint64>{5, 1}));
        FilterInputs inputs;
        inputs.product = renamedProduct;
        const FilterCriteria renamed =
            buildRecordFilter(inputs, LanguageTexts(Language::English), polishFormats()).criteria;
        QSignalSpy resets(proxy_.get(), &QAbstractItemModel::modelReset);
        // The refill runs inside keepShownRowsThrough, which compares the current filter with the
        // renamed criteria across the table's resets.
        proxy_->keepShownRowsThrough(renamed, [this] {
            RecordTableLanguage::closeAndRefill(*table_, Language::Polish,
                                                LanguageTexts(Language::English));
        });
        QCOMPARE(proxy_->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Net"));
        // The proxy holds the renamed criteria after the refill only when they select the same
        // rows ("AB"), not for "ab".
        QCOMPARE(proxy_->criteria() == renamed, kept);
        proxy_->setCriteria(renamed);
        // With "ab" the ordinary pass runs and shows only ab-2, record 2.
        const QList<qint64> expected = kept ? before : QList<qint64>{2};
        QCOMPARE(shownIds(*proxy_), expected);
        QVERIFY(resets.size() >= 3);  // the table's close, definition and rows
        // The order is the table's again at the next sort.
        proxy_->sort(0, Qt::AscendingOrder);
        // For the kept case, sorting by id turns 5, 1 into 1, 5.
        QCOMPARE(shownIds(*proxy_).first(), qint64(kept ? 1 : 2));
    }

private:
    std::unique_ptr<RecordTableModel> table_;
    std::unique_ptr<RecordFilterProxy> proxy_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

QTEST_GUILESS_MAIN(RecordFilterProxyTest)
#include "tst_RecordFilterProxy.moc"
