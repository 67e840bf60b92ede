// "Drukuj" / "Print": the shown rows through the print preview and Qt's print
// dialog into a PDF ("Print to File (PDF)"), read back with pdftotext and
// pdfinfo from poppler-utils.
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "ScaleSimProcess.h"
#include "TMainForm.h"
#include "TestSupport.h"

namespace {

// What a poppler tool prints for the file; empty when it fails.
QString popplerOutput(const QString& tool, const QStringList& arguments) {
    // The tool is given 30 s. A timeout or a non-zero exit gives an empty string, and pageCount
    // then reads that as 0.
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The number after the "Pages:" line that pdfinfo prints.
int pageCount(const QString& pdf) {
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                   QRegularExpression::MultilineOption);
    return pages.match(popplerOutput(QStringLiteral("pdfinfo"), {pdf})).captured(1).toInt();
}

// "-layout" keeps the table's columns apart. The first and last page are both this page, and "-"
// sends the text to standard output.
QString pageText(const QString& pdf, int page) {
    return popplerOutput(QStringLiteral("pdftotext"),
                         {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                          QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
}

// The record numbers of the table's rows on a page, in print order.
QStringList printedRecordIds(const QString& text) {
    // Only lines that begin with a number followed by a date of the form dd.mm.yyyy count, so
    // headers and footers are skipped. The captured number is the record's number.
    const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+\\d\\d\\.\\d\\d\\.\\d{4}"),
                                 QRegularExpression::MultilineOption);
    QStringList ids;
    for (auto match = row.globalMatch(text); match.hasNext();) {
        ids.append(match.next().captured(1));
    }
    return ids;
}

}  // namespace

class TMainFormPrintTest : public QObject {
    Q_OBJECT

private slots:
    // The case is skipped without the simulator, but a missing pdftotext is reported as a failure.
    void initTestCase() {
        if (scaleSimPath().isEmpty() || !QFile::exists(scaleSimPath())) {
            QSKIP("scale-sim is not built");
        }
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext (poppler-utils) is not installed: scripts/setup.sh installs it");
    }

    void init() {
        settings_.clear();
        answerer_.clear();
    }

    void cleanup() {
        form_.reset();
        sim_.reset();
    }

    // The port is preset before the window is built, so a read works without setup. Print is off
    // until rows exist. The ENG flag renames the button and leaves it enabled.
    void printButtonFollowsTheRows() {
        sim_ = std::make_unique<ScaleSimProcess>(
            scaleSimPath().toStdString(), std::vector<std::string>{"--pty", "--records", "5"});
        presetSerialConnection(QString::fromStdString(sim_->PtyPath()));
        form_ = std::make_unique<TMainForm>(QStringList{libraryDir()});
        auto* print = child<QPushButton>(*form_, "btnDrukuj");
        QCOMPARE(print->text(), QStringLiteral("Drukuj"));
        QVERIFY(!print->isEnabled());
        QVERIFY(readScale(*form_));
        QVERIFY(print->isEnabled());
        child<QToolButton>(*form_, "ENG")->click();
        QCOMPARE(print->text(), QStringLiteral("Print"));
        QVERIFY(print->isEnabled());
    }

    // Every page carries the scale, the filter, the date of printing and
    // "n / m"; together the pages hold every shown row, in the grid's order.
    void printsTheShownRowsIntoAPdf_data() {
        // The second row's 400 records, filtered on "P00", must still span several pages.
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("printed");
        QTest::newRow("Polish, one page, no filter")
            << "PL" << 6 << QString() << "Typ: SIM 6/C1   Nr seryjny: 560123   Data produkcji: "
            << "Filtr: brak (wszystkie rekordy)"
            << "Wydrukowano: ";
        QTest::newRow("English, pages of a filtered memory")
            << "ENG" << 400 << "P00"
            << "Type: SIM 6/C1   Serial Nr: 560123   Production date: "
            << "Filter: ProductID like '%P00%'"
            << "Printed: ";
    }

    // The flag is pressed before the filter is typed. shownIds holds the first cell of each grid
    // row, in grid order, and is the reference for the printout. The answerer gives the print
    // dialog the PDF path.
    void printsTheShownRowsIntoAPdf() {
        QFETCH(QString, language);
        QFETCH(int, records);
        QFETCH(QString, product);
        QFETCH(QString, identity);
        QFETCH(QString, filter);
        QFETCH(QString, printed);
        sim_ = std::make_unique<ScaleSimProcess>(
            scaleSimPath().toStdString(),
            std::vector<std::string>{"--pty", "--records", std::to_string(records), "--type",
                                     "SIM 6/C1", "--serial", "560123"});
        form_ = windowAfterRead(QString::fromStdString(sim_->PtyPath()));
        QVERIFY(form_ != nullptr);
        child<QToolButton>(*form_, qPrintable(language))->click();
        QTest::keyClicks(child<QLineEdit>(*form_, "leProdukt"), product);
        QStringList shownIds;
        for (const QStringList& row : gridRows(*form_)) {
            shownIds.append(row.first());
        }
        QVERIFY(!shownIds.isEmpty());

        QTemporaryDir folder;
        const QString pdf = folder.filePath(QStringLiteral("records.pdf"));
        answerer_.setPrintAnswer(pdf);
        child<QPushButton>(*form_, "btnDrukuj")->click();
        QVERIFY2(QFile::exists(pdf), "no PDF was written");

        const int pages = pageCount(pdf);
        QVERIFY(pages >= 1);
        // For the large memory at least 100 rows must be shown and at least 2 pages printed.
        if (records > 100) {
            QVERIFY2(
                shownIds.size() >= 100 && pages >= 2,
                qPrintable(QStringLiteral("%1 rows on %2 pages").arg(shownIds.size()).arg(pages)));
        }
        // The print date is written in Polish formats in both languages.
        const QString today = polishFormats().date(QDate::currentDate());
        QStringList printedIds;
        for (int page = 1; page <= pages; ++page) {
            const QString text = pageText(pdf, page);
            // The layout's blanks depend on the font: words are compared.
            const QString words = text.simplified();
            QVERIFY2(words.contains(identity.simplified()), qPrintable(words.left(400)));
            QVERIFY2(words.contains(filter), qPrintable(words.left(400)));
            QVERIFY2(words.contains(printed + today), qPrintable(words.left(400)));
            // pdftotext may drop the narrow blanks around the slash of "n / m".
            const QRegularExpression pageNumber(
                QStringLiteral("\\b%1 ?/ ?%2$").arg(page).arg(pages));
            QVERIFY2(words.contains(pageNumber), qPrintable(words.right(200)));
            printedIds += printedRecordIds(text);
        }
        // The pages read one after another must give the grid's rows exactly, in the same order.
        QCOMPARE(printedIds, shownIds);
    }

    // A memory of a hundred pages or more is not rendered before the
    // operator agrees, in the language in force down to Qt's own buttons;
    // "No" prints nothing.
    void manyPagesAskFirst_data() {
        // The question is matched by its opening words, and the buttons by their texts.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("Polish") << "PL"
                                << "Liczba stron wydruku: " << QStringList{"Tak", "Nie"};
        QTest::newRow("English") << "ENG"
                                 << "The printout has " << QStringList{"Yes", "No"};
    }

    // 6000 records are enough to set off the question. The inspector notes each message box's
    // button texts without their "&" marks, and whether a print preview opened. The answerer then
    // gives "No".
    void manyPagesAskFirst() {
        QFETCH(QString, language);
        QFETCH(QString, question);
        QFETCH(QStringList, buttons);
        sim_ = std::make_unique<ScaleSimProcess>(
            scaleSimPath().toStdString(),
            std::vector<std::string>{"--pty", "--records", "6000", "--seed", "1"});
        form_ = windowAfterRead(QString::fromStdString(sim_->PtyPath()));
        QVERIFY(form_ != nullptr);
        child<QToolButton>(*form_, qPrintable(language))->click();
        QStringList shownButtons;
        bool previewOpened = false;
        answerer_.setInspector([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                for (QAbstractButton* button : box->buttons()) {
                    shownButtons.append(button->text().remove(u'&'));
                }
            }
            previewOpened |= qobject_cast<QPrintPreviewDialog*>(modal) != nullptr;
        });
        QTemporaryDir folder;
        const QString pdf = folder.filePath(QStringLiteral("records.pdf"));
        answerer_.setPrintAnswer(pdf);
        child<QPushButton>(*form_, "btnDrukuj")->click();
        answerer_.setInspector({});
        QCOMPARE(answerer_.messages().size(), size_t(1));
        QCOMPARE(answerer_.messages().front().objectName, QStringLiteral("PrintManyPages"));
        QVERIFY2(answerer_.messages().front().text.startsWith(question),
                 qPrintable(answerer_.messages().front().text));
        // Sorting both lists makes the comparison ignore the order in which the box lays out its
        // buttons.
        shownButtons.sort();
        buttons.sort();
        QCOMPARE(shownButtons, buttons);
        QVERIFY(!previewOpened);
        QVERIFY(!QFile::exists(pdf));
    }

private:
    // sim_ is declared before form_, so the window is destroyed first.
    TemporarySettings settings_;
    ModalAnswerer answerer_;
    std::unique_ptr<ScaleSimProcess> sim_;
    std::unique_ptr<TMainForm> form_;
};

QTEST_MAIN(TMainFormPrintTest)
#include "tst_TMainFormPrint.moc"
