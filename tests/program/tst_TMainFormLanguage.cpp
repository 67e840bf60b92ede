// A language switch after a read: the rows come back at once under the new
// language's names, with the filter, the order and the device information the
// operator had, and every text on screen, Qt's own included, follows.
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "RecordTableModel.h"
#include "ScaleSimProcess.h"
#include "TMainForm.h"
#include "TestSupport.h"

namespace {

// Four records sent newest first. Three products begin with "P0", so typing "P0" in the product
// filter leaves 3 rows and drops X0002. Record 3 is the only one whose last field is 0.
const QByteArray kRecords =
    "4;2024-01-05;08:30:15;12;ANNA;P0001;1.23456;2.5;1.27;kg;2;1\n"
    "3;2024-01-05;12:00:01;11;U01;P0003;0.5;0.5;0;g;1;0\n"
    "2;2024-01-04;10:00:00;10;PIOTR;X0002;1.6;2;0.4;lb;1;1\n"
    "1;2023-12-31;23:59:59;9;U02;P0002;3.14159;3.5;0.35841;kg;3;1\n";

// The text of the QLabel child with this object name.
QString labelText(const TMainForm& form, const char* name) {
    return child<QLabel>(form, name)->text();
}

// The index of the grid column with this title, or -1 when there is none, as indexOf gives it. It
// is narrowed to int for the header calls.
int columnTitled(const TMainForm& form, const QString& title) {
    return static_cast<int>(gridTitles(form).indexOf(title));
}

}  // namespace

// settings_ and answerer_ are cleared before each test. cleanup() destroys the window before the
// simulator, and the records file in dir_ serves every test.
class TMainFormLanguageTest : public QObject {
    Q_OBJECT

private slots:
    // The whole case is skipped when the simulator binary is missing. The file is written once and
    // closed at the end of this scope, before any read.
    void initTestCase() {
        if (scaleSimPath().isEmpty() || !QFile::exists(scaleSimPath())) {
            QSKIP("scale-sim is not built");
        }
        records_ = dir_.filePath(QStringLiteral("records.txt"));
        QFile file(records_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kRecords);
    }

    void init() {
        settings_.clear();
        answerer_.clear();
    }

    // The window is destroyed first, while the simulator it read from still exists.
    void cleanup() {
        form_.reset();
        sim_.reset();
    }

    // The rows are sorted by "Netto" descending and filtered on "P0", leaving 3 of the 4 records.
    // The device labels are kept to compare after the switch.
    void switchKeepsTheRowsFilterOrderAndIdentity() {
        readMemory({"--records-file", records_.toStdString()});
        auto* grid = child<QTableView>(*form_, "DBGrid1");
        grid->sortByColumn(columnTitled(*form_, QStringLiteral("Netto")), Qt::DescendingOrder);
        QTest::keyClicks(child<QLineEdit>(*form_, "leProdukt"), QStringLiteral("P0"));
        const QList<QStringList> polishRows = gridRows(*form_);
        QCOMPARE(polishRows.size(), 3);
        const QStringList identity{labelText(*form_, "lbTyp"), labelText(*form_, "lbNrSeryjny"),
                                   labelText(*form_, "lbDataProdukcji")};

        child<QToolButton>(*form_, "ENG")->click();
        QCOMPARE(gridTitles(*form_),
                 (QStringList{"RecID", "Date_Time", "Number", "UserID", "ProductID", "Net", "Gross",
                              "Tare", "Unit", "Stability"}));
        // Only the stability column's words change with the language. Dates, numbers and the
        // sorted order of the rows stay exactly as they were.
        QList<QStringList> expected = polishRows;
        for (QStringList& row : expected) {
            row.last() = row.last() == u"Tak" ? QStringLiteral("Yes") : QStringLiteral("No");
        }
        QCOMPARE(gridRows(*form_), expected);
        // The filter keeps its text but is rebuilt with the English field name.
        QCOMPARE(form_->filterExpression(), QStringLiteral("ProductID like '%P0%'"));
        QCOMPARE(labelText(*form_, "lbLiczbaRekordow"), QStringLiteral("3"));
        QCOMPARE((QStringList{labelText(*form_, "lbTyp"), labelText(*form_, "lbNrSeryjny"),
                              labelText(*form_, "lbDataProdukcji")}),
                 identity);
        // The sort indicator moves to the column now titled "Net", still descending.
        QHeaderView* titles = grid->horizontalHeader();
        QVERIFY(titles->isSortIndicatorShown());
        QCOMPARE(titles->sortIndicatorSection(), columnTitled(*form_, QStringLiteral("Net")));
        QCOMPARE(titles->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(child<QPushButton>(*form_, "btnCsvExport")->isEnabled());
        QVERIFY(child<QPushButton>(*form_, "btnDrukuj")->isEnabled());
        // The columns are fitted again, not left at a default width.
        QVERIFY(titles->sectionSize(1) >
                grid->fontMetrics().horizontalAdvance(QStringLiteral("31.12.2023 23:59:59")));

        // Switching back gives the Polish rows unchanged and the filter under the Polish field
        // name again.
        child<QToolButton>(*form_, "PL")->click();
        QCOMPARE(gridRows(*form_), polishRows);
        QCOMPARE(form_->filterExpression(), QStringLiteral("ID_produktu like '%P0%'"));
    }

    // The state of the last read and what the last export did are told
    // again in the new language.
    void statusBarFollowsTheSwitch() {
        readMemory({"--records-file", records_.toStdString()});
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("records.csv"));
        answerer_.setFileDialogAnswer(path);
        child<QPushButton>(*form_, "btnCsvExport")->click();
        QCOMPARE(child<QLabel>(*form_, "NoticePanel")->text(),
                 QStringLiteral("Zapisano rekordów: 4 w pliku %1").arg(path));

        child<QToolButton>(*form_, "ENG")->click();
        QCOMPARE(form_->stateText(), QStringLiteral("Success!"));
        QCOMPARE(child<QLabel>(*form_, "NoticePanel")->text(),
                 QStringLiteral("Records written: 4 to %1").arg(path));
    }

    // A column of the scale's own called "Net" is a name of the record table
    // in English: the table cannot be named there and stays closed, with
    // nothing to export or print.
    void namesThatClashInTheNewLanguageCloseTheTable() {
        readMemory({"--records-file", records_.toStdString(), "--header",
                    "REC_ID;DATE;TIME;NUM;USER_ID;PROD_ID;NET;GROSS;TARE;UNIT;DEC;STB;Net"});
        QCOMPARE(gridTitles(*form_).last(), QStringLiteral("Net"));
        QVERIFY(child<QPushButton>(*form_, "btnCsvExport")->isEnabled());
        child<QToolButton>(*form_, "ENG")->click();
        QVERIFY(!child<RecordTableModel>(*form_, "ClientDataSet1")->isOpen());
        QCOMPARE(gridTitles(*form_), QStringList());
        QVERIFY(!child<QPushButton>(*form_, "btnCsvExport")->isEnabled());
        QVERIFY(!child<QPushButton>(*form_, "btnDrukuj")->isEnabled());
        QCOMPARE(labelText(*form_, "lbLiczbaRekordow"), QStringLiteral("---"));
        QCOMPARE(labelText(*form_, "lbTyp"), QStringLiteral("---"));
    }

    // Qt's own dialogs: the file dialog of the export, in the language in
    // force.
    void qtDialogsSpeakTheLanguageInForce_data() {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("Polish") << "PL"
                                << "Anuluj"
                                << "Nazwa pliku:";
        QTest::newRow("English") << "ENG"
                                 << "Cancel"
                                 << "File name:";
    }

    void qtDialogsSpeakTheLanguageInForce() {
        QFETCH(QString, flag);
        QFETCH(QString, cancel);
        QFETCH(QString, fileName);
        readMemory({"--records-file", records_.toStdString()});
        child<QToolButton>(*form_, qPrintable(flag))->click();
        QString shownCancel;
        QString shownFileName;
        answerer_.setInspector([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog == nullptr) {
                return;
            }
            shownCancel =
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
            shownFileName = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
        });
        child<QPushButton>(*form_, "btnCsvExport")->click();
        answerer_.setInspector({});
        QCOMPARE(shownCancel, cancel);
        QCOMPARE(shownFileName.remove(u'&'), fileName);
    }

private:
    // "--pty" is put first, and any earlier simulator is ended when sim_ is assigned.
    // windowAfterRead gives the window after a read, or null. A failing QVERIFY returns only from
    // this helper, recording the failure.
    void readMemory(std::vector<std::string> args) {
        args.insert(args.begin(), "--pty");
        sim_ = std::make_unique<ScaleSimProcess>(scaleSimPath().toStdString(), args);
        form_ = windowAfterRead(QString::fromStdString(sim_->PtyPath()));
        QVERIFY(form_ != nullptr);
    }

    TemporarySettings settings_;
    ModalAnswerer answerer_;
    // It holds the records file for the whole case.
    QTemporaryDir dir_;
    QString records_;
    std::unique_ptr<ScaleSimProcess> sim_;
    // Declared after sim_, so it is destroyed before the simulator when the test object goes.
    std::unique_ptr<TMainForm> form_;
};

QTEST_MAIN(TMainFormLanguageTest)
#include "tst_TMainFormLanguage.moc"
