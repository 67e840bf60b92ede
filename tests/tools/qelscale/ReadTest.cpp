// qelscale read against the simulator: every record of its memory comes out,
// in order and field by field, in both formats, over a pseudo-terminal and
// over TCP; --out is all or nothing; progress only on a terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "LoopbackAddresses.h"
#include "ScaleSimProcess.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

// A record as the scale sends it, and the two lines qelscale must make of it.
struct Record {
    // line is the text in the simulator's memory file; csv and json are the lines the tool must
    // print for it.
    std::string line;
    std::string csv;
    std::string json;
};

// %.*f takes the digit count from decimals: Mass(1.5, 3) gives 1.500 and Mass(0.875, 0) gives 1.
std::string Mass(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// As a scale writes them, masses carry exactly the record's decimals, and the
// output gives them back with those decimals.
Record Generated(int id) {
    // Every field is derived from id. For id 7: unit mg, 3 decimals, net 0.875, tare 0.250, gross
    // 1.125, date 2024-05-08, time 12:07:07, user U0, product P1007, stable; its line is
    // 7;2024-05-08;12:07:07;107;U0;P1007;0.875;1.125;0.250;mg;3;1.
    static const char* const units[] = {"kg", "g", "lb", "ct", "N", "oz", "ozt", "mg", "dwt", "gr"};
    const std::string unit = units[id % 10];
    const int decimals = id % 4;
    const double net = id * 0.125;
    const double tare = (id % 3) * 0.25;
    // The day is id % 28 + 1, zero-padded when it is 9 or less, so days run from 01 to 28.
    const std::string date =
        "2024-05-" + std::string(id % 28 < 9 ? "0" : "") + std::to_string(id % 28 + 1);
    const std::string time =
        "12:" + std::string(id % 60 < 10 ? "0" : "") + std::to_string(id % 60) + ":07";
    const std::string user = "U" + std::to_string(id % 7);
    const std::string product = "P" + std::to_string(1000 + id);
    // Every fifth id, 5, 10 and so on, is unstable.
    const bool stable = id % 5 != 0;
    Record record;
    const std::string masses[] = {Mass(net, decimals), Mass(net + tare, decimals),
                                  Mass(tare, decimals)};
    std::ostringstream line;
    line << id << ';' << date << ';' << time << ';' << id + 100 << ';' << user << ';' << product
         << ';' << masses[0] << ';' << masses[1] << ';' << masses[2] << ';' << unit << ';'
         << decimals << ';' << (stable ? 1 : 0);
    record.line = line.str();
    // No generated field holds a comma or a quote, so the CSV line needs no quoting; the masses
    // keep their decimal text unchanged.
    record.csv = std::to_string(id) + "," + date + "," + time + "," + std::to_string(id + 100) +
                 "," + user + "," + product + "," + masses[0] + "," + masses[1] + "," + masses[2] +
                 "," + unit + "," + std::to_string(decimals) + "," + (stable ? "true" : "false");
    // JSON gives the id, number, masses and decimals as bare numbers and the rest as strings.
    record.json = "{\"recordId\":" + std::to_string(id) + ",\"date\":\"" + date + "\",\"time\":\"" +
                  time + "\",\"number\":" + std::to_string(id + 100) + ",\"userId\":\"" + user +
                  "\",\"productId\":\"" + product + "\",\"net\":" + masses[0] +
                  ",\"gross\":" + masses[1] + ",\"tare\":" + masses[2] + ",\"unit\":\"" + unit +
                  "\",\"decimals\":" + std::to_string(decimals) +
                  ",\"stable\":" + (stable ? "true" : "false") + "}";
    return record;
}

// Texts that need quoting in CSV and escaping in JSON, a UTF-8 letter, and a
// negative mass.
std::vector<Record> Memory() {
    std::vector<Record> records;
    // Record 62 tests quoting: U,1 and the product with a quote are put in quotes in CSV, the
    // quote doubled, and the quote is escaped in JSON; the masses -0.5, 1.25 and 1.75 come out
    // with their 3 decimals as -0.500, 1.250 and 1.750.
    records.push_back(
        {"62;2024-06-01;23:59:59;7;U,1;P\"2 K\xc3\xa4se;-0.5;1.25;1.75;kg;3;1",
         "62,2024-06-01,23:59:59,7,\"U,1\",\"P\"\"2 K\xc3\xa4se\",-0.500,1.250,1.750,kg,3,true",
         "{\"recordId\":62,\"date\":\"2024-06-01\",\"time\":\"23:59:59\",\"number\":7,"
         "\"userId\":\"U,1\",\"productId\":\"P\\\"2 K\xc3\xa4se\",\"net\":-0.500,"
         "\"gross\":1.250,\"tare\":1.750,\"unit\":\"kg\",\"decimals\":3,\"stable\":true}"});
    // Then ids 61 down to 1, so the memory holds 62 records, newest first, in the order the output
    // must keep.
    for (int id = 61; id >= 1; --id) {
        records.push_back(Generated(id));
    }
    return records;
}

std::string WriteMemoryFile(const fs::path& dir, const std::vector<Record>& records) {
    // A comment line first, then one line per record in the order given.
    const fs::path path = dir / "memory.txt";
    std::ofstream file(path);
    file << "# the simulator's memory, newest first\n";
    for (const Record& record : records) {
        file << record.line << "\n";
    }
    return path.string();
}

enum class Carrier { Pty, Tcp };

struct ReadCase {
    Carrier carrier;
    std::string format;
};

std::string CaseName(const testing::TestParamInfo<ReadCase>& info) {
    // Gives test names such as Pty_csv and Tcp_jsonl.
    return std::string(info.param.carrier == Carrier::Pty ? "Pty" : "Tcp") + "_" +
           info.param.format;
}

std::vector<std::string> SimArgs(Carrier carrier, const std::string& memoryFile) {
    if (carrier == Carrier::Pty) {
        return {"--pty", "--records-file", memoryFile};
    }
    // Over TCP the simulator listens on a free port of the read tests' own loopback address.
    return {"--tcp", qeltest::FreePortOn(qeltest::kToolReadAddress), "--records-file", memoryFile};
}

std::vector<std::string> Connection(Carrier carrier, const ScaleSimProcess& sim) {
    if (carrier == Carrier::Pty) {
        return {"--port", sim.PtyPath()};
    }
    return {"--tcp", sim.TcpAddress() + ":" + std::to_string(sim.TcpPort())};
}

std::vector<std::string> Args(std::vector<std::string> connection, std::vector<std::string> rest) {
    // The connection arguments come first, then the command and its options.
    connection.insert(connection.end(), rest.begin(), rest.end());
    return connection;
}

// A decimal comma in the user's locale must not reach the numbers.
const ToolOptions kPolish{false, {"LC_ALL=pl_PL.UTF-8"}};

class ReadFormats : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadFormats, GivesEveryRecordOfTheMemoryInOrder) {
    TempDir dir;
    const std::vector<Record> memory = Memory();
    ScaleSimProcess sim(SimArgs(GetParam().carrier, WriteMemoryFile(dir.path(), memory)));
    // kPolish runs the tool under LC_ALL=pl_PL.UTF-8, whose decimal separator is a comma; a mass
    // such as -0.500 must not come out as -0,500.
    const ToolResult run =
        RunTool(Args(Connection(GetParam().carrier, sim), {"read", "--format", GetParam().format}),
                kPolish);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");  // no progress: stderr is a pipe here
    const std::vector<std::string> lines = LinesOf(run.out);
    // One header line, then one line per record: 63 for the 62 records.
    ASSERT_EQ(lines.size(), memory.size() + 1) << run.out;
    if (GetParam().format == "csv") {
        EXPECT_EQ(lines[0],
                  "recordId,date,time,number,userId,productId,net,gross,tare,unit,"
                  "decimals,stable");
        // Only the header ends in stable, so this checks that the header line at least ends in a
        // carriage return and a newline.
        EXPECT_NE(run.out.find("stable\r\n"), std::string::npos)
            << "RFC 4180 ends lines with CR LF";
    } else {
        // The JSON first line names the simulator's type, serial number and production date and
        // counts the records, 62 here.
        EXPECT_EQ(lines[0],
                  "{\"type\":\"SIM 6/C1\",\"serialNumber\":560123,\"productionDate\":"
                  "\"2019-03-01\",\"count\":" +
                      std::to_string(memory.size()) + "}");
    }
    for (std::size_t i = 0; i < memory.size(); ++i) {
        EXPECT_EQ(lines[i + 1], GetParam().format == "csv" ? memory[i].csv : memory[i].json)
            << "record line " << memory[i].line;
    }
}

// Both carriers with both formats: four tests.
INSTANTIATE_TEST_SUITE_P(Carriers, ReadFormats,
                         testing::Values(ReadCase{Carrier::Pty, "csv"},
                                         ReadCase{Carrier::Pty, "jsonl"},
                                         ReadCase{Carrier::Tcp, "csv"},
                                         ReadCase{Carrier::Tcp, "jsonl"}),
                         CaseName);

TEST(ReadOut, WritesTheFileAndNothingToStandardOutput) {
    TempDir dir;
    const std::vector<Record> memory = Memory();
    ScaleSimProcess sim(SimArgs(Carrier::Tcp, WriteMemoryFile(dir.path(), memory)));
    const fs::path out = dir.path() / "records.csv";
    const ToolResult run = RunTool(
        Args(Connection(Carrier::Tcp, sim), {"read", "--format", "csv", "--out", out.string()}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // --out sends the records to the file and leaves stdout empty; the file's last line is record
    // 1, the oldest.
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = LinesOf(ReadFile(out));
    ASSERT_EQ(lines.size(), memory.size() + 1);
    EXPECT_EQ(lines.back(), memory.back().csv);
}

TEST(ReadOut, AFailedReadLeavesTheOldFileAndNoOther) {
    TempDir dir;
    const std::vector<Record> memory = Memory();
    // The scale stays silent after Salibiprn: the library reports no answer.
    ScaleSimProcess sim(
        {"--pty", "--records-file", WriteMemoryFile(dir.path(), memory), "--silent-at", "type"});
    // The --out path holds an old copy before the read.
    const fs::path out = dir.path() / "records.jsonl";
    { std::ofstream(out) << "yesterday's copy\n"; }
    const ToolResult run = RunTool({"--port", sim.PtyPath(), "read", "--out", out.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LinesOf(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("qelscale: ", 0), 0u) << run.err;
    // The old copy is unchanged and the folder holds only two entries, so a failed read neither
    // writes over the file nor leaves another one behind.
    EXPECT_EQ(ReadFile(out), "yesterday's copy\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), 2u) << "only the memory file and the old copy";
}

TEST(ReadProgress, IsDrawnOnATerminalOnly) {
    TempDir dir;
    const std::vector<Record> memory = Memory();
    ScaleSimProcess sim(SimArgs(Carrier::Pty, WriteMemoryFile(dir.path(), memory)));
    const std::vector<std::string> args{"--port", sim.PtyPath(), "read"};

    const ToolResult piped = RunTool(args);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // With stderr a pipe the tool draws no progress.
    EXPECT_EQ(piped.err, "");

    ToolOptions terminal;
    terminal.stderrTerminal = true;
    const ToolResult shown = RunTool(args, terminal);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const std::string count = std::to_string(memory.size());
    // With stderr a terminal the progress reaches 62/62 records, and stdout is the same as in the
    // piped run.
    EXPECT_NE(shown.err.find(count + "/" + count + " records"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.out, piped.out) << "the bar never reaches the result";
}

}  // namespace

namespace {

// read --archive files the read into the program's record archive, found
// through the user's data and settings folders as the window finds it.
TEST(ReadArchive, FilesEveryRecordOnceAndTellsWhatWasNew) {
    TempDir dir;
    const std::vector<Record> memory = Memory();
    ScaleSimProcess sim(SimArgs(Carrier::Pty, WriteMemoryFile(dir.path(), memory)));
    ToolOptions options;
    // XDG_DATA_HOME and XDG_CONFIG_HOME point into the test folder, so the archive is made under
    // data/VESK/Tarvo.
    options.environment = {"XDG_DATA_HOME=" + (dir.path() / "data").string(),
                           "XDG_CONFIG_HOME=" + (dir.path() / "config").string()};
    const std::string archive = (dir.path() / "data/VESK/Tarvo/archive.sqlite").string();
    const std::string count = std::to_string(memory.size());

    const ToolResult first = RunTool({"--port", sim.PtyPath(), "read", "--archive"}, options);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The first read finds all 62 records new and fetches each one from the scale.
    EXPECT_EQ(first.out, count + " records: " + count + " new, 0 already in the archive; " + count +
                             " fetched from the scale (" + archive + ")\n");

    // The memory has not changed: the scale is asked for the newest record
    // only, and the output is what a full read gives.
    const fs::path out = dir.path() / "again.jsonl";
    const ToolResult again =
        RunTool({"--port", sim.PtyPath(), "read", "--archive", "--out", out.string()}, options);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const std::string older = std::to_string(memory.size() - 1);
    // The second read fetches 1 record, the newest, and takes the other 61 from the archive; the
    // file it writes equals a plain read's output.
    EXPECT_EQ(again.out, count + " records: 0 new, " + count +
                             " already in the archive; 1 fetched from the scale, " + older +
                             " taken from the archive (" + archive + ")\n");
    EXPECT_EQ(ReadFile(out), RunTool({"--port", sim.PtyPath(), "read"}).out);
}

// The same with a scale that weighs between the reads, watched on the line:
// the second read asks for the new records and the one it checks, --full
// for every record; the output is always a full read's; and the scale, left
// in the middle of its transfer, still takes a command from a new process.
TEST(ReadArchive, ARepeatReadAsksOnlyForTheNewRecords) {
    TempDir dir;
    const fs::path trace = dir.path() / "trace.txt";
    // This simulator starts with 300 records from seed 9, reaches 325 after SIGUSR1 below, and
    // logs its traffic to trace.
    ScaleSimProcess sim(ScaleSimProcess::DefaultPath(),
                        {"--pty", "--records", "300", "--seed", "9", "--grow", "25", "--trace"},
                        trace.string());
    ToolOptions options;
    options.environment = {"XDG_DATA_HOME=" + (dir.path() / "data").string(),
                           "XDG_CONFIG_HOME=" + (dir.path() / "config").string()};
    const std::vector<std::string> port{"--port", sim.PtyPath()};
    // Counts the record requests in the trace after offset seen, then moves seen to the trace's
    // end, so each call counts only what the last command added.
    auto requests = [&trace](std::size_t* seen) {
        const std::string text = ReadFile(trace);
        std::size_t count = 0;
        for (std::size_t at = text.find("< Salibinext", *seen); at != std::string::npos;
             at = text.find("< Salibinext", at + 1)) {
            ++count;
        }
        *seen = text.size();
        return count;
    };
    std::size_t seen = 0;
    ASSERT_EQ(RunTool(Args(port, {"read", "--archive"}), options).exitCode, 0);
    // A full read asks once more, for the end line.
    EXPECT_EQ(requests(&seen), 301u);

    // SIGUSR1 grows the memory to 325; the wait ends when the simulator reports records 325.
    ASSERT_TRUE(sim.SignalAndWait(SIGUSR1, "records 325"));
    const fs::path incremental = dir.path() / "incremental.csv";
    const ToolResult second =
        RunTool(Args(port, {"read", "--archive", "--format", "csv", "--out", incremental.string()}),
                options);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // 26 requests: the 25 new records and the newest of the old ones, which the read checks; the
    // other 299 come from the archive, 300 - 1.
    EXPECT_EQ(requests(&seen), 26u);
    EXPECT_EQ(second.out.rfind("325 records: 25 new, 300 already in the archive; 26 fetched from "
                               "the scale, 299 taken from the archive (",
                               0),
              0u)
        << second.out;

    // A weighing command at the configured settings goes unanswered, and is
    // then sent at the transfer settings.
    const ToolResult tare = RunTool(Args(port, {"tare"}));
    EXPECT_EQ(tare.exitCode, 0) << tare.err;
    // seen still points at the end of the second read, so only the lines the tare added are
    // counted.
    EXPECT_EQ(LinesOf(ReadFile(trace).substr(seen)).size(), 3u)
        << ReadFile(trace).substr(seen) << "ST twice, MT once";
    seen = ReadFile(trace).size();

    const ToolResult full = RunTool(Args(port, {"read", "--format", "csv"}));
    ASSERT_EQ(full.exitCode, 0) << full.err;
    // A read without --archive asks 326 times: 325 records and one more for the end line.
    EXPECT_EQ(requests(&seen), 326u);
    // The incremental read's file matches the full read, record for record.
    EXPECT_EQ(ReadFile(incremental), full.out);
    const ToolResult forced =
        RunTool(Args(port, {"read", "--archive", "--full", "--format", "csv"}), options);
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    // --full fetches every record again, 326 requests, though all 325 are already filed.
    EXPECT_EQ(requests(&seen), 326u);
    EXPECT_EQ(forced.out.rfind("325 records: 0 new, 325 already in the archive; 325 fetched", 0),
              0u)
        << forced.out;
}

TEST(ReadArchive, AnArchiveUrlNamesTheArchive) {
    TempDir dir;
    ScaleSimProcess sim(SimArgs(Carrier::Pty, WriteMemoryFile(dir.path(), Memory())));
    const fs::path archive = dir.path() / "elsewhere.sqlite";
    const ToolResult run =
        RunTool({"--port", sim.PtyPath(), "read", "--archive-url", "sqlite:" + archive.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("(" + archive.string() + ")\n"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(archive));
    // MySQL and PostgreSQL URLs, and an sqlite: URL with no path, are all refused as usage errors,
    // exit code 2, in one line.
    for (const std::string& url :
         {std::string("mysql://db/archive"), std::string("postgresql://user:secret@db:5432/a"),
          std::string("sqlite:")}) {
        const ToolResult refused = RunTool({"--port", sim.PtyPath(), "read", "--archive-url", url});
        EXPECT_EQ(refused.exitCode, 2) << url;
        EXPECT_EQ(LinesOf(refused.err).size(), 1u) << refused.err;
    }
}

TEST(ReadArchive, AnArchiveThatCannotBeOpenedFailsTheRead) {
    TempDir dir;
    ScaleSimProcess sim(SimArgs(Carrier::Pty, WriteMemoryFile(dir.path(), Memory())));
    { std::ofstream(dir.path() / "not-a-folder") << "x"; }
    ToolOptions options;
    // A plain file stands where the data folder should be, so the archive cannot be made beneath
    // it.
    options.environment = {"XDG_DATA_HOME=" + (dir.path() / "not-a-folder").string(),
                           "XDG_CONFIG_HOME=" + (dir.path() / "config").string()};
    const ToolResult run = RunTool({"--port", sim.PtyPath(), "read", "--archive"}, options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("qelscale: the record archive could not be opened: ", 0), 0u)
        << run.err;
}

}  // namespace

namespace {

// A scale that sends fewer records than it announced gives no whole memory:
// the read fails naming both counts, --out stays as it was, and with
// --archive the records that came are filed all the same.
TEST(ReadOut, FewerRecordsThanAnnouncedFailTheRead) {
    TempDir dir;
    const std::vector<Record> memory = Memory();
    const std::string file = WriteMemoryFile(dir.path(), memory);
    ToolOptions options;
    options.environment = {"XDG_DATA_HOME=" + (dir.path() / "data").string(),
                           "XDG_CONFIG_HOME=" + (dir.path() / "config").string()};
    const fs::path out = dir.path() / "records.csv";
    {
        // The simulator announces 70 records but holds 62.
        ScaleSimProcess sim({"--pty", "--records-file", file, "--announce", "70"});
        const ToolResult run =
            RunTool({"--port", sim.PtyPath(), "read", "--archive", "--out", out.string()}, options);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qelscale: the scale announced 70 records and sent 62\n");
        // The --out file did not exist before and is not made.
        EXPECT_FALSE(fs::exists(out));
    }
    ScaleSimProcess sim({"--pty", "--records-file", file});
    const ToolResult again = RunTool({"--port", sim.PtyPath(), "read", "--archive"}, options);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // A second simulator with the same memory: all 62 records are already in the archive, so the
    // failed read filed them.
    EXPECT_EQ(again.out.rfind("62 records: 0 new, 62 already in the archive;", 0), 0u) << again.out;
}

// The path of --out is checked before the scale is asked for anything.
TEST(ReadOut, AnOutFileThatCannotBeWrittenFailsAtOnce) {
    TempDir dir;
    const fs::path trace = dir.path() / "trace.txt";
    ScaleSimProcess sim(
        ScaleSimProcess::DefaultPath(),
        {"--pty", "--records-file", WriteMemoryFile(dir.path(), Memory()), "--trace"},
        trace.string());
    // A path in a folder that does not exist, and a path that is itself a folder.
    for (const fs::path& out : {dir.path() / "no-such-folder" / "x.csv", dir.path()}) {
        const ToolResult run = RunTool({"--port", sim.PtyPath(), "read", "--out", out.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("qelscale: cannot write " + out.string() + ": ", 0), 0u) << run.err;
    }
    // Salibitrn never appears in the trace, so the tool stopped before sending it.
    EXPECT_EQ(ReadFile(trace).find("Salibitrn"), std::string::npos);
}

TEST(ReadOut, AMalformedRecordFailsTheReadNamingItsLine) {
    TempDir dir;
    std::vector<Record> memory = Memory();
    memory[1].line = "61;2024-05-06;12:01:07;161;U5;P1061;7.6;7.9;0.3;g;1;yes";
    ScaleSimProcess sim(SimArgs(Carrier::Pty, WriteMemoryFile(dir.path(), memory)));
    const ToolResult run = RunTool({"--port", sim.PtyPath(), "read"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "qelscale: record line 2 from the scale is malformed: " + memory[1].line + "\n");
}

}  // namespace
