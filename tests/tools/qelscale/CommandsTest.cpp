// qelscale's short commands, uploads and module settings against the simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LoopbackAddresses.h"
#include "ScaleSimProcess.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using qeltest::FreePortOn;

// Puts --port and the simulator's pseudo-terminal path before the given arguments, so every
// command reaches that simulator; args is taken by value and changed only here.
ToolResult OnPty(const ScaleSimProcess& sim, std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", sim.PtyPath()});
    return RunTool(args);
}

// The seven lines by the names of the scale's identity; lines 4, 6 and 7
// go by their number.
TEST(Info, PrintsTheIdentityLines) {
    // Each option shows in a line: 4711 as serialNumber, 2.0.1 as line4 and the 12 records as
    // line6; productionDate is not set here and comes from the simulator.
    ScaleSimProcess sim({"--pty", "--type", "Bench 60", "--serial", "4711", "--records", "12",
                         "--firmware-version", "2.0.1"});
    const ToolResult text = OnPty(sim, {"info"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::vector<std::string> lines = LinesOf(text.out);
    ASSERT_EQ(lines.size(), 7u) << text.out;
    EXPECT_EQ(lines[0], "type: Bench 60");
    EXPECT_EQ(lines[1], "serialNumber: 4711");
    EXPECT_EQ(lines[2], "productionDate: 2019-03-01");
    EXPECT_EQ(lines[3], "line4: 2.0.1");
    // rfind with position 0 matches only at the start, so this is a prefix test: the header is
    // only checked to begin with REC_ID;.
    EXPECT_EQ(lines[4].rfind("recordHeader: REC_ID;", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "line6: 12");
    EXPECT_EQ(lines[6].rfind("line7: ", 0), 0u) << lines[6];

    const ToolResult json = OnPty(sim, {"info", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // In JSON the serial number and line6 are bare numbers and the rest are strings, in the order
    // of the text lines.
    EXPECT_EQ(json.out.rfind("{\"type\":\"Bench 60\",\"serialNumber\":4711,\"productionDate\":"
                             "\"2019-03-01\",\"line4\":\"2.0.1\",\"recordHeader\":\"REC_ID;",
                             0),
              0u)
        << json.out;
    EXPECT_NE(json.out.find(",\"line6\":12,\"line7\":"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("extra"), std::string::npos) << json.out;
}

// A scale that cannot be understood at the line's settings: the message
// names them.
TEST(Info, NoAnswerNamesTheSpeedAndParityInForce) {
    ScaleSimProcess sim({"--pty", "--baud", "9600"});
    // The simulator talks at 9600 baud and the tool at 19200 with even parity, so no answer comes;
    // --timeout 300 shortens the wait, and the message gives the tool's settings, not the
    // simulator's.
    const ToolResult run =
        OnPty(sim, {"--baud", "19200", "--parity", "E", "info", "--timeout", "300"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "qelscale: the scale did not answer SW9: check the speed and the parity (19200 "
              "baud, parity E; --baud, --parity)\n");
}

TEST(Weigh, TareAndZeroAreAcknowledgedAndChangeTheWeight) {
    ScaleSimProcess sim({"--pty", "--weight", "2.5"});
    const ToolResult before = OnPty(sim, {"weigh"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    EXPECT_EQ(before.out, "2.5 kg\n");

    const ToolResult tare = OnPty(sim, {"tare"});
    EXPECT_EQ(tare.exitCode, 0) << tare.err;
    // A tare that is acknowledged prints nothing.
    EXPECT_EQ(tare.out, "");
    const ToolResult tared = OnPty(sim, {"weigh", "--json"});
    ASSERT_EQ(tared.exitCode, 0) << tared.err;
    EXPECT_EQ(tared.out, "{\"value\":0,\"unit\":\"kg\",\"highOrLow\":false}\n");

    EXPECT_EQ(OnPty(sim, {"zero"}).exitCode, 0);
    EXPECT_EQ(OnPty(sim, {"sj"}).exitCode, 0);
    // With --sx3 the JSON carries stable in place of highOrLow.
    const ToolResult stable = OnPty(sim, {"weigh", "--sx3", "--json"});
    ASSERT_EQ(stable.exitCode, 0) << stable.err;
    EXPECT_EQ(stable.out, "{\"value\":0,\"unit\":\"kg\",\"stable\":true}\n");
}

TEST(Weigh, LimitsShowInTheWeight) {
    ScaleSimProcess sim({"--pty", "--weight", "2.5"});
    // A high limit of 2 under the 2.5 kg weight marks it high-or-low; raising it to 100 with a low
    // limit of 0.5 puts 2.5 between them and the mark goes.
    ASSERT_EQ(OnPty(sim, {"set-high", "2"}).exitCode, 0);
    EXPECT_EQ(OnPty(sim, {"weigh"}).out, "2.5 kg high-or-low\n");
    ASSERT_EQ(OnPty(sim, {"set-high", "100"}).exitCode, 0);
    ASSERT_EQ(OnPty(sim, {"set-low", "0.5"}).exitCode, 0);
    EXPECT_EQ(OnPty(sim, {"weigh"}).out, "2.5 kg\n");
}

std::string WriteFirmware(const TempDir& dir) {
    // Four lines, each starting with a colon; the tests compare what the simulator accepted
    // against this text.
    const std::string path = dir / "scale.hex";
    std::ofstream(path) << ":10000000AA\n:10001000BB\n:10002000CC\n:00000001FF\n";
    return path;
}

TEST(Firmware, ARefusedLineIsSentAgainAndTheUploadSucceeds) {
    TempDir dir;
    const std::string accepted = dir / "accepted";
    ScaleSimProcess sim({"--pty", "--fw-refuse", "2", "--fw-out", accepted});
    const ToolResult run = OnPty(sim, {"firmware", WriteFirmware(dir)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(accepted), ":10000000AA\n:10001000BB\n:10002000CC\n:00000001FF\n");
}

TEST(Firmware, ALineRefusedTwiceFailsNamingTheLine) {
    TempDir dir;
    ScaleSimProcess sim({"--pty", "--fw-refuse", "2", "--fw-refuse-twice"});
    const ToolResult run = OnPty(sim, {"firmware", WriteFirmware(dir)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "qelscale: the scale refused firmware line 2 twice\n");
}

// The Ethernet module on its own loopback address: its management port is
// 65535 there.
TEST(Module, ShowsAndSetsItsSerialSide) {
    // FreePortOn gives a free port on that loopback address; the tool reaches the simulated module
    // at the address and port the simulator reports.
    ScaleSimProcess sim(
        {"--tcp", FreePortOn(qeltest::kToolModuleAddress), "--tibbo", "--tibbo-owner", "Dock 4"});
    const std::string tcp = sim.TcpAddress() + ":" + std::to_string(sim.TcpPort());
    const ToolResult shown = RunTool({"--tcp", tcp, "module", "show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out,
              "mac: 000.036.119.087.016.042\nowner: Dock 4\nfirmVer: 3.66/EM1000\nbaud: 9600\n"
              "parity: N\n");

    // Baud is set, then parity with a lower-case e; the JSON afterwards shows the baud as a number
    // and the parity upper-case.
    const ToolResult set = RunTool({"--tcp", tcp, "module", "set", "baud", "38400"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(RunTool({"--tcp", tcp, "module", "set", "parity", "e"}).exitCode, 0);
    const ToolResult after = RunTool({"--tcp", tcp, "module", "show", "--json"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out,
              "{\"mac\":\"000.036.119.087.016.042\",\"owner\":\"Dock 4\",\"firmVer\":"
              "\"3.66/EM1000\",\"baud\":38400,\"parity\":\"E\"}\n");
}

TEST(Module, ARefusedSettingFails) {
    // With PBR refused, setting the baud fails: exit code 1 and one message naming baud 19200.
    ScaleSimProcess sim(
        {"--tcp", FreePortOn(qeltest::kToolRefusingModule), "--tibbo", "--tibbo-refuse", "PBR"});
    const std::string tcp = sim.TcpAddress() + ":" + std::to_string(sim.TcpPort());
    const ToolResult run = RunTool({"--tcp", tcp, "module", "set", "baud", "19200"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "qelscale: the Ethernet module refused baud 19200\n");
}

TEST(Module, LoadsAnImageIntoTheModule) {
    TempDir dir;
    const fs::path image = dir / "module.bin";
    std::string bytes;
    // i * 7 % 256 gives 0, 7, 14 and, at i = 37, 259 - 256 = 3: varied bytes, so a lost or shifted
    // block would change the result.
    for (int i = 0; i < 300; ++i) {  // three blocks, the last one short
        bytes += static_cast<char>(i * 7 % 256);
    }
    std::ofstream(image, std::ios::binary) << bytes;
    const std::string loaded = dir / "loaded.bin";
    ScaleSimProcess sim({"--tcp", FreePortOn(qeltest::kToolFirmwareModule), "--tibbo",
                         "--tibbo-image-out", loaded});
    const ToolResult run = RunTool({"--tcp", sim.TcpAddress() + ":" + std::to_string(sim.TcpPort()),
                                    "module", "firmware", image.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The simulator writes what it loaded to loaded, which must be the 300 bytes exactly.
    EXPECT_EQ(ReadFile(loaded), bytes);
}

#ifdef FTD2XX_STANDIN_DIR
// USB converters through the project's D2XX stand-in, found as an installed
// D2XX library would be.
TEST(Usb, ListsTheConvertersAndTalksThroughTheChosenOne) {
    ScaleSimProcess sim({"--pty", "--weight", "3.75"});
    ToolOptions options;
    // LD_LIBRARY_PATH points the tool's library search at FTD2XX_STANDIN_DIR; the variable
    // describes two converters, the first with no peer, the second joined to the simulator's
    // pseudo-terminal.
    options.environment = {
        std::string("LD_LIBRARY_PATH=") + FTD2XX_STANDIN_DIR,
        "FTD2XX_STANDIN_DEVICES=device peer=none;device peer=pty:" + sim.PtyPath()};
    const ToolResult ports = RunTool({"ports"}, options);
    ASSERT_EQ(ports.exitCode, 0) << ports.err;
    // Text output lists each converter as usb, a tab and its number; JSON gives the serial ports
    // first and the USB numbers last.
    EXPECT_NE(ports.out.find("usb\t1\nusb\t2\n"), std::string::npos) << ports.out;
    const ToolResult json = RunTool({"ports", "--json"}, options);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.rfind("{\"serial\":[", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("],\"usb\":[1,2]}\n"), std::string::npos) << json.out;

    // Converter 2 is the one joined to the simulator, so its 3.75 kg comes back.
    const ToolResult weight = RunTool({"--usb", "2", "weigh"}, options);
    EXPECT_EQ(weight.exitCode, 0) << weight.err;
    EXPECT_EQ(weight.out, "3.75 kg\n");

    // There is no converter 3: exit code 3 and a single line naming it.
    const ToolResult missing = RunTool({"--usb", "3", "weigh"}, options);
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.err.rfind("qelscale: could not connect to USB 3: ", 0), 0u) << missing.err;
    EXPECT_EQ(LinesOf(missing.err).size(), 1u) << missing.err;
}
#endif

// The password reaches the module whole: the simulated module joins only
// with the exact password, so a quote, comma or backslash lost or taken as
// syntax would fail the join.
TEST(Wifi, JoinsWithAPasswordHoldingQuoteCommaAndBackslash) {
    TempDir dir;
    const std::string log = dir / "wifi.log";
    // The simulator is given the network name and the password in escaped form, while the tool
    // gets the password plain; on the line each quote, comma and backslash of the password must
    // come preceded by a backslash.
    ScaleSimProcess sim({"--pty", "--wifi-network", "Lab 2,pa\"ss\\,wo\\\\rd", "--wifi-log", log});
    const ToolResult run = OnPty(sim, {"wifi", "join", "Lab 2", "pa\"ss,wo\\rd"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(ReadFile(log).find("AT+CWJAP_DEF=\"Lab 2\",\"pa\\\"ss\\,wo\\\\rd\""),
              std::string::npos)
        << ReadFile(log);
}

}  // namespace

namespace {

TEST(Wifi, FixedAddressesShowInItsSettings) {
    ScaleSimProcess sim({"--pty"});
    // Address, mask and gateway for a fixed setting; show must then list the four section headers
    // and the address and gateway as the module reports them.
    const ToolResult set =
        OnPty(sim, {"wifi", "static", "192.168.7.20", "255.255.255.0", "192.168.7.1"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const ToolResult shown = OnPty(sim, {"wifi", "show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const std::string text = shown.out;
    for (const char* expected :
         {"network:\n", "dhcp:\n", "dhcpfields:\n", "workmode:\n",
          "  +CIPAP_DEF:ip:\"192.168.7.20\"\n", "  +CIPAP_DEF:gateway:\"192.168.7.1\"\n"}) {
        // Each piece is looked for anywhere in the output, so their order is not checked.
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }
}

}  // namespace
