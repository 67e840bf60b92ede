// Figures for the record table: how long a fill takes from the library's
// GetAlibiRecord calls to rows in the model, how much memory a row costs, and
// (under Google Benchmark) how long the model takes for a filter change, a
// sort and an export of 100,000 rows. The window's figures are
// bench-vesktarvo-window's.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "CsvExport.h"
#include "ProcessMemory.h"
#include "QELScale.h"
#include "ReadPipeline.h"
#include "RecordConversion.h"
#include "RecordFilter.h"
#include "RecordFilterProxy.h"
#include "RecordTableModel.h"
#include "ScaleLibrary.h"
#include "ScaleSimProcess.h"

namespace {

DisplayFormats polishFormats() {
    return DisplayFormats(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("dd.MM.yyyy"),
                          QStringLiteral("HH:mm:ss"));
}

struct ReadFigures {
    double receiveSeconds = 0;
    double fillSeconds = 0;  // status 1 to rows in the model
    qint64 rows = 0;
    bool ok = false;
};

// One read of a simulated scale over a pseudo-terminal into the table.
ReadFigures readInto(CVESKScaleInterface* scale, RecordTableModel& table, qint64 records) {
    ReadFigures figures;
    ScaleSimProcess sim(std::vector<std::string>{"--pty", "--any-baud", "--records",
                                                 std::to_string(records), "--seed", "11"});
    ReadRequest request;
    request.connection.kind = ScaleConnection::Kind::Serial;
    request.connection.serialPort = QString::fromStdString(sim.PtyPath());
    request.connection.baud = QStringLiteral("115200");
    request.table = ReadSetup{LanguageTexts(), polishFormats()};
    request.keepRecords = false;
    ReadPipeline pipeline(scale, std::nullopt);
    pipeline.setSilenceLimit(std::chrono::milliseconds(60000));
    QElapsedTimer clock;
    qint64 parseStartMs = -1;
    bool done = false;
    QObject::connect(
        &pipeline, &ReadPipeline::progressChanged, &table, [&](const ReadProgress& progress) {
            if (progress.phase == ReadProgress::Phase::Converting && parseStartMs < 0) {
                parseStartMs = clock.elapsed();
            }
        });
    QObject::connect(&pipeline, &ReadPipeline::finished, &table, [&](const ReadResult& result) {
        if (result.layout && result.rows) {
            table.defineFields(*result.layout);
            table.appendRows(std::move(*result.rows));
        }
        figures.fillSeconds = (clock.elapsed() - parseStartMs) / 1000.0;
        figures.receiveSeconds = parseStartMs / 1000.0;
        figures.ok = result.isComplete();
        done = true;
    });
    clock.start();
    pipeline.start(request);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    figures.rows = table.rowCount();
    return figures;
}

void print(const char* what, double value, const char* unit) {
    std::printf("%-70s %10.1f %s\n", what, value, unit);
    std::fflush(stdout);
}

// The model's share of a filter change: criteria built, every row tested, the
// shown rows counted. No view takes part: what the operator waits for is
// measured by bench-vesktarvo-window.
void BM_FilterInTheModelOnly(benchmark::State& state, RecordTableModel* readTable) {
    RecordFilterProxy shown(readTable);
    // The pass itself, at once, whatever the table's size.
    shown.setDeferredPassRows(std::numeric_limits<int>::max());
    const DisplayFormats formats = polishFormats();
    const LanguageTexts texts;
    int step = 0;
    for (auto _ : state) {
        FilterInputs inputs;
        inputs.product = QStringLiteral("P00");
        inputs.massItem = 0;
        // A different mass each time, so that no pass can be skipped as
        // unchanged.
        inputs.massFrom = QString::number(1 + (step++ % 3));
        inputs.idFrom = QStringLiteral("100");
        const RecordFilter filter = buildRecordFilter(inputs, texts, formats);
        shown.setCriteria(filter.criteria);
        benchmark::DoNotOptimize(shown.rowCount());
    }
    state.counters["rows"] = readTable->rowCount();
}

// A click on a column title, alternating the order as the operator does.
void BM_SortInTheModelOnly(benchmark::State& state, RecordTableModel* readTable, int column) {
    RecordFilterProxy shown(readTable);
    shown.setDeferredPassRows(std::numeric_limits<int>::max());
    bool descending = false;
    for (auto _ : state) {
        shown.sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        descending = !descending;
    }
    state.counters["rows"] = readTable->rowCount();
}

void BM_CsvExportFromTheModel(benchmark::State& state, RecordTableModel* readTable) {
    RecordFilterProxy shown(readTable);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    for (auto _ : state) {
        if (!ExportGridToCsv(shown, *readTable, path).ok) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.counters["MiB"] = QFileInfo(path).size() / 1024.0 / 1024.0;
}

// The program's own share of a fill: records as GetAlibiRecord hands them
// over, turned into rows and loaded, without the library's parsing.
void BM_ConvertAndLoad(benchmark::State& state) {
    const qint64 count = state.range(0);
    const RecordLayout layout = RecordLayout::fromColumnLine(
        QStringLiteral("REC_ID;TIME;NUM;USER_ID;PROD_ID;NET;GROSS;TARE;UNIT;STB\r\n"),
        LanguageTexts());
    const RecordConverter converter(layout, LanguageTexts(), polishFormats());
    AlibiRecord record{};
    record.date = "2024-01-05";
    record.time = "12:34:56";
    record.userId = "OPER7";
    record.productId = "FLOUR-25";
    record.unit = 4;
    record.decimals = 3;
    record.stable = true;
    for (auto _ : state) {
        RecordBatch batch;
        batch.rows.reserve(static_cast<size_t>(count));
        for (qint64 i = count; i >= 1; --i) {
            record.recordId = i;
            record.number = static_cast<int32_t>(i % 500);
            record.net = static_cast<float>(i % 5000) / 1000.0f;
            record.gross = record.net + 0.25f;
            record.tare = 0.25f;
            converter.append(record, batch);
        }
        RecordTableModel table;
        table.defineFields(layout);
        table.appendRows(std::move(batch));
    }
}

// The model benchmarks run on `readTable`, the table a read of 100,000
// records filled.
void registerModelBenchmarks(RecordTableModel* readTable) {
    benchmark::RegisterBenchmark("convert and load (program's share of a fill)", BM_ConvertAndLoad)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("filter in the model only (criteria, predicate, count; no view)",
                                 BM_FilterInTheModelOnly, readTable)
        ->Unit(benchmark::kMillisecond);
    struct SortCase {
        const char* what;
        int column;
    };
    for (const SortCase& sort : {SortCase{"sort in the model only by date-time", 1},
                                 SortCase{"sort in the model only by net mass", 5},
                                 SortCase{"sort in the model only by product text", 4}}) {
        benchmark::RegisterBenchmark(sort.what, BM_SortInTheModelOnly, readTable, sort.column)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("CSV export from the model", BM_CsvExportFromTheModel, readTable)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

// A read is timed once, as the operator meets it: it cannot be repeated in a
// loop without a new memory. The model's operations on the table it filled
// run under Google Benchmark (its --benchmark_* options apply).
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const bool large = application.arguments().contains(QStringLiteral("--large"));
    std::vector<char*> benchmarkArguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") != 0) {
            benchmarkArguments.push_back(argv[i]);
        }
    }
    int benchmarkCount = static_cast<int>(benchmarkArguments.size());
    benchmark::Initialize(&benchmarkCount, benchmarkArguments.data());
    if (benchmark::ReportUnrecognizedArguments(benchmarkCount, benchmarkArguments.data())) {
        return 2;
    }
    CVESKScaleInterface* scale = ScaleLibrary().createScale();
    if (scale == nullptr) {
        std::printf("QELScale not found beside the benchmark\n");
        return 1;
    }
    {
        RecordTableModel table;
        table.setDisplayFormats(polishFormats());
        const ReadFigures read = readInto(scale, table, 100000);
        if (!read.ok) {
            std::printf("read of 100k records FAILED\n");
            return 1;
        }
        print("receive 100k records over a pseudo-terminal", read.receiveSeconds, "s");
        print("fill 100k rows (GetAlibiRecord to rows in the model)", read.fillSeconds * 1000,
              "ms");
        print("table memory per row", double(table.memoryBytes()) / read.rows, "bytes");
        registerModelBenchmarks(&table);
        benchmark::RunSpecifiedBenchmarks();
        // The benchmarks refer to this table: none may run after it is gone.
        benchmark::ClearRegisteredBenchmarks();
    }
    if (large) {
        RecordTableModel table;
        table.setDisplayFormats(polishFormats());
        const ProcessMemory before = ProcessMemory::now();
        const ReadFigures read = readInto(scale, table, 1000000);
        const ProcessMemory after = ProcessMemory::now();
        if (!read.ok) {
            std::printf("read of 1M records FAILED\n");
            return 1;
        }
        print("receive 1M records over a pseudo-terminal", read.receiveSeconds, "s");
        print("fill 1M rows (GetAlibiRecord to rows in the model)", read.fillSeconds, "s");
        print("table memory per row", double(table.memoryBytes()) / read.rows, "bytes");
        print("process memory before the 1M read (resident)", before.residentMiB, "MiB");
        print("process memory after the 1M read (resident)", after.residentMiB, "MiB");
        print("process memory peak (VmHWM)", after.peakMiB, "MiB");
        print("process memory per row (resident growth)",
              (after.residentMiB - before.residentMiB) * 1024 * 1024 / read.rows, "bytes");
    }
    benchmark::Shutdown();
    return 0;
}
