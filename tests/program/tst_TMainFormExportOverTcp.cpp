/*
 * Drives one window through a single 1,500-record read over TCP from a simulated scale, then
 * checks the grid, the filter expression and the CSV export of the filtered rows. initTestCase
 * starts the simulator and reads once, and every slot reuses form_. Each slot that applies filters
 * clears them again, so the next slot sees all records. The export slot can copy its file to the
 * path in VESK_EXPORT_KEEP. The last slot runs only when VESK_LINUX_EXPORT is set and requires its
 * export to match that file byte for byte.
 */
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <memory>

#include "LoopbackAddresses.h"
#include "ScaleSimProcess.h"
#include "TMainForm.h"
#include "TRadioGroup.h"
#include "TestSupport.h"

// The operator's whole errand on a large memory: the window reads 1,500
// records over TCP through its read button, the filter narrows them and the
// export writes the shown rows. The Linux build keeps its export; the Windows
// build, run under wine, must write the very same bytes.
class TMainFormExportOverTcpTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!scaleSimAvailable()) {
            QSKIP("scale-sim is not built");
        }
        // The fixed seed keeps the records the same from run to run, which the byte comparison
        // between builds depends on.
        sim_ = std::make_unique<ScaleSimProcess>(
            std::vector<std::string>{"--tcp", qeltest::FreePortOn(qeltest::kWindowExportAddress),
                                     "--records", std::to_string(kRecords), "--seed", "26"});
        form_ = std::make_unique<TMainForm>(QStringList{libraryDir()});
        // Polish formats give the decimal comma that shows in the expression (1,50) and that the
        // Polish locale parses back below.
        form_->setDisplayFormats(polishFormats());
        child<QRadioButton>(*form_, "Eth")->click();
        child<QLineEdit>(*form_, "ip")->setText(QString::fromStdString(sim_->TcpAddress()));
        child<QLineEdit>(*form_, "port")->setText(QString::number(sim_->TcpPort()));
        QVERIFY(readScale(*form_, 180000));
    }

    // Only the caught messages reset; the window and its read stay for every slot.
    void init() { answerer_.clear(); }

    void cleanupTestCase() {
        form_.reset();
        sim_.reset();
    }

    void everyRecordIsRead() {
        QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
        QCOMPARE(count(), QString::number(kRecords));
        const QList<QStringList> rows = gridRows(*form_);
        QCOMPARE(rows.size(), kRecords);
        for (int row = 0; row < kRecords; ++row) {
            QCOMPARE(rows[row].first(), QString::number(row + 1));
        }
    }

    void filtersOfEveryKindNarrowTheGrid() {
        applyFilters();
        QCOMPARE(form_->filterExpression(),
                 QStringLiteral("Data_Czas>='16.01.2023 12:00:00' and ID_produktu like '%P0%' and "
                                "Brutto>=1,50 and RecID>=200 and RecID<=1299"));
        const QList<QStringList> rows = gridRows(*form_);
        QVERIFY(!rows.isEmpty());
        // The record range alone leaves 1,100 rows (200 to 1299), so any fewer proves that the
        // other filters cut too.
        QVERIFY(rows.size() < 1100);
        QCOMPARE(count(), QString::number(rows.size()));
        for (const QStringList& row : rows) {
            QVERIFY(row[0].toInt() >= 200 && row[0].toInt() <= 1299);
            QVERIFY(row[4].contains(QLatin1String("P0")));
            // Column 4 is the product and column 6 the gross mass, in the order of the export
            // header.
            QVERIFY(QLocale(QLocale::Polish).toDouble(row[6]) >= 1.5);
        }
        clearFilters();
        QCOMPARE(count(), QString::number(kRecords));
    }

    void exportWritesTheShownRows() {
        applyFilters();
        const QList<QStringList> shown = gridRows(*form_);
        const QByteArray csv = exportShown();
        clearFilters();
        QVERIFY(answerer_.messages().empty());
        const QList<QByteArray> lines = csv.split('\n');
        // Splitting on LF keeps each CR. For example, 3 shown rows give 5 pieces: the header,
        // three rows and an empty tail.
        QCOMPARE(lines.size(), shown.size() + 2);  // the header, and nothing after the last CR LF
        QCOMPARE(lines.first(), QByteArray("RecID;Data_Czas;Numer;ID_uzytkownika;ID_produktu;"
                                           "Netto;Brutto;Tara;Jednostka;Stabilnosc;\r"));
        QVERIFY(lines.last().isEmpty());
        for (int row = 0; row < shown.size(); ++row) {
            // Each line is the shown cells joined by semicolons, followed by a closing semicolon
            // and CR.
            QCOMPARE(QString::fromUtf8(lines[row + 1]),
                     shown[row].join(u';') + QStringLiteral(";\r"));
        }
        // The Linux build keeps its export for the Windows build's run.
        const QString keep = qEnvironmentVariable("VESK_EXPORT_KEEP");
        if (!keep.isEmpty()) {
            // QFile::copy does not overwrite, so an older kept file is removed first.
            QFile::remove(keep);
            QVERIFY(QFile::copy(exportPath(), keep));
        }
    }

    void exportEqualsTheLinuxBuilds() {
        const QString linuxExport = qEnvironmentVariable("VESK_LINUX_EXPORT");
        if (linuxExport.isEmpty()) {
            QSKIP("only the Windows build compares its export with the Linux build's");
        }
        if (!QFile::exists(linuxExport)) {
            QSKIP(qPrintable(QStringLiteral("no export of the Linux build at %1: run its program "
                                            "tests first (scripts/test.sh does)")
                                 .arg(linuxExport)));
        }
        applyFilters();
        const QByteArray csv = exportShown();
        clearFilters();
        // Sizes are compared first, so a mismatch reports the two lengths before the full byte
        // comparison.
        QCOMPARE(csv.size(), fileContents(linuxExport).size());
        QVERIFY(csv == fileContents(linuxExport));
    }

private:
    static constexpr int kRecords = 1500;

    QLineEdit* edit(const char* name) { return child<QLineEdit>(*form_, name); }
    QString count() { return child<QLabel>(*form_, "lbLiczbaRekordow")->text(); }
    QString exportPath() const { return dir_.filePath(QStringLiteral("records.csv")); }

    // A date and time bound, a gross mass bound, a record range and a
    // product text: every kind of filter, as the operator types them.
    void applyFilters() {
        child<QDateEdit>(*form_, "dtpDataOd")->setDate(QDate(2023, 1, 16));
        child<QTimeEdit>(*form_, "dtpCzasOd")->setTime(QTime(12, 0, 0));
        // A click toggles the box, so it is clicked only when it is not yet checked.
        if (!child<QCheckBox>(*form_, "chbDataOd")->isChecked()) {
            child<QCheckBox>(*form_, "chbDataOd")->click();
        }
        // rgMasaItem1 puts the mass bounds on the gross field, Brutto in the expression.
        child<TRadioGroup>(*form_, "rgMasa")
            ->findChild<QRadioButton*>(QStringLiteral("rgMasaItem1"))
            ->click();
        edit("leMasaOd")->setText(QStringLiteral("1,5"));
        edit("leIDod")->setText(QStringLiteral("200"));
        edit("leIDdo")->setText(QStringLiteral("1299"));
        edit("leProdukt")->setText(QStringLiteral("P0"));
    }

    void clearFilters() {
        // Unchecks only a checked box. The mass field stays on gross, which applyFilters sets
        // again anyway.
        if (child<QCheckBox>(*form_, "chbDataOd")->isChecked()) {
            child<QCheckBox>(*form_, "chbDataOd")->click();
        }
        for (const char* name : {"leMasaOd", "leIDod", "leIDdo", "leProdukt"}) {
            edit(name)->clear();
        }
    }

    QByteArray exportShown() {
        // Removing the previous file keeps a failed export from passing on an earlier export's
        // bytes.
        QFile::remove(exportPath());
        answerer_.setFileDialogAnswer(exportPath());
        child<QPushButton>(*form_, "btnCsvExport")->click();
        return fileContents(exportPath());
    }

    TemporarySettings settings_;
    ModalAnswerer answerer_;
    QTemporaryDir dir_;
    std::unique_ptr<ScaleSimProcess> sim_;
    // Declared last, so even without cleanupTestCase the window is destroyed before the simulator
    // and the folders.
    std::unique_ptr<TMainForm> form_;
};

QTEST_MAIN(TMainFormExportOverTcpTest)
#include "tst_TMainFormExportOverTcp.moc"
