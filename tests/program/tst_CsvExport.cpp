/*
 * Exercises ExportGridToCsv end to end: a RecordTableModel is loaded with TestRecords, and a
 * RecordFilterProxy over it decides which rows appear and in what order. The export writes those
 * rows as ';'-separated UTF-8 lines ending in ";\r\n", headed by the language's column titles.
 * Expected bytes come either from literal strings or from the grid's own texts (cellText,
 * headerData, proxy data), so the file must match what the grid shows, except that masses get an
 * ASCII minus. The failure cases check that a refused or cut-short write reports an error, leaves
 * no new file behind and leaves any old file untouched. Each test writes into the shared temporary
 * folder dir_ under its own file name.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <limits>

#include "CoreTestSupport.h"
#include "CsvExport.h"
#include "FileSizeLimit.h"
#include "RecordFilterProxy.h"
#include "RecordTableModel.h"

namespace {

// Two records that differ only where a test needs it: the second copies the first, then gets its
// own id, a time past midnight, a product holding ';' and '"' to force quoting, a larger net mass
// and a cleared stable flag.
std::vector<TestRecord> twoRecords() {
    TestRecord first;
    first.recordId = 1;
    first.date = "2024-01-05";
    first.time = "00:00:00";
    first.userId = "ANNA";
    first.productId = "P0001";
    first.net = 1.5f;
    first.gross = 2.0f;
    first.tare = 0.5f;
    first.decimals = 3;
    TestRecord second = first;
    second.recordId = 2;
    second.time = "08:30:15";
    second.productId = "A;B \"x\"";
    second.net = 12.25f;
    second.stable = false;
    return {first, second};
}

}  // namespace

class CsvExportTest : public QObject {
    Q_OBJECT

private slots:
    // Only the last path part decides: a folder named x.csv still gets .csv added to the file,
    // while names already ending in .CSV or in .csv.txt are written as chosen.
    void fileNames_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("bare") << "/tmp/out/data"
                              << "/tmp/out/data.csv";
        QTest::newRow("upper case") << "/tmp/out/data.CSV"
                                    << "/tmp/out/data.CSV";
        QTest::newRow("csv inside") << "/tmp/out/report.csv.txt"
                                    << "/tmp/out/report.csv.txt";
        QTest::newRow("folder named csv") << "/tmp/x.csv/data"
                                          << "/tmp/x.csv/data.csv";
    }

    void fileNames() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(csvFileNameFor(chosen), written);
    }

    // Each language gives its own column titles and its own word for a stable weighing; every
    // line, the titles included, ends with ';' and CRLF.
    void headerLines_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("stable");
        QTest::newRow("Polish")
            << int(Language::Polish)
            << QByteArray(
                   "RecID;Data_Czas;Numer;ID_uzytkownika;ID_produktu;Netto;Brutto;Tara;"
                   "Jednostka;Stabilnosc;\r\n")
            << QByteArray("Tak;\r\n");
        QTest::newRow("English")
            << int(Language::English)
            << QByteArray(
                   "RecID;Date_Time;Number;UserID;ProductID;Net;Gross;Tare;Unit;"
                   "Stability;\r\n")
            << QByteArray("Yes;\r\n");
    }

    void headerLines() {
        QFETCH(int, language);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, stable);
        RecordTableModel table;
        table.setDisplayFormats(polishFormats());
        // The language passed to loadRecords alone picks the titles and words; the number and date
        // formats stay Polish in both rows.
        loadRecords(table, twoRecords(), static_cast<Language>(language), polishFormats());
        RecordFilterProxy shown(&table);
        const QString path = dir_.filePath(QStringLiteral("header.csv"));
        QVERIFY(ExportGridToCsv(shown, table, path).ok);
        const QByteArray bytes = fileContents(path);
        QVERIFY(bytes.startsWith(header));
        // The last row written is record 1, whose stable flag is set, so the file ends with that
        // language's word for yes.
        QVERIFY(bytes.endsWith(stable));
    }

    void rowsAreWrittenExactly() {
        RecordTableModel table;
        table.setDisplayFormats(polishFormats());
        loadRecords(table, twoRecords(), Language::Polish, polishFormats());
        RecordFilterProxy shown(&table);
        const QString path = dir_.filePath(QStringLiteral("rows.csv"));
        QVERIFY(ExportGridToCsv(shown, table, path).ok);
        // Record 2 comes first, in the order the unsorted grid shows. Its product is quoted, with
        // the inner quotes doubled, and record 1 at midnight shows its date alone. Masses use the
        // general format with a decimal comma, so net 1.5 with decimals 3 is written '1,5', not
        // '1,500'.
        const QByteArray expected =
            "RecID;Data_Czas;Numer;ID_uzytkownika;ID_produktu;Netto;Brutto;Tara;Jednostka;"
            "Stabilnosc;\r\n"
            "2;05.01.2024 08:30:15;3;ANNA;\"A;B \"\"x\"\"\";12,25;2;0,5;kg;Nie;\r\n"
            "1;05.01.2024;3;ANNA;P0001;1,5;2;0,5;kg;Tak;\r\n";
        QCOMPARE(fileContents(path), expected);
    }

    // Spreadsheets read a number only with an ASCII minus; the grid may show
    // the locale's own sign (U+2212 in Swedish and Finnish, for example).
    void negativeMassesGetAnAsciiMinus_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden);
        QTest::newRow("Finnish") << QLocale(QLocale::Finnish, QLocale::Finland);
        QTest::newRow("Polish") << QLocale(QLocale::Polish, QLocale::Poland);
    }

    void negativeMassesGetAnAsciiMinus() {
        QFETCH(QLocale, locale);
        const DisplayFormats formats(locale, QStringLiteral("yyyy-MM-dd"),
                                     QStringLiteral("HH:mm:ss"));
        TestRecord record;
        record.net = -1.5f;
        record.gross = 0.5f;
        record.tare = 2.0f;
        record.decimals = 1;
        record.productId =
            "\xe2\x88\x92"
            "7";  // a text keeps its sign as typed
        RecordTableModel table;
        table.setDisplayFormats(formats);
        loadRecords(table, {record}, Language::Polish, formats);
        // The grid itself shows the locale's negative sign; only the file swaps it.
        QCOMPARE(table.cellText(0, 5), locale.negativeSign() + QStringLiteral("1,5"));
        RecordFilterProxy shown(&table);
        const QString path = dir_.filePath(QStringLiteral("minus.csv"));
        QVERIFY(ExportGridToCsv(shown, table, path).ok);
        const QList<QByteArray> lines = fileContents(path).split('\n');
        QCOMPARE(lines[1], QByteArray("1;2024-01-05 12:00:01;3;U1;\xe2\x88\x92"
                                      "7;-1,5;0,5;2;kg;Tak;\r"));
    }

    void filteredAndSortedRowsAreWhatIsWritten() {
        RecordTableModel table;
        table.setDisplayFormats(polishFormats());
        loadRecords(table, twoRecords(), Language::Polish, polishFormats());
        RecordFilterProxy shown(&table);
        // Sorting column 0 ascending puts record 1 before record 2, the reverse of the unsorted
        // order checked above.
        shown.sort(0, Qt::AscendingOrder);
        const QString sorted = dir_.filePath(QStringLiteral("sorted.csv"));
        QVERIFY(ExportGridToCsv(shown, table, sorted).ok);
        const QList<QByteArray> lines = fileContents(sorted).split('\n');
        QVERIFY(lines[1].startsWith("1;"));
        QVERIFY(lines[2].startsWith("2;"));

        // A product filter that no record matches still gives a successful export, holding only
        // the title line.
        FilterInputs inputs;
        inputs.product = QStringLiteral("nothing");
        shown.setCriteria(buildRecordFilter(inputs, LanguageTexts(), polishFormats()).criteria);
        const QString empty = dir_.filePath(QStringLiteral("empty.csv"));
        QVERIFY(ExportGridToCsv(shown, table, empty).ok);
        QCOMPARE(fileContents(empty),
                 QByteArray("RecID;Data_Czas;Numer;ID_uzytkownika;ID_produktu;Netto;Brutto;Tara;"
                            "Jednostka;Stabilnosc;\r\n"));
    }

    void utf8WithoutBom() {
        RecordTableModel table;
        TestRecord record;
        record.userId = "Łukasz";
        loadRecords(table, {record}, Language::Polish, polishFormats());
        RecordFilterProxy shown(&table);
        const QString path = dir_.filePath(QStringLiteral("utf8.csv"));
        QVERIFY(ExportGridToCsv(shown, table, path).ok);
        const QByteArray bytes = fileContents(path);
        // The file starts straight with the titles, not with the three marker bytes tested here,
        // and the non-ASCII user name appears in its UTF-8 bytes.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.contains(QStringLiteral("Łukasz").toUtf8()));
    }

    void existingFileIsReplaced() {
        const QString path = dir_.filePath(QStringLiteral("replace.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Ten thousand bytes are more than the two-record export, so any '#' left over would show
        // that the old file was overwritten in place rather than replaced.
        old.write(QByteArray(10000, '#'));
        old.close();
        RecordTableModel table;
        loadRecords(table, twoRecords(), Language::Polish, polishFormats());
        RecordFilterProxy shown(&table);
        QVERIFY(ExportGridToCsv(shown, table, path).ok);
        QVERIFY(!fileContents(path).contains('#'));
    }

    void unwritableFolderLeavesNoFile() {
        RecordTableModel table;
        loadRecords(table, twoRecords(), Language::Polish, polishFormats());
        RecordFilterProxy shown(&table);
        // A folder whose place is taken by a file cannot hold the export.
        QTemporaryDir parent;
        const QString blocker = parent.filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The empty file now stands where the export expects a folder.
        file.close();
        const QString path = blocker + QStringLiteral("/data.csv");
        const CsvExportResult result = ExportGridToCsv(shown, table, path);
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!QFile::exists(path));
        // Nothing else appears in the parent folder, so the failed export left no partial or
        // temporary file anywhere near the blocker.
        QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("not-a-folder")});

        // A read-only folder: the temporary file cannot be made either.
        QTemporaryDir readOnly;
        QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::ExeOwner);
        // Checked after the permission change: a user who can still write here would make the
        // refusal check meaningless, so the test is skipped for them.
        const bool writableAnyway = QFileInfo(readOnly.path()).isWritable();  // root
        const QString inReadOnly = readOnly.filePath(QStringLiteral("data.csv"));
        // The result is kept and the permissions are restored before any skip or verify, so the
        // temporary folder can still be removed whatever happens.
        const bool refused = !ExportGridToCsv(shown, table, inReadOnly).ok;
        QFile::setPermissions(readOnly.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (writableAnyway) {
            QSKIP("this user writes into read-only folders");
        }
        QVERIFY(refused);
        // No temporary file is left in the read-only folder either.
        QVERIFY(QDir(readOnly.path()).isEmpty());
    }

    void writeFailurePartWayKeepsTheOldFile() {
        // Thirty thousand rows make far more than 256 KiB of CSV, so the size limit cuts the write
        // part way through.
        std::vector<TestRecord> records(30000);
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].recordId = static_cast<qint64>(i + 1);
        }
        RecordTableModel table;
        loadRecords(table, records, Language::Polish, polishFormats());
        RecordFilterProxy shown(&table);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("big.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
        old.close();
        CsvExportResult result;
        {
            // The file system refuses more than 256 KiB, well before the end.
            FileSizeLimit limit(256 * 1024);
            // Where the limit cannot be set, the failure cannot be provoked, and the test is
            // skipped.
            if (!limit.active()) {
                QSKIP("this system cannot limit a process's file size");
            }
            // The limit's scope ends right after the export, so the checks below read files
            // without it.
            result = ExportGridToCsv(shown, table, path);
        }
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        // The old content is intact and big.csv is the only file left, so nothing part-written
        // replaced it or stayed beside it.
        QCOMPARE(fileContents(path), QByteArray("old\r\n"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("big.csv")});
    }

    void pythonCsvReadsBackTheCells() {
        // An empty path means no interpreter was found, and the test is skipped.
        const QString python = python3Path();
        if (python.isEmpty()) {
            QSKIP("python3 is not installed");
        }
        std::vector<TestRecord> records = twoRecords();
        TestRecord awkward;
        awkward.recordId = 3;
        // A line break and a quoted text ending in ';' check that the quoting survives a real CSV
        // reader.
        awkward.userId = "line\nbreak";
        awkward.productId = "\"quoted\";";
        records.push_back(awkward);
        RecordTableModel table;
        table.setDisplayFormats(polishFormats());
        loadRecords(table, records, Language::Polish, polishFormats());
        RecordFilterProxy shown(&table);
        const QString path = dir_.filePath(QStringLiteral("python.csv"));
        QVERIFY(ExportGridToCsv(shown, table, path).ok);

        QProcess reader;
        // Python's csv module reads the file with ';' as the delimiter and prints all rows as one
        // JSON array; newline='' lets it see the line breaks inside quoted cells.
        reader.start(python,
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, json, sys\n"
                                     "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                     "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
                      path});
        // The reader gets 20 seconds to finish.
        QVERIFY(reader.waitForFinished(20000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
        // One title row plus one per record. The rows are compared to the table in its own order,
        // which the unsorted proxy keeps.
        QCOMPARE(rows.size(), table.rowCount() + 1);
        for (int row = 0; row <= table.rowCount(); ++row) {
            const QJsonArray cells = rows[row].toArray();
            // Every line ends with ";": one empty item follows the last column.
            QCOMPARE(cells.size(), table.columnCount() + 1);
            QCOMPARE(cells.last().toString(), QString());
            for (int column = 0; column < table.columnCount(); ++column) {
                const QString expected = row == 0
                                             ? table.headerData(column, Qt::Horizontal).toString()
                                             : table.cellText(row - 1, column);
                QCOMPARE(cells[column].toString(), expected);
            }
        }
    }

    // The file holds the grid's texts, whatever the locale's formats: the
    // ones written straight into bytes and the ones left to the locale.
    void everyCellIsWrittenAsTheGridShowsIt_data() {
        QTest::addColumn<DisplayFormats>("formats");
        QTest::newRow("Polish") << polishFormats();
        QTest::newRow("English, 12-hour times")
            << DisplayFormats(QLocale(QLocale::English, QLocale::UnitedStates));
        QTest::newRow("German") << DisplayFormats(QLocale(QLocale::German, QLocale::Germany));
        QTest::newRow("Swedish, a minus of its own")
            << DisplayFormats(QLocale(QLocale::Swedish, QLocale::Sweden));
        QTest::newRow("one-digit hours, quoted text")
            << DisplayFormats(QLocale(QLocale::Polish, QLocale::Poland),
                              QStringLiteral("d MMMM yyyy"), QStringLiteral("H 'h' mm:ss"));
    }

    void everyCellIsWrittenAsTheGridShowsIt() {
        QFETCH(DisplayFormats, formats);
        // Masses span zero, rounding cases, very small and very large values, and negatives.
        const float masses[] = {0.0f,  0.5f,      12.25f,  0.005f,  1234567.891f, -3.5f,
                                1e-5f, 123456.0f, -0.001f, 99.999f, 3.14159265f,  7e12f};
        const char* times[] = {"00:00:00", "09:05:03", "12:00:00", "23:59:59", "00:00:01"};
        std::vector<TestRecord> records;
        for (int i = 0; i < 240; ++i) {
            TestRecord record;
            record.recordId = i + 1;
            // Dates cycle through months 1 to 9 and days 10 to 19: i = 12 gives 2024-04-12.
            record.date = QByteArray("2024-0") + QByteArray::number(1 + i % 9) + "-1" +
                          QByteArray::number(i % 10);
            record.time = times[i % std::size(times)];
            record.net = masses[i % std::size(masses)];
            // The offsets 5 and 7 mix different values into each row's three masses, and negating
            // gross puts negative values in that column too.
            record.gross = -masses[(i + 5) % std::size(masses)];
            record.tare = masses[(i + 7) % std::size(masses)] / 3;
            // Decimals run from 0 to 7 across the records.
            record.decimals = static_cast<qint16>(i % 8);
            records.push_back(record);
        }
        RecordTableModel table;
        table.setDisplayFormats(formats);
        loadRecords(table, records, Language::Polish, formats);
        RecordFilterProxy shown(&table);
        // Sorting by net (column 5) in descending order checks that the file follows the proxy's
        // order, not the table's.
        shown.sort(5, Qt::DescendingOrder);
        const QString path = dir_.filePath(QStringLiteral("cells.csv"));
        QVERIFY(ExportGridToCsv(shown, table, path).ok);
        const QStringList lines =
            QString::fromUtf8(fileContents(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), shown.rowCount() + 1);
        const QString localeMinus = formats.locale().negativeSign();
        for (int row = 0; row < shown.rowCount(); ++row) {
            const QStringList cells = lines[row + 1].split(u';');
            QCOMPARE(cells.size(), table.columnCount() + 1);
            for (int column = 0; column < table.columnCount(); ++column) {
                QString expected = shown.index(row, column).data().toString();
                // Only the three mass columns swap a leading locale minus for '-'; every other
                // cell must equal the grid text exactly.
                if (column >= 5 && column <= 7 && expected.startsWith(localeMinus)) {
                    expected.replace(0, localeMinus.size(), QStringLiteral("-"));
                }
                QCOMPARE(cells[column], expected);
            }
        }
    }

    // A table large enough to be written in chunks on several threads: every
    // shown row once, in the grid's order, each as the grid shows it.
    void aLargeTableIsWrittenWholeInTheGridsOrder() {
        // Every third record is SKIP, leaving 100000 KEEP rows; net cycles from 0 to 124.875 in
        // steps of 0.125.
        std::vector<TestRecord> records(150000);
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].recordId = static_cast<qint64>(i + 1);
            records[i].productId = i % 3 == 0 ? "SKIP" : "KEEP";
            records[i].net = static_cast<float>(i % 1000) / 8;
        }
        RecordTableModel table;
        table.setDisplayFormats(polishFormats());
        loadRecords(table, records, Language::Polish, polishFormats());
        RecordFilterProxy shown(&table);
        shown.setDeferredPassRows(std::numeric_limits<int>::max());
        shown.sort(5, Qt::DescendingOrder);
        FilterInputs inputs;
        inputs.product = QStringLiteral("KEEP");
        shown.setCriteria(buildRecordFilter(inputs, LanguageTexts(), polishFormats()).criteria);
        // 150000 records minus the 50000 whose index is divisible by 3.
        QCOMPARE(shown.rowCount(), 100000);
        const QString path = dir_.filePath(QStringLiteral("large.csv"));
        const CsvExportResult result = ExportGridToCsv(shown, table, path);
        QVERIFY(result.ok);
        // result.rows counts the data lines only, not the title line.
        QCOMPARE(result.rows, qint64(100000));
        const QList<QByteArray> lines = fileContents(path).split('\n');
        QCOMPARE(lines.size(), shown.rowCount() + 2);  // the titles, and nothing after the last
        for (int row = 0; row < shown.rowCount(); ++row) {
            QStringList expected;
            for (int column = 0; column < table.columnCount(); ++column) {
                expected.append(shown.index(row, column).data().toString());
            }
            // The lines were split on '\n', so each one still ends with ';' and the CR.
            const QByteArray line = (expected.join(u';') + QStringLiteral(";\r")).toUtf8();
            // On the first mismatch, QFAIL reports the row number and both texts.
            if (lines[row + 1] != line) {
                QFAIL(qPrintable(
                    QStringLiteral("row %1: %2 instead of %3")
                        .arg(row)
                        .arg(QString::fromUtf8(lines[row + 1]), QString::fromUtf8(line))));
            }
        }
    }

private:
    // Shared by all tests; each writes under its own file name, and the folder is removed when the
    // test object is destroyed.
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(CsvExportTest)
#include "tst_CsvExport.moc"
