/*
 * Reads one simulator run of 1500 records into a fresh window per test and copies the grid into
 * table_, the reference from which every expected list is built with matching and byNet. Tests
 * type into the product field, click the Netto title and export to CSV. They then compare the
 * record IDs in the filter proxy's order, and the count label, with the reference filtered by
 * substring and stably sorted by net mass. isPassPending lets a test see that a change still waits
 * for its pass.
 */
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <memory>

#include "RecordFilterProxy.h"
#include "ScaleSimProcess.h"
#include "TMainForm.h"
#include "TestSupport.h"

// Fast typing and sorting in a grid whose filter and order are applied in
// passes gathered over a frame, as on a table of a million rows. The table
// here is small; the window is told to treat it as large, so every change
// waits for its frame as it would there.
namespace {

// Column indexes shared by the grid rows and the proxy; clickNetTitle checks that kNet is the
// column titled "Netto".
constexpr int kRecId = 0;
constexpr int kProduct = 4;
constexpr int kNet = 5;

struct Row {
    QString recId;
    QString product;
    double net;
};

QList<QString> recIds(const QList<Row>& rows) {
    QList<QString> ids;
    for (const Row& row : rows) {
        ids.append(row.recId);
    }
    return ids;
}

QList<Row> rowsOf(const QList<QStringList>& cells) {
    // Net masses are Polish-formatted text with a decimal comma, so "12,5" parses to 12.5; text
    // that does not parse gives 0.
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    QList<Row> rows;
    for (const QStringList& row : cells) {
        rows.append({row[kRecId], row[kProduct], polish.toDouble(row[kNet])});
    }
    return rows;
}

// The rows whose product holds the text, in the given order of the table.
QList<Row> matching(const QList<Row>& table, const QString& text) {
    QList<Row> rows;
    std::copy_if(table.begin(), table.end(), std::back_inserter(rows),
                 [&](const Row& row) { return row.product.contains(text); });
    return rows;
}

// By net mass; equal masses keep the table's order.
QList<Row> byNet(QList<Row> rows, Qt::SortOrder order) {
    // A stable sort keeps rows of equal net in table order in both directions, which matters
    // because whole ID lists are compared.
    std::stable_sort(rows.begin(), rows.end(), [order](const Row& a, const Row& b) {
        return order == Qt::AscendingOrder ? a.net < b.net : a.net > b.net;
    });
    return rows;
}

}  // namespace

class TMainFormTypingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!scaleSimAvailable()) {
            QSKIP("scale-sim is not built");
        }
        // Started once for the whole case with a fixed seed; every test reads the same 1500
        // records from it.
        sim_ = std::make_unique<ScaleSimProcess>(
            scaleSimPath().toStdString(),
            std::vector<std::string>{"--pty", "--records", "1500", "--seed", "5"});
    }

    void init() {
        settings_.clear();
        answerer_.clear();
        // A new window per test starts unfiltered and unsorted.
        form_ = windowAfterRead(serialPortName(sim_->PtyPath()));
        QVERIFY(form_ != nullptr);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        // Taken before any filter or sort, so table_ holds the order that the expected lists keep.
        table_ = rowsOf(gridRows(*form_));
        QCOMPARE(table_.size(), 1500);
        shown_ = form_->findChild<RecordFilterProxy*>(QStringLiteral("DataSource1"));
        QVERIFY(shown_ != nullptr);
        // Per the note above, this makes every change wait for its deferred pass, however small
        // the table.
        shown_->setDeferredPassRows(0);
    }

    void cleanup() { form_.reset(); }

    void cleanupTestCase() { sim_.reset(); }

    void rapidTypingShowsTheFinalTextsRows() {
        // Counts model resets from the proxy; the whole burst of keys must produce exactly one.
        QSignalSpy resets(shown_, &QAbstractItemModel::modelReset);
        typeProduct();
        const QList<Row> expected = matching(table_, QStringLiteral("P01"));
        // Some rows must match and some must not, or the filter would prove nothing.
        QVERIFY(!expected.isEmpty() && expected.size() < table_.size());
        // QTRY_COMPARE waits because the pass runs later.
        QTRY_COMPARE(count(), QString::number(expected.size()));
        QCOMPARE(shownIds(), recIds(expected));
        // The burst of keys was one pass over the table, told to the grid once.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(form_->filterExpression(), QStringLiteral("ID_produktu like '%P01%'"));
    }

    void sortThenFilter() {
        // The first click sorts ascending, the second descending.
        clickNetTitle();
        QTRY_COMPARE(shownIds(), recIds(byNet(table_, Qt::AscendingOrder)));
        clickNetTitle();
        QTRY_COMPARE(shownIds(), recIds(byNet(table_, Qt::DescendingOrder)));
        typeProduct();
        const QList<Row> expected =
            byNet(matching(table_, QStringLiteral("P01")), Qt::DescendingOrder);
        QTRY_COMPARE(count(), QString::number(expected.size()));
        QCOMPARE(shownIds(), recIds(expected));
    }

    void filterAndSortWithinOnePass_data() {
        QTest::addColumn<bool>("sortFirst");
        QTest::newRow("filter change during a sort") << true;
        QTest::newRow("sort after a filter change") << false;
    }

    void filterAndSortWithinOnePass() {
        QFETCH(bool, sortFirst);
        // An earlier filter and order, applied, that the changes replace.
        edit("leProdukt")->setText(QStringLiteral("FLOUR"));
        // Waits until the FLOUR pass has run, so the next change starts a new pending pass.
        QTRY_VERIFY(!shown_->isPassPending());
        if (sortFirst) {
            clickNetTitle();
            // The first change is still pending, so the second joins the same pass; one click on
            // an unsorted grid gives ascending order either way.
            QVERIFY(shown_->isPassPending());
            typeProduct();
        } else {
            typeProduct();
            QVERIFY(shown_->isPassPending());
            clickNetTitle();
        }
        const QList<Row> expected =
            byNet(matching(table_, QStringLiteral("P01")), Qt::AscendingOrder);
        QTRY_COMPARE(count(), QString::number(expected.size()));
        QCOMPARE(shownIds(), recIds(expected));
        QVERIFY(!shown_->isPassPending());
    }

    void exportRightAfterTypingWritesTheFinalTextsRows() {
        clickNetTitle();
        typeProduct();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("typed.csv"));
        answerer_.setFileDialogAnswer(path);
        // Exported with no wait after typing, so the file must already hold the final text's rows
        // in their final order.
        child<QPushButton>(*form_, "btnCsvExport")->click();
        const QList<Row> expected =
            byNet(matching(table_, QStringLiteral("P01")), Qt::AscendingOrder);
        const QList<QByteArray> lines = fileContents(path).split('\n');
        // Titles, one line per row, and the empty piece after the last CR LF.
        QCOMPARE(lines.size(), expected.size() + 2);
        QList<QString> written;
        // Skips the title line and the empty last piece, and takes the text before the first ';'
        // as the record ID.
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            written.append(QString::fromUtf8(lines[i].left(lines[i].indexOf(';'))));
        }
        QCOMPARE(written, recIds(expected));
        QCOMPARE(shownIds(), recIds(expected));
        QCOMPARE(count(), QString::number(expected.size()));
    }

private:
    QLineEdit* edit(const char* name) { return child<QLineEdit>(*form_, name); }
    QString count() { return child<QLabel>(*form_, "lbLiczbaRekordow")->text(); }

    // "P01" reached by way of texts that match other rows.
    void typeProduct() {
        QLineEdit* product = edit("leProdukt");
        product->clear();
        // "P001", two backspaces giving "P0", then "1": each step is a different filter before
        // "P01".
        QTest::keyClicks(product, QStringLiteral("P001"));
        QTest::keyClick(product, Qt::Key_Backspace);
        QTest::keyClick(product, Qt::Key_Backspace);
        QTest::keyClicks(product, QStringLiteral("1"));
        QCOMPARE(product->text(), QStringLiteral("P01"));
    }

    void clickNetTitle() {
        QHeaderView* titles = child<QTableView>(*form_, "DBGrid1")->horizontalHeader();
        QCOMPARE(shown_->headerData(kNet, Qt::Horizontal).toString(), QStringLiteral("Netto"));
        // A click 5 px inside the Netto section of the header's viewport, taken by the header as a
        // sort click.
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(kNet) + 5, 5));
    }

    // Record IDs in the proxy's current order.
    QList<QString> shownIds() const {
        QList<QString> ids;
        for (int row = 0; row < shown_->rowCount(); ++row) {
            ids.append(shown_->index(row, kRecId).data().toString());
        }
        return ids;
    }

    TemporarySettings settings_;
    ModalAnswerer answerer_;
    std::unique_ptr<ScaleSimProcess> sim_;
    std::unique_ptr<TMainForm> form_;
    // Points into the window and is looked up again in init after each new window; after cleanup
    // it is stale until then.
    RecordFilterProxy* shown_ = nullptr;
    QList<Row> table_;
};

QTEST_MAIN(TMainFormTypingTest)
#include "tst_TMainFormTyping.moc"
