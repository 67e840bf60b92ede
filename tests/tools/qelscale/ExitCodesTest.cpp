// What qelscale tells a script: the exit code, and one line on stderr per
// failure.
#include <gtest/gtest.h>

#include "LoopbackAddresses.h"
#include "ScaleSimProcess.h"
#include "ToolRun.h"

namespace {

// One wrong command line and the text stderr must begin with; an expected text ending in a newline
// must match the whole first line.
struct UsageCase {
    std::vector<std::string> args;
    std::string error;
};

TEST(ExitCodes, UsageErrorsGiveTwoWithTheUsageText) {
    // Every case exits 2: a missing or unknown command, two connections, a baud, parity or timeout
    // outside its set, --tcp without a port or with 70000, above 65535, --bits on TCP, an option
    // misspelt or under the wrong command, a missing value, and wrong arguments.
    const std::vector<UsageCase> cases = {
        {{}, "qelscale: no command given"},
        {{"weigh-twice"}, "qelscale: unknown command 'weigh-twice'"},
        {{"read"}, "qelscale: no connection given: use --port, --usb, --tcp or --udp"},
        {{"--port", "/dev/null", "--tcp", "127.0.0.1:1", "info"},
         "qelscale: give only one of --port, --usb, --tcp and --udp"},
        {{"--port", "/dev/null", "--baud", "1234", "info"}, "qelscale: --baud must be one of"},
        {{"--port", "/dev/null", "--parity", "X", "info"}, "qelscale: --parity must be N, O or E"},
        {{"--tcp", "127.0.0.1", "info"}, "qelscale: --tcp must be HOST:PORT"},
        {{"--tcp", "127.0.0.1:70000", "info"}, "qelscale: --tcp must be HOST:PORT"},
        {{"--tcp", "127.0.0.1:1", "--bits", "7", "info"}, "qelscale: --bits applies to --port"},
        {{"--port", "/dev/null", "read", "--format", "xml"},
         "qelscale: --format must be csv or jsonl"},
        {{"--port", "/dev/null", "info", "--format", "csv"},
         "qelscale: info: unknown option 'format'\n"},
        {{"--port", "/dev/null", "--fromat", "csv", "read"}, "qelscale: unknown option 'fromat'\n"},
        {{"--port"}, "qelscale: missing value after '--port'\n"},
        {{"--port", "/dev/null", "set-low"}, "qelscale: set-low: unexpected arguments"},
        {{"--port", "/dev/null", "set-low", "ten"}, "qelscale: set-low: VALUE must be a number"},
        {{"--port", "/dev/null", "module", "show"}, "qelscale: module needs --tcp or --udp"},
        {{"--tcp", "127.0.0.1:1", "module", "set", "owner", "x"}, "qelscale: module set takes"},
        {{"--port", "/dev/null", "wifi", "join", "OnlySsid"},
         "qelscale: wifi: unexpected arguments"},
        {{"--port", "/dev/null", "--timeout", "0", "tare"}, "qelscale: --timeout must be"},
    };
    for (const UsageCase& c : cases) {
        const ToolResult run = RunTool(c.args);
        // The arguments joined by spaces, shown with any failure so the case can be found.
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += arg + " ";
        }
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_TRUE(run.err.starts_with(c.error)) << shown << "\n" << run.err;
        // The usage text follows the error on a later line, and nothing reaches stdout.
        EXPECT_NE(run.err.find("\nUsage:"), std::string::npos) << shown << "\n" << run.err;
        EXPECT_EQ(run.out, "") << shown;
    }
}

TEST(ExitCodes, AConnectionThatCannotBeOpenedGivesThreeWithTheReason) {
    // Nothing listens on port 1 of this address: the connection is refused.
    const std::string refused = std::string(qeltest::kToolRefusedAddress) + ":1";
    // The arguments, and the port or address the one line must name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--port", "/nonexistent/ttyQ7", "info"}, "/nonexistent/ttyQ7"},
        {{"--tcp", refused, "tare"}, refused},
    };
    for (const auto& [args, target] : cases) {
        const ToolResult run = RunTool(args);
        EXPECT_EQ(run.exitCode, 3) << target;
        EXPECT_TRUE(run.err.starts_with("qelscale: could not connect")) << run.err;
        // The target followed by a colon and a space shows that a reason comes after it; the whole
        // message is one line.
        EXPECT_NE(run.err.find(target + ": "), std::string::npos)
            << "a reason follows: " << run.err;
        EXPECT_EQ(LinesOf(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(ExitCodes, ARefusingOrSilentScaleGivesOne) {
    // --silent-at st keeps the simulator from answering ST and --wifi-refuse makes its WiFi module
    // refuse; no --baud or --parity is given, so the message names 9600 and N.
    ScaleSimProcess sim({"--pty", "--silent-at", "st", "--wifi-refuse"});
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"tare", "--timeout", "300"},
         "qelscale: the scale did not acknowledge ST: check the speed and the parity (9600 baud, "
         "parity N; --baud, --parity)\n"},
        {{"wifi", "dhcp"}, "qelscale: the WiFi module did not turn DHCP on\n"},
    };
    for (const auto& [args, error] : cases) {
        // The connection goes first, then the case's command and options.
        std::vector<std::string> all{"--port", sim.PtyPath()};
        all.insert(all.end(), args.begin(), args.end());
        const ToolResult run = RunTool(all);
        EXPECT_EQ(run.exitCode, 1) << args.front();
        EXPECT_EQ(run.err, error);
    }
}

TEST(ExitCodes, HelpAndVersionGiveZero) {
    const ToolResult version = RunTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // QELSCALE_TOOL_VERSION is a string literal joined to the ones around it at compile time.
    EXPECT_EQ(version.out, "qelscale " QELSCALE_TOOL_VERSION "\n");

    const ToolResult help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command :
         {"ports", "read", "info", "weigh", "tare", "zero", "set-low VALUE", "set-high VALUE",
          "firmware FILE", "module show | set KEY VALUE | firmware FILE",
          "wifi show | join SSID PASSWORD | dhcp | static IP MASK GATEWAY"}) {
        // Each command must begin a line indented by two spaces and end at a space or a newline,
        // so a help line reading set-low VALUES would not match set-low VALUE.
        const std::string line = std::string("\n  ") + command;
        const std::size_t at = help.out.find(line);
        ASSERT_NE(at, std::string::npos) << command;
        EXPECT_TRUE(help.out[at + line.size()] == ' ' || help.out[at + line.size()] == '\n')
            << command;
    }
    // A command's help shows its own options and no other command's.
    const ToolResult read = RunTool({"read", "--help"});
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_NE(read.out.find("--format"), std::string::npos);
    // --bssid belongs to another command, so it must not appear in read's help.
    EXPECT_EQ(read.out.find("--bssid"), std::string::npos);
    // help read prints exactly what read --help prints.
    EXPECT_EQ(RunTool({"help", "read"}).out, read.out);
}

// "Usage:" once, at the top, with every form of the command; no leftover
// "Arguments:" section (which the man page would show).
TEST(ExitCodes, HelpSaysUsageOnce) {
    const ToolResult module = RunTool({"module", "--help"});
    EXPECT_EQ(module.exitCode, 0);
    // The module help's first three lines give each of its three forms, the later ones aligned
    // under the first.
    EXPECT_EQ(module.out.rfind("Usage: qelscale [connection] module show\n"
                               "       qelscale [connection] module set KEY VALUE\n"
                               "       qelscale [connection] module firmware FILE\n",
                               0),
              0u)
        << module.out;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"read", "--help"}, {"module", "--help"}}) {
        const ToolResult help = RunTool(args);
        // Usage: at offset 0 and nowhere after it, and no Arguments: heading, for the general help
        // and for two commands' help.
        EXPECT_EQ(help.out.find("Usage:"), 0u) << args.front() << "\n" << help.out;
        EXPECT_EQ(help.out.find("Usage:", 1), std::string::npos) << help.out;
        EXPECT_EQ(help.out.find("Arguments:"), std::string::npos) << help.out;
    }
}

}  // namespace
