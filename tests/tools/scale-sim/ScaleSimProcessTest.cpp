/*
 * Starts the scale simulator as a separate process through ScaleSimProcess and talks to it as an
 * outside program would. Each test does this over a pseudo-terminal, TCP or UDP, through the line
 * clients. The tests cover the command set at each line speed, the alibi-memory transfer (a
 * header, then records newest first, then an end marker), faults and settings taken from the
 * command line, firmware and wifi passthrough, signals that reload or grow the records, and the
 * link and lifetime of the process. Small helpers keep shared steps in one place: listing a whole
 * memory, running a transfer, and flooding a port without reading.
 */
#include "ScaleSimProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LineClients.h"
#include "LoopbackAddresses.h"

using namespace std::chrono_literals;
using qeltest::FreePortOn;

namespace {

std::string LinkPath(const char* name) {
    return ::testing::TempDir() + name;
}

// Uses lstat rather than stat so that the link itself is checked, and a link whose target is gone
// still counts as present.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

TEST(ScaleSimProcess, ReadsTheAlibiMemoryOverThePseudoTerminal) {
    // With "--records 2" the listing holds exactly two records, newest first, so the first two
    // Salibinext replies start with "2;" and then "1;", and the third gets the end marker.
    ScaleSimProcess sim({"--records", "2", "--seed", "5"});
    ASSERT_FALSE(sim.PtyPath().empty());
    SerialClient port(sim.PtyPath(), 9600);
    ASSERT_TRUE(port.IsOpen());

    EXPECT_EQ(port.Exchange("Salibitrn\r\n"), "Malibitrn\r\n");
    // The transfer runs at 115200 baud once Salibitrn has been accepted at 9600; after the end
    // marker the scale is back at 9600, which the final ST checks.
    port.SetSpeed(115200, true);
    port.Send("Salibiprn\r\n");
    EXPECT_EQ(port.CollectLines(5),
              "Type:SIM 6/C1\r\nSerial number:560123\r\nProduction date:2019-03-01\r\n"
              "Records:2\r\nREC_ID;DATE;TIME;NUM;USER_ID;PROD_ID;NET;GROSS;TARE;UNIT;DEC;STB\r\n");
    port.Send("Salibinext\r\n");
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // the record number.
    EXPECT_EQ(port.CollectLines(1).rfind("2;", 0), 0u);
    port.Send("Salibinext\r\n");
    EXPECT_EQ(port.CollectLines(1).rfind("1;", 0), 0u);
    port.Send("Salibinext\r\n");
    EXPECT_EQ(port.CollectLines(1), "Malibiprn\r\n");
    port.SetSpeed(9600);
    EXPECT_EQ(port.Exchange("ST\r\n"), "MT\r\n");
}

TEST(ScaleSimProcess, UnderstandsCommandsOnlyAtTheirSpeed) {
    // At 9600 neither command is answered. At 19200 ST is answered. At 115200 only the transfer
    // command is answered, so commands and transfer each have their own speed.
    ScaleSimProcess sim({"--baud", "19200"});
    SerialClient port(sim.PtyPath(), 9600);
    EXPECT_EQ(port.Exchange("ST\r\n"), "");
    EXPECT_EQ(port.Exchange("Salibiprn\r\n"), "");
    port.SetSpeed(19200);
    EXPECT_EQ(port.Exchange("ST\r\n"), "MT\r\n");
    port.SetSpeed(115200);
    EXPECT_EQ(port.Exchange("ST\r\n"), "");
    EXPECT_NE(port.Exchange("Salibiprn\r\n"), "");
}

TEST(ScaleSimProcess, AnyBaudUnderstandsEverySpeed) {
    ScaleSimProcess sim({"--any-baud"});
    SerialClient port(sim.PtyPath(), 2400);
    EXPECT_EQ(port.Exchange("SJ\r\n"), "MJ\r\n");
    EXPECT_NE(port.Exchange("Salibiprn\r\n"), "");
}

TEST(ScaleSimProcess, SurvivesThePortBeingClosedAndReopened) {
    // Three ports are opened and closed in turn; each must get a reply, and the process must still
    // be running after the last close.
    ScaleSimProcess sim({});
    for (int i = 0; i < 3; ++i) {
        SerialClient port(sim.PtyPath());
        EXPECT_EQ(port.Exchange("SZ\r\n"), "MZ\r\n");
    }
    EXPECT_TRUE(sim.Running());
}

TEST(ScaleSimProcess, PlacesAndRemovesTheLink) {
    const std::string link = LinkPath("scale-sim-link-test");
    {
        ScaleSimProcess sim({"--link", link});
        ASSERT_TRUE(Exists(link));
        SerialClient port(link);
        EXPECT_EQ(port.Exchange("SS\r\n"), "MS\r\n");
        // Stop is expected to end the process with a normal exit and status 0. The link must be
        // gone once the sim object has left scope.
        sim.Stop();
        EXPECT_TRUE(WIFEXITED(sim.ExitStatus()));
        EXPECT_EQ(WEXITSTATUS(sim.ExitStatus()), 0);
    }
    EXPECT_FALSE(Exists(link));
}

TEST(ScaleSimProcess, HangsUpAfterTheAskedNumberOfRecords) {
    // "--drop-after 1" ends the connection after one record, so only record "5" of the five
    // arrives before the process exits.
    ScaleSimProcess sim({"--records", "5", "--drop-after", "1", "--any-baud"});
    SerialClient port(sim.PtyPath());
    port.Send("Salibiprn\r\n");
    port.CollectLines(5);
    port.Send("Salibinext\r\n");
    EXPECT_EQ(port.CollectLines(1).rfind("5;", 0), 0u);
    // With its only carrier gone the simulator has nothing left to serve.
    EXPECT_TRUE(sim.WaitForExit(5s));
}

TEST(ScaleSimProcess, DeliversRepliesInChunks) {
    // Pauses long enough that a reader held up on a busy machine still sees
    // the first piece alone.
    ScaleSimProcess sim({"--chunk", "2", "--chunk-gap", "400"});
    SerialClient port(sim.PtyPath());
    port.Send("Salibitrn\r\n");
    // The first piece comes at once, the rest only after the pauses.
    EXPECT_EQ(port.Collect(200ms), "Ma");
    EXPECT_EQ(port.Collect(1000ms), "libitrn\r\n");
}

TEST(ScaleSimProcess, PacesRepliesAtTheLineRate) {
    // With "--pace" both directions take the line time. 42 ms for the request plus 133 ms for the
    // reply gives 175 ms, so 160 ms leaves a margin below that. The 3 s bound only catches a hang.
    ScaleSimProcess sim({"--pace", "--baud", "1200"});
    SerialClient port(sim.PtyPath(), 1200);
    // At 1200 baud 8N1 the 5 bytes of "Sx3" take 42 ms to arrive, the 16 of the reply 133 ms.
    const auto start = std::chrono::steady_clock::now();
    port.Send("Sx3\r\n");
    const std::string reply = port.CollectLines(1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply.size(), 16u);
    EXPECT_GE(elapsed, 160ms);
    EXPECT_LT(elapsed, 3s);
}

TEST(ScaleSimProcess, ServesTheScaleOverTcp) {
    // FreePortOn picks a free port on the given loopback address. The pseudo-terminal path is
    // expected to be empty when serving over TCP.
    ScaleSimProcess sim({"--tcp", FreePortOn(qeltest::kSimTcpAddress)});
    EXPECT_EQ(sim.TcpAddress(), qeltest::kSimTcpAddress);
    ASSERT_GT(sim.TcpPort(), 0);
    EXPECT_TRUE(sim.PtyPath().empty());
    TcpClient client(sim.TcpAddress(), sim.TcpPort());
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.Exchange("ST\r\n"), "MT\r\n");
    // No line speed on the network: the transfer commands are understood as they come.
    client.Send("Salibiprn\r\n");
    // Without "--records" the header reports 1000 records.
    EXPECT_NE(client.CollectLines(5).find("Records:1000\r\n"), std::string::npos);
}

TEST(ScaleSimProcess, RefusesAddressesOutsideTheLoopbackNetwork) {
    for (const char* address : {"10.0.0.1:5000", "0.0.0.0:5000", "192.168.1.75:1001"}) {
        // Each refused option is expected to end the run with exit status 2, both for addresses
        // off the loopback network and for unknown or malformed values.
        EXPECT_EQ(ScaleSimProcess::RunToEnd({"--tcp", address}), 2) << address;
    }
    EXPECT_EQ(ScaleSimProcess::RunToEnd({"--silent-at", "nowhere"}), 2);
    EXPECT_EQ(ScaleSimProcess::RunToEnd({"--baud", "12345"}), 2);
}

TEST(ScaleSimProcess, ExplainsItselfInHelp) {
    std::string help;
    // RunToEnd fills `help` with the program's output. Each listed option and signal name must
    // appear in it.
    EXPECT_EQ(ScaleSimProcess::RunToEnd({"--help"}, &help), 0);
    for (const char* option :
         {"--pty", "--link", "--tcp", "--records", "--silent-at", "--garbage-at", "--pace",
          "--fw-refuse", "--wifi-log", "--grow", "--one-scale", "SIGUSR1", "SIGHUP"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

namespace {

// A UDP socket of the test, talking to one port of the simulator.
class UdpClient : public FdClient {
public:
    // Creates a datagram socket and connects it to the simulator's port, so that the FdClient
    // calls can use plain reads and writes on fd_ without naming a destination each time.
    UdpClient(const std::string& host, int port)
        : FdClient(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
};

}  // namespace

TEST(ScaleSimProcess, ServesTheScaleOverUdp) {
    ScaleSimProcess sim({"--udp", FreePortOn(qeltest::kSimUdpAddress), "--records", "1"});
    EXPECT_EQ(sim.UdpAddress(), qeltest::kSimUdpAddress);
    UdpClient client(sim.UdpAddress(), sim.UdpPort());
    EXPECT_EQ(client.Exchange("SJ\r\n"), "MJ\r\n");
    client.Send("Salibiprn\r\n");
    EXPECT_NE(client.CollectLines(5).find("Records:1\r\n"), std::string::npos);
}

TEST(ScaleSimProcess, GatesTheTransferByTheModulesSerialSettings) {
    // "--tibbo" adds a management endpoint beside the TCP data port. The test reaches it over UDP
    // on port 65535 at the address TibboAddress reports.
    ScaleSimProcess sim({"--tcp", FreePortOn(qeltest::kSimModuleAddress), "--tibbo"});
    EXPECT_EQ(sim.TibboAddress(), qeltest::kSimModuleAddress);
    TcpClient data(sim.TcpAddress(), sim.TcpPort());
    UdpClient management(sim.TibboAddress(), 65535);
    EXPECT_EQ(data.Exchange("SJ\r\n"), "MJ\r\n");
    // The transfer command is refused before any management command. After only "PBR7" it is still
    // refused, as the message says. After "PPR1" it is accepted, and the plain "SJ" then goes
    // unanswered. Setting "PBR3" and "PPR0" brings "SJ" back, and "GBR" reads back "A3".
    EXPECT_EQ(data.Exchange("Salibiprn\r\n"), "");
    EXPECT_EQ(management.Exchange("PBR7"), "A");
    EXPECT_EQ(data.Exchange("Salibiprn\r\n"), "") << "parity still none";
    EXPECT_EQ(management.Exchange("PPR1"), "A");
    EXPECT_NE(data.Exchange("Salibiprn\r\n"), "");
    EXPECT_EQ(data.Exchange("SJ\r\n"), "");
    EXPECT_EQ(management.Exchange("PBR3"), "A");
    EXPECT_EQ(management.Exchange("PPR0"), "A");
    EXPECT_EQ(data.Exchange("SJ\r\n"), "MJ\r\n");
    EXPECT_EQ(management.Exchange("GBR"), "A3");
}

namespace {

// Runs the alibi dialogue at 115200 baud against a simulator started with `args` and
// returns everything the scale sent after Salibiprn, including three Salibinext.
std::string TransferWith(std::vector<std::string> args) {
    // "--records 2" goes after the caller's arguments, so a listing always has two records unless
    // a records file replaces them.
    args.insert(args.end(), {"--records", "2"});
    ScaleSimProcess sim(args);
    SerialClient port(sim.PtyPath(), 115200);
    std::string text = port.Exchange("Salibiprn\r\n");
    for (int i = 0; i < 3; ++i) {
        // Replies are joined with "|" so that expected text can span a boundary. For example,
        // "STB\r\n||" means the header ended and the next Salibinext got no answer at all.
        text += "|" + port.Exchange("Salibinext\r\n");
    }
    return text;
}

}  // namespace

TEST(ScaleSimProcess, TakesItsFaultsFromTheCommandLine) {
    const struct {
        std::vector<std::string> args;
        const char* expected;  // found in the transfer
        const char* absent;    // not found in it
    } cases[] = {
        {{"--malformed-count"}, "\r\nRecords:2a\r\n", "Records:2\r\n"},
        {{"--end-lowercase"}, "|malibiprn\r\n", "Malibiprn"},
        {{"--silent-at", "record:1"}, "STB\r\n||", "Malibiprn"},
        {{"--silent-at=record:1", "--fault-once"}, "STB\r\n||2;", "Malibiprn"},
        {{"--garbage-at", "header"}, "Records:2\r\n#?~", "REC_ID"},
        {{"--short-records"}, "|2;2023-01-02;1\r\n|1;", "kg"},
        {{"--header", "REC_ID;TIME;STB", "--type", "Q 1", "--serial", "7", "--production-date",
          "2024-05-06"},
         "Type:Q 1\r\nSerial number:7\r\nProduction date:2024-05-06\r\nRecords:2\r\n"
         "REC_ID;TIME;STB\r\n",
         "DEC"},
    };
    for (const auto& c : cases) {
        const std::string transfer = TransferWith(c.args);
        EXPECT_NE(transfer.find(c.expected), std::string::npos) << c.args[0] << ": " << transfer;
        EXPECT_EQ(transfer.find(c.absent), std::string::npos) << c.args[0] << ": " << transfer;
    }
}

TEST(ScaleSimProcess, SendsTheRecordsOfAFile) {
    const std::string path = ::testing::TempDir() + "scale-sim-process-records.txt";
    {
        std::ofstream file(path);
        // One line in the file becomes a header count of 1, then that record with "\r\n" endings,
        // then the end marker.
        file << "7;2019-03-01;12:00:01;3;U1;P2;1.5;2.0;0.5;kg;3;1\n";
    }
    const std::string transfer = TransferWith({"--records-file", path});
    EXPECT_NE(transfer.find("Records:1\r\n"), std::string::npos);
    EXPECT_NE(transfer.find("|7;2019-03-01;12:00:01;3;U1;P2;1.5;2.0;0.5;kg;3;1\r\n|Malibiprn\r\n"),
              std::string::npos);
}

TEST(ScaleSimProcess, TakesAFirmwareUpload) {
    const std::string out = ::testing::TempDir() + "scale-sim-process-firmware.txt";
    // The output file is removed first so that lines left by an earlier run cannot pass the check.
    std::remove(out.c_str());
    // "--fw-refuse 2" shapes the replies checked below. Three lines are sent after Sfirmwupd, but
    // the output file must hold only two, and no third line may follow.
    ScaleSimProcess sim({"--fw-refuse", "2", "--fw-out", out});
    SerialClient port(sim.PtyPath(), 9600);
    EXPECT_EQ(port.Exchange("Sfirmwupd\r\n"), "Mfirmwupd\r\n");
    port.SetSpeed(115200);
    EXPECT_EQ(port.Exchange(":020000040000FA\r\n"), "f1\r\n");
    EXPECT_EQ(port.Exchange(":00000001FF\r\n"), "f2\r\n");
    EXPECT_EQ(port.Exchange(":00000001FF\r\n"), "f1\r\nf3\r\n");
    std::ifstream written(out);
    std::string first, second, third;
    std::getline(written, first);
    std::getline(written, second);
    EXPECT_EQ(first, ":020000040000FA");
    EXPECT_EQ(second, ":00000001FF");
    EXPECT_FALSE(std::getline(written, third));
}

TEST(ScaleSimProcess, HandsTheLineToTheWifiModuleAndBack) {
    const std::string log = ::testing::TempDir() + "scale-sim-process-wifi.log";
    std::remove(log.c_str());
    ScaleSimProcess sim({"--wifi-log", log});
    SerialClient port(sim.PtyPath(), 9600);
    EXPECT_EQ(port.Exchange("Swificfg\r\n"), "Mwificfg\r\n");
    port.SetSpeed(115200);
    // After Swificfg the line goes to the wifi module at 115200; the longer wait leaves time for
    // its multi-line reply to the join command.
    EXPECT_EQ(port.Exchange("+++"), "CLOSED\r\n");
    EXPECT_EQ(port.Exchange("AT+CWJAP_DEF=\"VESK-Office\",\"tarvo2019\"\r\n", 400ms),
              "WIFI CONNECTED\r\nWIFI GOT IP\r\n\r\nOK\r\n");
    // The escape byte gets no reply and hands the line back to the scale at 9600, where "SJ" is
    // answered again.
    EXPECT_EQ(port.Exchange("\x1b"), "");
    port.SetSpeed(9600);
    EXPECT_EQ(port.Exchange("SJ\r\n"), "MJ\r\n");
    std::ifstream written(log);
    std::string lines, line;
    while (std::getline(written, line)) {
        lines += line + "|";
    }
    // The log holds one line per input, with the escape byte written as "<ESC>".
    EXPECT_EQ(lines, "+++|AT+CWJAP_DEF=\"VESK-Office\",\"tarvo2019\"|<ESC>|");
}

namespace {

// A whole listing at the transfer settings: the count line's number and every record line.
struct Listing {
    // Holds the text between "Records:" and the next '\r', or stays empty when the header has no
    // count line.
    std::string count;
    std::vector<std::string> records;
};

Listing ListAll(FdClient& port) {
    Listing listing;
    port.Send("Salibiprn\r\n");
    const std::string identity = port.CollectLines(5);
    const std::size_t count = identity.find("Records:");
    if (count != std::string::npos) {
        // 8 is the length of "Records:". For "Records:2\r\n" the substring starts just past the
        // colon and is one character long, so it gives "2".
        listing.count = identity.substr(count + 8, identity.find('\r', count) - count - 8);
    }
    // Reading stops at a reply that is empty or is the end marker. The 10000 cap ends the loop if
    // neither ever comes.
    for (int i = 0; i < 10000; ++i) {
        port.Send("Salibinext\r\n");
        const std::string line = port.CollectLines(1);
        if (line.empty() || line == "Malibiprn\r\n") {
            break;
        }
        listing.records.push_back(line);
    }
    return listing;
}

std::string RecordNumber(const std::string& line) {
    // A line without ';' comes back whole, since find gives npos. So the end marker
    // "Malibiprn\r\n" is returned unchanged, which the one-scale cases compare against.
    return line.substr(0, line.find(';'));
}

}  // namespace

TEST(ScaleSimProcess, KeepsATransferOpenWhileThePortIsClosed) {
    ScaleSimProcess sim({"--records", "3"});
    {
        SerialClient port(sim.PtyPath(), 9600);
        EXPECT_EQ(port.Exchange("Salibitrn\r\n"), "Malibitrn\r\n");
        port.SetSpeed(115200, true);
        port.Send("Salibiprn\r\n");
        port.CollectLines(5);
        EXPECT_EQ(RecordNumber(port.Exchange("Salibinext\r\n")), "3");
    }
    // The program stopped and comes back at its own settings.
    SerialClient port(sim.PtyPath(), 9600);
    EXPECT_EQ(port.Exchange("Salibitrn\r\n"), "") << "the scale listens at 115200 baud";
    EXPECT_EQ(port.Exchange("ST\r\n"), "");
    port.SetSpeed(115200, true);
    EXPECT_EQ(RecordNumber(port.Exchange("Salibinext\r\n")), "2");
    EXPECT_EQ(port.Exchange("Salibitrn\r\n"), "Malibitrn\r\n");
    // A full listing restarts from the top with record "3", and its end returns the scale to 9600.
    const Listing again = ListAll(port);
    EXPECT_EQ(again.count, "3");
    ASSERT_EQ(again.records.size(), 3u);
    EXPECT_EQ(RecordNumber(again.records[0]), "3");
    port.SetSpeed(9600);
    EXPECT_EQ(port.Exchange("ST\r\n"), "MT\r\n") << "a whole listing ends the transfer";
}

TEST(ScaleSimProcess, OneScaleKeepsItsTransferAcrossConnections) {
    const struct {
        std::vector<std::string> args;
        const char* nextOnTheSecondConnection;
    } cases[] = {
        {{"--tcp", FreePortOn(qeltest::kSimReconnectAddress), "--records", "3"},
         "Malibiprn\r\n"},  // a new scale each time
        {{"--tcp", FreePortOn(qeltest::kSimReconnectAddress), "--records", "3", "--one-scale"},
         "2"},
    };
    for (const auto& c : cases) {
        ScaleSimProcess sim(c.args);
        {
            TcpClient first(sim.TcpAddress(), sim.TcpPort());
            first.Send("Salibiprn\r\n");
            first.CollectLines(5);
            EXPECT_EQ(RecordNumber(first.Exchange("Salibinext\r\n")), "3");
        }
        TcpClient second(sim.TcpAddress(), sim.TcpPort());
        EXPECT_EQ(RecordNumber(second.Exchange("Salibinext\r\n")), c.nextOnTheSecondConnection)
            << c.args.back();
    }
}

TEST(ScaleSimProcess, PutsNewRecordsOnTopOnSigusr1) {
    // "--grow 2" makes SIGUSR1 add two records. The test goes on only when SignalAndWait succeeds
    // with the text "records 6".
    ScaleSimProcess sim({"--records", "4", "--seed", "3", "--grow", "2", "--any-baud"});
    SerialClient port(sim.PtyPath());
    const Listing before = ListAll(port);
    ASSERT_EQ(before.records.size(), 4u);

    ASSERT_TRUE(sim.SignalAndWait(SIGUSR1, "records 6"));
    const Listing after = ListAll(port);
    EXPECT_EQ(after.count, "6");
    ASSERT_EQ(after.records.size(), 6u);
    EXPECT_EQ(RecordNumber(after.records[0]), "6");
    EXPECT_EQ(RecordNumber(after.records[1]), "5");
    // The four old records must follow records 6 and 5 unchanged.
    EXPECT_EQ(std::vector<std::string>(after.records.begin() + 2, after.records.end()),
              before.records)
        << "the older records stay byte for byte";

    // A fresh simulator with the same seed and six records must list the same lines, so growth
    // matches a larger start.
    ScaleSimProcess larger({"--records", "6", "--seed", "3", "--any-baud"});
    SerialClient largerPort(larger.PtyPath());
    EXPECT_EQ(ListAll(largerPort).records, after.records) << "as if started with 6 records";
}

TEST(ScaleSimProcess, ReadsItsRecordsFileAgainOnSighup) {
    const std::string path = ::testing::TempDir() + "scale-sim-reload-records.txt";
    const auto write = [&path](const std::string& text) {
        // Opened with truncation, so each write replaces the whole file.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
    };
    write(
        "2;2019-03-01;12:00:02;1;U1;P1;1;1;0;kg;0;1\n1;2019-03-01;12:00:01;1;U1;P1;1;1;0;kg;0;1\n");
    ScaleSimProcess sim({"--records-file", path, "--any-baud"});
    SerialClient port(sim.PtyPath());
    EXPECT_EQ(ListAll(port).count, "2");

    write("1;2024-01-01;08:00:00;1;U9;P9;5;5;0;g;0;1\n");  // the memory was cleared
    ASSERT_TRUE(sim.SignalAndWait(SIGHUP, "records 1"));
    const Listing cleared = ListAll(port);
    EXPECT_EQ(cleared.count, "1");
    EXPECT_EQ(cleared.records,
              std::vector<std::string>{"1;2024-01-01;08:00:00;1;U9;P9;5;5;0;g;0;1\r\n"});

    std::remove(path.c_str());
    // Once the file is deleted, a further SIGHUP must still report one record and leave the
    // listing as it was.
    ASSERT_TRUE(sim.SignalAndWait(SIGHUP, "records 1")) << "an unreadable file changes nothing";
    EXPECT_EQ(ListAll(port).records, cleared.records);
}

namespace {

// The simulator's resident memory, in KiB; 0 when it cannot be read.
long ResidentKiB(int pid) {
    // Reads the VmRSS line of the process status file, which the kernel reports in kB.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // std::stol skips the spaces after "VmRSS:" and stops at the unit, so "VmRSS:   1234
            // kB" gives 1234.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Sends `request` over and over without reading a byte of the answers, for
// `during` or until `most` bytes have gone; how many bytes went.
std::size_t FloodWithoutReading(FdClient& client, const std::string& request,
                                std::chrono::milliseconds during, std::size_t most) {
    // Non-blocking mode lets a write return at once when the peer stops draining, instead of
    // hanging the test.
    fcntl(client.Fd(), F_SETFL, fcntl(client.Fd(), F_GETFL) | O_NONBLOCK);
    std::string burst;
    // With "SW9\r\n" the burst grows to 4100 bytes, 820 whole requests, so each write carries many
    // requests.
    while (burst.size() < 4096) {
        burst += request;
    }
    std::size_t sent = 0;
    const auto end = std::chrono::steady_clock::now() + during;
    while (sent < most && std::chrono::steady_clock::now() < end) {
        // A short write counts only the bytes accepted, so a request can be cut off at the end of
        // a burst.
        const ssize_t count = write(client.Fd(), burst.data(), burst.size());
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else {
            // When nothing was accepted, waits up to 50 ms for the socket to become writable and
            // then checks the clock again.
            pollfd writable{client.Fd(), POLLOUT, 0};
            poll(&writable, 1, 50);
        }
    }
    // The total can pass `most` by up to one burst, since the check runs only between writes.
    return sent;
}

}  // namespace

// A program that sends requests and never reads the answers: the simulator
// stops taking its requests once the answers pile up, rather than keeping
// every answer, and still answers once the program reads again.
TEST(ScaleSimProcess, AnswersNobodyReadsDoNotPileUp) {
    // What counts is the memory the simulator keeps. AddressSanitizer (in its build)
    // would otherwise hold every freed answer aside for a while and show that too.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const std::string saved = sanitizerOptions != nullptr ? sanitizerOptions : "";
    // Set before the simulator is started so that its process can take it from the environment;
    // the earlier value is put back at the end.
    setenv("ASAN_OPTIONS", (saved + ":quarantine_size_mb=0").c_str(), 1);
    for (const bool overTcp : {true, false}) {
        SCOPED_TRACE(overTcp ? "tcp" : "pseudo-terminal");
        ScaleSimProcess sim(
            overTcp ? std::vector<std::string>{"--tcp", FreePortOn(qeltest::kSimTcpAddress)}
                    : std::vector<std::string>{"--pty"});
        // Memory is sampled before the flood and after it. The flood is capped at 3 s or 32 MiB,
        // and growth must stay under 48 MiB.
        const long before = ResidentKiB(sim.Pid());
        std::unique_ptr<FdClient> program;
        if (overTcp) {
            program = std::make_unique<TcpClient>(sim.TcpAddress(), sim.TcpPort());
        } else {
            program = std::make_unique<SerialClient>(sim.PtyPath());
        }
        ASSERT_TRUE(program->IsOpen());
        const std::size_t sent = FloodWithoutReading(*program, "SW9\r\n", 3s, 32u << 20);
        const long grown = ResidentKiB(sim.Pid()) - before;
        EXPECT_LT(grown, 48 * 1024) << "KiB more after " << sent << " bytes of requests";

        // It still answers: over TCP a new connection at once, on the terminal the same
        // program once it has read what it was owed.
        if (overTcp) {
            // The old connection is closed before a new one is opened.
            program.reset();
            program = std::make_unique<TcpClient>(sim.TcpAddress(), sim.TcpPort());
        } else {
            // Reads until 300 ms pass with nothing new, so all owed answers are drained. Blocking
            // mode is restored before Exchange.
            while (!program->Collect(300ms).empty()) {
            }
            fcntl(program->Fd(), F_SETFL, fcntl(program->Fd(), F_GETFL) & ~O_NONBLOCK);
        }
        // The flood may have stopped inside a request: the scale answers that one first.
        const std::string answer = program->Exchange("\r\nST\r\n", 1s);
        EXPECT_TRUE(answer.ends_with("MT\r\n") && answer.size() < 200)
            << answer.size() << " bytes, ending "
            << answer.substr(answer.size() - std::min<std::size_t>(answer.size(), 40));
    }
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
}
