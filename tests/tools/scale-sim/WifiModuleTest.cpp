/*
 * Tests a WifiModule by feeding bytes to a ScaleModel, whose LineState says whether they come at
 * the scale's speed or the module's. WifiScale builds the alibi memory, WiFi settings and model,
 * and gathers every reply to one send into a single string. Each test first enters configuration
 * mode: the scale command at scale speed, then "+++", AT and ATE0 at module speed. Leaving with
 * ESC hands the line back to the scale.
 */
#include "modules/WifiModule.h"

#include <gtest/gtest.h>

#include <fstream>

#include "scale/ScaleModel.h"

using namespace scalesim;

namespace {

// Bytes sent with kScaleLine reach the scale's command handling and bytes with kModuleLine reach
// the WiFi module, as HearsNothingAtTheScaleSpeed shows.
constexpr LineState kScaleLine{9600, 0};
constexpr LineState kModuleLine{115200, 0};

class WifiScale {
public:
    // The members are declared in the order memory_, wifi_, model_, so both are built before
    // model_ is given them.
    explicit WifiScale(WifiSettings wifi = {}, ScaleSettings scale = {})
        : memory_(AlibiMemory::Generate(1, 1)),
          wifi_(Defaults(std::move(wifi))),
          model_(scale, memory_, wifi_) {}

    // Joins the bytes of every reply in order; no reply gives an empty string, which the ESC tests
    // expect.
    std::string Talk(const std::string& bytes, LineState line) {
        Replies replies;
        model_.Receive(bytes, line, Clock::now(), replies);
        std::string text;
        for (const Reply& reply : replies) {
            text += reply.bytes;
        }
        return text;
    }

    // Swificfg at the scale's speed, then "+++", AT and ATE0 at the module's.
    void EnterConfigMode() {
        // A failed ASSERT here returns from this helper only, so the calling test goes on and its
        // later checks fail as well.
        ASSERT_EQ(Talk("Swificfg\r\n", kScaleLine), "Mwificfg\r\n");
        ASSERT_EQ(Talk("+++", kModuleLine), "CLOSED\r\n");
        ASSERT_EQ(Talk("AT\r\n", kModuleLine), "\r\nOK\r\n");
        ASSERT_EQ(Talk("ATE0\r\n", kModuleLine), "\r\nOK\r\n");
    }

    const ScaleModel& Model() const { return model_; }

private:
    // Only an empty network list is replaced, so a test that gives its own networks, as the
    // unescaping test does, sees just those.
    static WifiSettings Defaults(WifiSettings wifi) {
        if (wifi.networks.empty()) {
            wifi.networks = WifiSettings::DefaultNetworks();
        }
        return wifi;
    }

    AlibiMemory memory_;
    WifiSettings wifi_;
    ScaleModel model_;
};

}  // namespace

// Malformed values (DHCP mode 7, an address with three parts) and unknown commands get ERROR;
// queries on a fresh module report DHCP 3 and "No AP".
TEST(WifiModule, AnswersTheConfigurationCommands) {
    const struct {
        const char* command;
        const char* reply;
    } cases[] = {
        {"AT+CWDHCP_DEF=1,1\r\n", "\r\nOK\r\n"},
        {"AT+CWDHCP_DEF=0,0\r\n", "\r\nOK\r\n"},
        {"AT+CWDHCP_DEF=7,1\r\n", "\r\nERROR\r\n"},
        {"AT+CIPAP_DEF=\"10.0.0.5\",\"10.0.0.1\",\"255.255.255.0\"\r\n", "\r\nOK\r\n"},
        {"AT+CIPAP_DEF=\"10.0.0\",\"10.0.0.1\",\"255.255.255.0\"\r\n", "\r\nERROR\r\n"},
        {"AT+CWMODE_DEF=3\r\n", "\r\nOK\r\n"},
        {"AT+SAVETRANSLINK=1,\"192.168.1.10\",80\r\n", "\r\nOK\r\n"},
        {"AT+SAVETRANSLINK=0\r\n", "\r\nOK\r\n"},
        {"AT+CWDHCP_DEF?\r\n", "+CWDHCP_DEF:3\r\n\r\nOK\r\n"},
        {"AT+CWJAP_DEF?\r\n", "No AP\r\n\r\nOK\r\n"},
        {"AT+NONSENSE\r\n", "\r\nERROR\r\n"},
    };
    // A fresh scale for each case keeps one command's settings from changing the next reply.
    for (const auto& c : cases) {
        WifiScale scale;
        scale.EnterConfigMode();
        EXPECT_EQ(scale.Talk(c.command, kModuleLine), c.reply) << c.command;
    }
}

// A wrong password fails with code 2; an unknown network or a BSSID that does not match fails with
// code 3.
TEST(WifiModule, JoinsOnlyWithTheRightPassword) {
    const struct {
        const char* command;
        bool connected;
        const char* failure;
    } cases[] = {
        {"AT+CWJAP_DEF=\"VESK-Office\",\"tarvo2019\"\r\n", true, ""},
        {"AT+CWJAP_DEF=\"VESK-Office\",\"wrong\"\r\n", false, "+CWJAP:2\r\n\r\nFAIL\r\n"},
        {"AT+CWJAP_DEF=\"Nowhere\",\"x\"\r\n", false, "+CWJAP:3\r\n\r\nFAIL\r\n"},
        {"AT+CWJAP_DEF=\"Warehouse\",\"palette#7\",\"C8:3A:35:0E:9D:10\"\r\n", true, ""},
        {"AT+CWJAP_DEF=\"Warehouse\",\"palette#7\",\"00:00:00:00:00:01\"\r\n", false,
         "+CWJAP:3\r\n\r\nFAIL\r\n"},
        {"AT+CWJAP_DEF=\"Guest\",\"\"\r\n", true, ""},
    };
    for (const auto& c : cases) {
        WifiScale scale;
        scale.EnterConfigMode();
        const std::string reply = scale.Talk(c.command, kModuleLine);
        if (c.connected) {
            EXPECT_EQ(reply, "WIFI CONNECTED\r\nWIFI GOT IP\r\n\r\nOK\r\n") << c.command;
            // rfind with position 0 only matches at the front, so this checks that the query reply
            // now begins with the joined network.
            EXPECT_EQ(scale.Talk("AT+CWJAP_DEF?\r\n", kModuleLine).rfind("+CWJAP_DEF:\"", 0), 0u);
        } else {
            EXPECT_EQ(reply, c.failure) << c.command;
        }
    }
}

TEST(WifiModule, UnescapesQuotesCommasAndBackslashes) {
    WifiSettings wifi;
    wifi.networks = {{"My \"Net\", 2", "pa\\ss,\"word", "02:00:00:00:00:09", -50, 3}};
    WifiScale scale(wifi);
    scale.EnterConfigMode();
    // On the wire the name reads My \"Net\"\, 2 and the password pa\\ss\,\"word; the join succeeds
    // only if the module removes each backslash escape and matches the stored values.
    EXPECT_EQ(
        scale.Talk("AT+CWJAP_DEF=\"My \\\"Net\\\"\\, 2\",\"pa\\\\ss\\,\\\"word\"\r\n", kModuleLine),
        "WIFI CONNECTED\r\nWIFI GOT IP\r\n\r\nOK\r\n");
}

TEST(WifiModule, ListsTheAccessPointsInRange) {
    WifiScale scale;
    scale.EnterConfigMode();
    EXPECT_EQ(scale.Talk("AT+CWMODE_DEF=3\r\n", kModuleLine), "\r\nOK\r\n");
    const std::string list = scale.Talk("AT+CWLAP\r\n", kModuleLine);
    EXPECT_NE(list.find("+CWLAP:(3,\"VESK-Office\",-48,\"a4:2b:b0:11:22:33\",6)\r\n"),
              std::string::npos);
    EXPECT_NE(list.find("+CWLAP:(0,\"Guest\""), std::string::npos);
    // The list must end with the closing OK, the last 6 bytes of the reply.
    EXPECT_EQ(list.substr(list.size() - 6), "\r\nOK\r\n");
}

// ESC at module speed gets no reply and ends WiFi mode; the scale then answers its own commands
// again at scale speed.
TEST(WifiModule, HandsTheLineBackOnEscape) {
    WifiScale scale;
    scale.EnterConfigMode();
    EXPECT_TRUE(scale.Model().WifiModeActive());
    EXPECT_EQ(scale.Talk("\x1b", kModuleLine), "");
    EXPECT_FALSE(scale.Model().WifiModeActive());
    EXPECT_EQ(scale.Talk("SJ\r\n", kScaleLine), "MJ\r\n");
    EXPECT_EQ(scale.Talk("Swifisrv=?\r\n", kScaleLine), "Mwifisrv=0\r\n");
}

// In WiFi mode bytes at scale speed are ignored: AT gets nothing, and ESC does not end the mode.
TEST(WifiModule, HearsNothingAtTheScaleSpeed) {
    WifiScale scale;
    ASSERT_EQ(scale.Talk("Swificfg\r\n", kScaleLine), "Mwificfg\r\n");
    EXPECT_EQ(scale.Talk("AT\r\n", kScaleLine), "");
    EXPECT_EQ(scale.Talk("\x1b", kScaleLine), "");
    EXPECT_TRUE(scale.Model().WifiModeActive());
}

// With echo on, each command comes back as received before its reply, including ATE0 itself; no
// "+++" is sent here, yet AT is answered.
TEST(WifiModule, EchoesUntilToldNotTo) {
    WifiSettings wifi;
    wifi.echo = true;
    WifiScale scale(wifi);
    ASSERT_EQ(scale.Talk("Swificfg\r\n", kScaleLine), "Mwificfg\r\n");
    EXPECT_EQ(scale.Talk("AT\r\n", kModuleLine), "AT\r\r\n\r\nOK\r\n");
    EXPECT_EQ(scale.Talk("ATE0\r\n", kModuleLine), "ATE0\r\r\n\r\nOK\r\n");
    EXPECT_EQ(scale.Talk("AT\r\n", kModuleLine), "\r\nOK\r\n");
}

// Three faults: a silent module answers nothing, a refused wificfg gets "ES" and leaves WiFi mode
// off, and a join without OK drops the closing OK.
TEST(WifiModule, ShowsItsFaults) {
    WifiSettings silent;
    silent.silent = true;
    WifiScale quiet(silent);
    ASSERT_EQ(quiet.Talk("Swificfg\r\n", kScaleLine), "Mwificfg\r\n");
    EXPECT_EQ(quiet.Talk("+++", kModuleLine), "");
    EXPECT_EQ(quiet.Talk("AT\r\n", kModuleLine), "");

    ScaleSettings refusing;
    refusing.refuseWificfg = true;
    WifiScale refused({}, refusing);
    EXPECT_EQ(refused.Talk("Swificfg\r\n", kScaleLine), "ES\r\n");
    EXPECT_FALSE(refused.Model().WifiModeActive());

    WifiSettings noOk;
    noOk.joinWithoutOk = true;
    WifiScale joining(noOk);
    joining.EnterConfigMode();
    EXPECT_EQ(joining.Talk("AT+CWJAP_DEF=\"Guest\",\"\",\"02:1a:11:f0:00:01\"\r\n", kModuleLine),
              "WIFI CONNECTED\r\nWIFI GOT IP\r\n");
}

// Each command is logged as one line without its CR LF, escapes kept as received, and ESC as
// "<ESC>".
TEST(WifiModule, LogsEveryCommandItReceives) {
    WifiSettings wifi;
    wifi.logPath = ::testing::TempDir() + "scale-sim-wifi.log";
    // Removes a log left by an earlier run, so the lines compared come from this run only.
    std::remove(wifi.logPath.c_str());
    WifiScale scale(wifi);
    scale.EnterConfigMode();
    scale.Talk("AT+CWJAP_DEF=\"a\\\"b\",\"c\\,d\"\r\n", kModuleLine);
    scale.Talk("\x1b", kModuleLine);
    std::ifstream log(wifi.logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"+++", "AT", "ATE0",
                                               "AT+CWJAP_DEF=\"a\\\"b\",\"c\\,d\"", "<ESC>"}));
}
