/*
 * Checks the window's filter fields, column sorting and CSV export against four fixed records that
 * a simulated scale serves over a pseudo-terminal. initTestCase writes kRecords to a file and
 * starts one simulator for the whole test case. init opens a fresh window by reading from it, so
 * each slot starts with four unfiltered rows, empty settings and no caught messages, and cleanup
 * drops that window. Slots drive widgets by object name and read back the grid, the record count
 * label, the filter expression and the messages ModalAnswerer caught. Export slots answer the file
 * dialog with a path in their own temporary folder.
 */
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QOperatingSystemVersion>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <memory>

#include "FileSizeLimit.h"
#include "ScaleSimProcess.h"
#include "TMainForm.h"
#include "TRadioGroup.h"
#include "TestSupport.h"

namespace {

// Records 4 down to 1. They include a product with an apostrophe and one with a percent sign, and
// masses with more than three decimals, which the export shows rounded (3.14159 becomes 3,142). A
// last field of 1 or 0 is exported as Tak or Nie.
const QByteArray kRecords =
    "4;2024-01-05;08:30:15;12;ANNA;P0001;1.23456;2.5;1.27;kg;2;1\n"
    "3;2024-01-05;12:00:01;11;U01;O'Brien;0.5;0.5;0;g;1;0\n"
    "2;2024-01-04;10:00:00;10;PIOTR;50% off;1.6;2;0.4;lb;1;1\n"
    "1;2023-12-31;23:59:59;9;U02;P0002;3.14159;3.5;0.35841;kg;3;1\n";

// RecID of each shown row, in grid order.
QList<QString> firstColumn(const TMainForm& form) {
    QList<QString> ids;
    for (const QStringList& row : gridRows(form)) {
        ids.append(row.first());
    }
    return ids;
}

}  // namespace

class TMainFormFilterExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!scaleSimAvailable()) {
            QSKIP("scale-sim is not built");
        }
        const QString records = dir_.filePath(QStringLiteral("records.txt"));
        QFile file(records);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kRecords);
        file.close();
        sim_ = std::make_unique<ScaleSimProcess>(
            scaleSimPath().toStdString(),
            std::vector<std::string>{"--pty", "--records-file", records.toStdString()});
    }

    void init() {
        settings_.clear();
        answerer_.clear();
        // Every slot gets a new window and a new read from the same simulator.
        form_ = windowAfterRead(serialPortName(sim_->PtyPath()));
        QVERIFY(form_ != nullptr);
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        QCOMPARE(count(), QStringLiteral("4"));
    }

    void cleanup() { form_.reset(); }

    void cleanupTestCase() { sim_.reset(); }

    void productAndUserNarrowTheGrid() {
        // keyClicks runs the filter after each key. P000 matches P0001 and P0002, so records 1 and
        // 4 remain, shown in ascending RecID order.
        QTest::keyClicks(edit("leProdukt"), QStringLiteral("P000"));
        QCOMPARE(count(), QStringLiteral("2"));
        QCOMPARE(firstColumn(*form_), (QList<QString>{"1", "4"}));
        QCOMPARE(form_->filterExpression(), QStringLiteral("ID_produktu like '%P000%'"));
        // The grid's tooltip shows the filter expression in effect.
        QCOMPARE(child<QTableView>(*form_, "DBGrid1")->toolTip(), form_->filterExpression());
        // The user filter is added with AND: only record 4 has both ANNA and P000.
        QTest::keyClicks(edit("leUzytkownik"), QStringLiteral("ANNA"));
        QCOMPARE(firstColumn(*form_), QList<QString>{"4"});
        edit("leProdukt")->clear();
        edit("leUzytkownik")->clear();
        QCOMPARE(count(), QStringLiteral("4"));
        QVERIFY(form_->filterExpression().isEmpty());
    }

    void productTextIsPlainAndCaseSensitive() {
        // An apostrophe and a percent sign are matched as plain text, with no quoting error and no
        // wildcard effect.
        QTest::keyClicks(edit("leProdukt"), QStringLiteral("O'Brien"));
        QCOMPARE(firstColumn(*form_), QList<QString>{"3"});
        edit("leProdukt")->setText(QStringLiteral("50%"));
        QCOMPARE(firstColumn(*form_), QList<QString>{"2"});
        // Lower case p0001 matches nothing and reports nothing: the match is case sensitive.
        edit("leProdukt")->setText(QStringLiteral("p0001"));
        QCOMPARE(count(), QStringLiteral("0"));
        QVERIFY(answerer_.messages().empty());
    }

    void massBoundsOnTheChosenField() {
        child<TRadioGroup>(*form_, "rgMasa")
            ->findChild<QRadioButton*>(QStringLiteral("rgMasaItem1"))
            ->click();
        edit("leMasaDo")->setText(QStringLiteral("2"));
        // The upper bound is inclusive and shown with two decimals. Record 2 has a gross of
        // exactly 2 and record 3 has 0.5, so both remain.
        QCOMPARE(form_->filterExpression(), QStringLiteral("Brutto<=2,00"));
        QCOMPARE(firstColumn(*form_), (QList<QString>{"2", "3"}));
        edit("leMasaOd")->setText(QStringLiteral("0,5"));
        // The lower bound 0,5 keeps record 3, whose gross is exactly 0.5, so the count stays 2.
        QCOMPARE(form_->filterExpression(), QStringLiteral("Brutto>=0,50 and Brutto<=2,00"));
        QCOMPARE(count(), QStringLiteral("2"));
    }

    void invalidMassTextIsReportedAndLeftOut() {
        // Typing key by key checks the text three times, and the two invalid stages each raise the
        // message. The bad bound is left out of the expression.
        QTest::keyClicks(edit("leMasaOd"), QStringLiteral("1.5"));
        // "1" is a number; "1." and "1.5" are not under a decimal comma.
        QCOMPARE(answerer_.messages().size(), size_t(2));
        QCOMPARE(answerer_.messages()[0].text,
                 QStringLiteral("W tym polu można wprowadzać tylko cyfry i znak dziesiętny."));
        QVERIFY(form_->filterExpression().isEmpty());
        QCOMPARE(count(), QStringLiteral("4"));
        answerer_.clear();
        // Every run of the filter repeats it while the text stays.
        child<QCheckBox>(*form_, "chbDataDo")->click();
        QCOMPARE(answerer_.messages().size(), size_t(1));
    }

    void recordNumbersFromOne() {
        // Record numbers start at 1, so a lower bound of 0 adds nothing to the expression.
        edit("leIDod")->setText(QStringLiteral("0"));
        QVERIFY(form_->filterExpression().isEmpty());
        edit("leIDod")->setText(QStringLiteral("2"));
        edit("leIDdo")->setText(QStringLiteral("3"));
        QCOMPARE(form_->filterExpression(), QStringLiteral("RecID>=2 and RecID<=3"));
        QCOMPARE(firstColumn(*form_), (QList<QString>{"2", "3"}));
    }

    void dateAndTimeBoundsAreInclusive() {
        // The lower bound equals record 4's time exactly, and record 4 still shows, so the bound
        // is inclusive. Both records of 05.01.2024 remain.
        child<QDateEdit>(*form_, "dtpDataOd")->setDate(QDate(2024, 1, 5));
        child<QTimeEdit>(*form_, "dtpCzasOd")->setTime(QTime(8, 30, 15));
        child<QCheckBox>(*form_, "chbDataOd")->click();
        QCOMPARE(form_->filterExpression(), QStringLiteral("Data_Czas>='05.01.2024 08:30:15'"));
        QCOMPARE(firstColumn(*form_), (QList<QString>{"3", "4"}));
        child<QDateEdit>(*form_, "dtpDataDo")->setDate(QDate(2024, 1, 5));
        child<QTimeEdit>(*form_, "dtpCzasDo")->setTime(QTime(8, 30, 15));
        // The same instant as upper bound leaves only record 4.
        child<QCheckBox>(*form_, "chbDataDo")->click();
        QCOMPARE(firstColumn(*form_), QList<QString>{"4"});
    }

    void titleClicksSortAndReverse() {
        QHeaderView* titles = child<QTableView>(*form_, "DBGrid1")->horizontalHeader();
        // Section 5 is Netto. The click lands 5 px into its title.
        const int net = 5;
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(net) + 5, 5));
        // Net ascending: 0.5 (record 3), 1.23456 (4), 1.6 (2), 3.14159 (1). A second click
        // reverses the order.
        QCOMPARE(firstColumn(*form_), (QList<QString>{"3", "4", "2", "1"}));
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(net) + 5, 5));
        QCOMPARE(firstColumn(*form_), (QList<QString>{"1", "2", "4", "3"}));
        QCOMPARE(count(), QStringLiteral("4"));
    }

    void exportWritesTheShownRowsWherePicked() {
        QTemporaryDir folder;
        // The answer has no extension, and the file appears as data.csv.
        answerer_.setFileDialogAnswer(folder.filePath(QStringLiteral("data")));
        child<QTableView>(*form_, "DBGrid1")->sortByColumn(0, Qt::DescendingOrder);
        edit("leIDdo")->setText(QStringLiteral("3"));
        child<QPushButton>(*form_, "btnCsvExport")->click();
        const QString written = folder.filePath(QStringLiteral("data.csv"));
        QVERIFY(QFile::exists(written));
        // Only rows 3, 2 and 1 are written, in the descending order shown. Dates are dd.MM.yyyy,
        // masses use a decimal comma, and each line ends with a semicolon and CR LF.
        QCOMPARE(fileContents(written),
                 QByteArray("RecID;Data_Czas;Numer;ID_uzytkownika;ID_produktu;Netto;Brutto;Tara;"
                            "Jednostka;Stabilnosc;\r\n"
                            "3;05.01.2024 12:00:01;11;U01;O'Brien;0,5;0,5;0;g;Nie;\r\n"
                            "2;04.01.2024 10:00:00;10;PIOTR;50% off;1,6;2;0,4;lb;Tak;\r\n"
                            "1;31.12.2023 23:59:59;9;U02;P0002;3,142;3,5;0,358;kg;Tak;\r\n"));
        QVERIFY(answerer_.messages().empty());
    }

    void exportReadsBackInPython() {
        const QString python = python3Path();
        if (python.isEmpty()) {
            QSKIP("python3 is not installed");
        }
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("grid.csv"));
        answerer_.setFileDialogAnswer(path);
        child<QPushButton>(*form_, "btnCsvExport")->click();
        QProcess reader;
        // Python's csv reader splits on semicolons. r[:-1] drops the empty cell left by each
        // line's closing semicolon.
        reader.start(
            python, {QStringLiteral("-c"),
                     QStringLiteral(
                         "import csv, json, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                         "    print(json.dumps([r[:-1] for r in csv.reader(f, delimiter=';')]))\n"),
                     path});
        QVERIFY(reader.waitForFinished(20000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
        QList<QStringList> read;
        for (const QJsonValue& row : rows) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray()) {
                cells.append(cell.toString());
            }
            read.append(cells);
        }
        // The first row read back must equal the grid titles, and the rest the shown rows.
        QCOMPARE(read, QList<QStringList>{gridTitles(*form_)} + gridRows(*form_));
    }

    void emptyFilterResultExportsTheHeaderOnly() {
        QTemporaryDir folder;
        // With an upper-case .CSV extension the name is kept as given; no second .csv is added.
        answerer_.setFileDialogAnswer(folder.filePath(QStringLiteral("none.CSV")));
        edit("leProdukt")->setText(QStringLiteral("nothing"));
        child<QPushButton>(*form_, "btnCsvExport")->click();
        QCOMPARE(fileContents(folder.filePath(QStringLiteral("none.CSV"))),
                 QByteArray("RecID;Data_Czas;Numer;ID_uzytkownika;ID_produktu;Netto;Brutto;Tara;"
                            "Jednostka;Stabilnosc;\r\n"));
    }

    void cancelledDialogWritesNothing() {
        QTemporaryDir folder;
        // An empty answer stands for a cancelled dialog: nothing is written and nothing is
        // reported.
        answerer_.setFileDialogAnswer(QString());
        child<QPushButton>(*form_, "btnCsvExport")->click();
        QVERIFY(QDir(folder.path()).isEmpty());
        QVERIFY(answerer_.messages().empty());
    }

    void failedWriteIsReportedAndLeavesNoFile() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("full.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous export\r\n");
        old.close();
        answerer_.setFileDialogAnswer(path);
        {
            // The disk "fills up" after 100 bytes.
            FileSizeLimit limit(100);
            // When the limit cannot be set, the slot is skipped before anything is exported.
            if (!limit.active()) {
                QSKIP("this system cannot limit a process's file size");
            }
            // The limit ends with this block, after the export has run under it.
            child<QPushButton>(*form_, "btnCsvExport")->click();
        }
        QCOMPARE(answerer_.messages().size(), size_t(1));
        QCOMPARE(answerer_.messages()[0].objectName, QStringLiteral("ExportMessage"));
        QCOMPARE(answerer_.messages()[0].title, QStringLiteral("Błąd!"));
        // The text is the full path, a newline and a non-empty reason.
        QVERIFY(answerer_.messages()[0].text.startsWith(path + QLatin1Char('\n')));
        QVERIFY(answerer_.messages()[0].text.size() > path.size() + 1);
        // The earlier file is untouched and no temporary file is left.
        QCOMPARE(fileContents(path), QByteArray("previous export\r\n"));
        // Only full.csv is in the folder, still with its old bytes: nothing written under the
        // limit remains.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("full.csv")});
    }

    void missingFolderIsReported() {
        QTemporaryDir folder;
        const QString missing = folder.filePath(QStringLiteral("missing"));
        // The folder named in the answer does not exist. The report still shows the name with .csv
        // added, and nothing is created.
        answerer_.setFileDialogAnswer(missing + QStringLiteral("/data"));
        child<QPushButton>(*form_, "btnCsvExport")->click();
        QCOMPARE(answerer_.messages().size(), size_t(1));
        QCOMPARE(answerer_.messages()[0].objectName, QStringLiteral("ExportMessage"));
        QVERIFY(answerer_.messages()[0].text.startsWith(missing + QStringLiteral("/data.csv\n")));
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    // The dialog opens in the user's documents folder (as the desktop names
    // it), then in the folder of the last export, also after a restart, and
    // in the documents folder again once that folder is gone.
    void exportDialogOpensInTheDocumentsThenInTheLastFolder() {
        if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows) {
            QSKIP(
                "the documents folder is set here through XDG's user-dirs.dirs; Windows "
                "names it through its shell, which wine maps to its own profile");
        }
        QTemporaryDir home;
        const QString documents = home.filePath(QStringLiteral("Dokumenty"));
        const QString elsewhere = home.filePath(QStringLiteral("raporty"));
        QVERIFY(QDir().mkpath(documents) && QDir().mkpath(elsewhere));
        const QString config = home.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config));
        QFile userDirs(config + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(userDirs.open(QIODevice::WriteOnly));
        // user-dirs.dirs under XDG_CONFIG_HOME names the documents folder. The variable is set
        // only for this slot.
        userDirs.write("XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
        userDirs.close();
        const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        QStringList opened;
        // Records the folder each file dialog shows when it opens.
        answerer_.setInspector([&opened](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                opened.append(dialog->directory().absolutePath());
            }
        });
        auto exportTo = [this](TMainForm& form, const QString& path) {
            answerer_.setFileDialogAnswer(path);
            child<QPushButton>(form, "btnCsvExport")->click();
        };
        exportTo(*form_, elsewhere + QStringLiteral("/first.csv"));
        exportTo(*form_, elsewhere + QStringLiteral("/second.csv"));
        // A new window stands for a restart, and the last export folder must come back from the
        // settings.
        form_.reset();
        form_ = windowAfterRead(QString::fromStdString(sim_->PtyPath()));
        QVERIFY(form_ != nullptr);
        exportTo(*form_, elsewhere + QStringLiteral("/third.csv"));
        // With the last folder gone, the fourth dialog has to fall back to the documents folder.
        QVERIFY(QDir(elsewhere).removeRecursively());
        exportTo(*form_, documents + QStringLiteral("/fourth.csv"));
        answerer_.setInspector({});
        // The variable is restored before the comparison, so a failing QCOMPARE, which returns at
        // once, leaves it as it was.
        if (configBefore.isEmpty()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", configBefore);
        }
        QCOMPARE(opened, (QStringList{documents, elsewhere, elsewhere, documents}));
        QVERIFY(QFile::exists(documents + QStringLiteral("/fourth.csv")));
    }

    // The switch refills the table: the export writes the same rows under
    // the new language's names, in the order and under the filter shown.
    void exportAfterALanguageSwitchSpeaksTheNewLanguage() {
        child<QTableView>(*form_, "DBGrid1")->sortByColumn(0, Qt::DescendingOrder);
        edit("leIDdo")->setText(QStringLiteral("3"));
        // The switch comes after the sort and the filter, and these must survive the refill.
        child<QToolButton>(*form_, "ENG")->click();
        QTemporaryDir folder;
        answerer_.setFileDialogAnswer(folder.filePath(QStringLiteral("data")));
        QVERIFY(child<QPushButton>(*form_, "btnCsvExport")->isEnabled());
        child<QPushButton>(*form_, "btnCsvExport")->click();
        // English titles and Yes or No for stability, but the same date format and decimal comma
        // as in Polish.
        QCOMPARE(fileContents(folder.filePath(QStringLiteral("data.csv"))),
                 QByteArray("RecID;Date_Time;Number;UserID;ProductID;Net;Gross;Tare;Unit;"
                            "Stability;\r\n"
                            "3;05.01.2024 12:00:01;11;U01;O'Brien;0,5;0,5;0;g;No;\r\n"
                            "2;04.01.2024 10:00:00;10;PIOTR;50% off;1,6;2;0,4;lb;Yes;\r\n"
                            "1;31.12.2023 23:59:59;9;U02;P0002;3,142;3,5;0,358;kg;Yes;\r\n"));
        QVERIFY(answerer_.messages().empty());
    }

private:
    QLineEdit* edit(const char* name) { return child<QLineEdit>(*form_, name); }
    QString count() { return child<QLabel>(*form_, "lbLiczbaRekordow")->text(); }

    TemporarySettings settings_;
    // Catches modal messages and answers file dialogs with the path set by setFileDialogAnswer.
    ModalAnswerer answerer_;
    QTemporaryDir dir_;
    std::unique_ptr<ScaleSimProcess> sim_;
    std::unique_ptr<TMainForm> form_;
};

QTEST_MAIN(TMainFormFilterExportTest)
#include "tst_TMainFormFilterExport.moc"
