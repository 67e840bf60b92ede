// The module's management protocol through the Ethernet transport: a scripted
// module answers on UDP port 65535 of its loopback address, the scale's data
// port is a TCP listener on the same address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "LoopbackAddresses.h"
#include "LoopbackPeers.h"
#include "ParamText.h"
#include "ethernet/CEthernet.h"

namespace {

using namespace std::chrono_literals;
using qel::CEthernet;
using qeltest::kServiceModuleAddress;
using qeltest::kServiceSecondModule;
using qeltest::kServiceStranger;
using qeltest::ModuleResponder;
using qeltest::ParamText;
using qeltest::TcpConnection;
using qeltest::TcpListener;
using Strings = std::vector<std::string>;

// Identity reply the "X" command gets; the owner test below expects "Scale1" as its owner and the
// dotted digits after the leading "A", up to the first slash, as its mac.
const char* const kIdentity = "A000.036.119.080.012.034/0000NN0000/Scale1/ok";

// Replies set by the test, per command prefix; thread-safe for the module.
class Replies {
public:
    // Stores or overwrites the reply for one exact prefix; storing std::nullopt keeps the prefix
    // but makes every command it matches go unanswered.
    void Set(const std::string& command, std::optional<std::string> reply) {
        std::lock_guard lock(mutex_);
        replies_[command] = std::move(reply);
    }
    // Walks the map in key order and returns the reply of the first key the command starts with,
    // so a shorter key that sorts earlier wins: with "P" and "PBR" both set, "PBR3" gets the "P"
    // reply. A matched std::nullopt and no match at all both mean silence.
    std::optional<std::string> For(const std::string& command) {
        std::lock_guard lock(mutex_);
        for (const auto& [prefix, reply] : replies_) {
            if (command.starts_with(prefix)) {
                return reply;
            }
        }
        return std::nullopt;
    }

private:
    // Guards replies_, which the test thread writes while the responder's thread reads it through
    // For.
    std::mutex mutex_;
    // Keyed by command prefix; std::map ordering decides which of several matching prefixes
    // answers.
    std::map<std::string, std::optional<std::string>> replies_;
};

class ModuleService : public ::testing::Test {
protected:
    // Opens the transport over TCP with the module answering what `replies`
    // holds.
    void OpenTo(const char* address) {
        // The responder's callback reads replies_ through this, so the test can change a reply
        // between commands without restarting the module.
        module_ = std::make_unique<ModuleResponder>(
            address, [this](const std::string& command) { return replies_.For(command); });
        // The listener is created before the "port" parameter is set, because its bound port is
        // only known once it exists.
        listener_ = std::make_unique<TcpListener>(address);
        transport_.SetParam("ip", address);
        transport_.SetParam("port", std::to_string(listener_->Port()).c_str());
        // On failure the transport's own failure text is printed with the assertion.
        ASSERT_TRUE(transport_.Open()) << transport_.LastFailure().Text();
        // The null check below fails the test when the transport's data connection does not reach
        // the listener within the wait.
        connection_ = listener_->Accept(2000);
        ASSERT_NE(connection_, nullptr);
    }

    // Declared first so it is destroyed last: module_'s callback reads it until module_ itself is
    // gone.
    Replies replies_;
    std::unique_ptr<ModuleResponder> module_;
    std::unique_ptr<TcpListener> listener_;
    std::unique_ptr<TcpConnection> connection_;
    CEthernet transport_;  // closed first
};

TEST_F(ModuleService, BaudAndParitySettingsGoToTheModule) {
    // One "P" entry answers both the "PBR" and the "PPR" commands with "A".
    replies_.Set("P", "A");
    OpenTo(kServiceModuleAddress);
    struct Case {
        const char* key;
        const char* value;
        bool taken;
        Strings datagrams;
    };
    const Case cases[] = {
        {"baud", "9600", true, {"PBR3"}},
        {"baud", "115200", true, {"PBR7"}},
        {"baud", "1200", true, {"PBR0"}},
        // A rate outside the table keeps the stored one, and says so.
        {"baud", "300", false, {}},
        {"baud", "abc", false, {}},
        {"parity", "O", true, {"PPR2"}},
        {"parity", "N", true, {"PPR0"}},
        {"parity", "E", true, {"PPR1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Cleared per case, so each comparison sees only the datagrams that case caused.
        module_->ClearCommands();
        EXPECT_EQ(transport_.SetParam(c.key, c.value), c.taken);
        // An accepted value returns only after the module's "A", so its command is already
        // recorded; a rejected value sends nothing, so a short wait gives a wrongly sent datagram
        // time to arrive before the empty list is compared.
        std::this_thread::sleep_for(c.datagrams.empty() ? 100ms : 0ms);
        EXPECT_EQ(module_->Commands(), c.datagrams);
    }
    // "300" and "abc" were refused, so the last accepted values, 1200 and 'E', stay stored.
    EXPECT_EQ(transport_.Baud(), 1200);
    EXPECT_EQ(transport_.Parity(), 'E');
    // Management commands travel by UDP to the module; the TCP data connection must stay empty.
    EXPECT_EQ(connection_->Receive(1, 50), "");  // nothing went to the scale
}

TEST_F(ModuleService, OnlyAPlainAcceptanceConfirmsASetting) {
    OpenTo(kServiceModuleAddress);
    struct Case {
        std::optional<std::string> reply;
        bool confirmed;
    };
    // Only the exact reply "A" confirms; "F", a doubled "AA", lower-case "a" and silence all fail.
    const Case cases[] = {{"A", true}, {"F", false}, {"AA", false}, {"a", false}, {{}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.value_or("<silence>"));
        // Only "PBR" is set here, so the reply under test is the one for the baud command.
        replies_.Set("PBR", c.reply);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(transport_.SetParam("baud", "19200"), c.confirmed);
        // Even silence must end the wait well under a second.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
}

// The module answers "PBR" after the 50 ms the library waits, and never
// answers "PPR": the late "A" must not pass for the answer to "PPR", whether
// it comes before "PPR" is sent or while the library waits for its answer.
// A reply that never comes at all shifts no later answer either.
TEST_F(ModuleService, ALateReplyIsNotTakenForTheNextCommand) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> baudReplyAfter;
        std::chrono::milliseconds pauseBetween;
        std::optional<std::string> parityReply;
        bool parityTaken;
    };
    // Case one: the "A" comes at 150 ms, past the 50 ms wait, and 300 ms pass before "PPR" is
    // sent. Case two: it comes at 75 ms, while "PPR" is already waiting. Case three: "PBR" never
    // gets an answer, and "PPR"'s own "A" must still be accepted.
    const Case cases[] = {
        {"late reply before the next command", 150ms, 300ms, std::nullopt, false},
        {"late reply during the next command's wait", 75ms, 0ms, std::nullopt, false},
        {"lost reply", std::nullopt, 0ms, "A", true},
    };
    OpenTo(kServiceModuleAddress);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before the new responder is built, so the old one is gone before the new one binds
        // the same address.
        module_.reset();
        module_ = std::make_unique<ModuleResponder>(
            kServiceModuleAddress, [c](const std::string& command) -> std::optional<std::string> {
                if (!command.starts_with("PBR")) {
                    return c.parityReply;
                }
                if (!c.baudReplyAfter) {
                    return std::nullopt;
                }
                // Sleeping inside the callback is what delays the "A" past the library's wait.
                std::this_thread::sleep_for(*c.baudReplyAfter);
                return "A";
            });
        // The result is not checked: a late or lost reply makes this call fail either way.
        transport_.SetParam("baud", "9600");
        std::this_thread::sleep_for(c.pauseBetween);
        EXPECT_EQ(transport_.SetParam("parity", "N"), c.parityTaken);
        std::this_thread::sleep_for(200ms);  // the module's late answers are over
        // Each case's fresh responder starts with an empty command list, so exactly one baud and
        // one parity command are expected.
        EXPECT_EQ(module_->Commands(), (Strings{"PBR3", "PPR0"}));
    }
}

// Only the module's management port answers. Datagrams from another host,
// or from another port of the module's host, neither pass for its reply nor
// draw the next command to their sender.
TEST_F(ModuleService, StrayDatagramsNeitherAnswerNorRedirect) {
    replies_.Set("PBR", "A");
    OpenTo(kServiceModuleAddress);
    ASSERT_TRUE(transport_.SetParam("baud", "9600"));
    // The recorded datagram carries the source address and port of the transport's management
    // socket, which the stray peers below reply to.
    const std::optional<qeltest::Datagram> channel = module_->LastCommand();
    ASSERT_TRUE(channel);

    replies_.Set("PBR", std::nullopt);  // the module is silent from now on
    // A different host on the module's own management port 65535.
    qeltest::UdpPeer strayModule(kServiceStranger, 65535);
    // The module's own host, but on a port picked by the system.
    qeltest::UdpPeer strayPort(kServiceModuleAddress);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding) {
            strayModule.Reply(*channel, "A");
            strayPort.Reply(*channel, "A");
            // A reply every 2 ms keeps stray "A"s arriving through the whole of each wait below.
            std::this_thread::sleep_for(2ms);
        }
    });
    // False because the real module stays silent; the stray "A"s must not count.
    EXPECT_FALSE(transport_.SetParam("baud", "19200"));
    EXPECT_FALSE(transport_.SetParam("parity", "E"));
    flooding = false;
    flood.join();

    // "P" sorts before "PBR", so it shadows the silent "PBR" entry and the module answers again.
    replies_.Set("P", "A");
    module_->ClearCommands();
    EXPECT_TRUE(transport_.SetParam("baud", "2400"));
    // The next command still goes to the module's management port and nowhere else.
    EXPECT_EQ(module_->Commands(), Strings{"PBR1"});
    // A zero timeout polls; by now the command has been sent, so anything sent to the strays would
    // already be queued.
    EXPECT_FALSE(strayModule.Receive(0)) << "no command went to the stranger";
    EXPECT_FALSE(strayPort.Receive(0));
}

// With broadcast the first module that answers is the one the channel talks
// to; another that answers later is not heard.
TEST_F(ModuleService, BroadcastTalksToTheFirstModuleThatAnswers) {
    replies_.Set("PBR", "A");
    // The data side is a UDP peer here, so the fixture's TCP OpenTo is not used and the module is
    // set up by hand.
    transport_.SetParam("routing", "broadcast");
    transport_.SetParam("protokol", "udp");
    module_ = std::make_unique<ModuleResponder>(
        kServiceModuleAddress,
        [this](const std::string& command) { return replies_.For(command); });
    qeltest::UdpPeer data(kServiceModuleAddress);
    transport_.SetParam("ip", kServiceModuleAddress);
    transport_.SetParam("port", std::to_string(data.Port()).c_str());
    ASSERT_TRUE(transport_.Open()) << transport_.LastFailure().Text();
    ASSERT_TRUE(transport_.SetParam("baud", "9600"));
    // The module that answered the broadcast; its datagram holds the transport's socket for the
    // second module to reply to.
    const std::optional<qeltest::Datagram> channel = module_->LastCommand();
    ASSERT_TRUE(channel);

    // From here the first module is silent, so only the second module's replies could confirm.
    replies_.Set("PBR", std::nullopt);
    qeltest::UdpPeer second(kServiceStranger, 65535);
    std::atomic<bool> answering{true};
    std::thread other([&] {
        while (answering) {
            second.Reply(*channel, "A");
            std::this_thread::sleep_for(2ms);
        }
    });
    // The channel stays with the first module, so the second module's steady "A"s are not heard.
    EXPECT_FALSE(transport_.SetParam("baud", "19200"));
    answering = false;
    other.join();
    // 9600 went out as "PBR3" and 19200 as "PBR4", both to the first module.
    EXPECT_EQ(module_->Commands(), (Strings{"PBR3", "PBR4"}));
}

TEST_F(ModuleService, ModuleBaudIsReadInASession) {
    // Reading the baud wraps "GBR" between "L" and "O"; both are answered "A" so each session
    // opens and closes.
    replies_.Set("L", "A");
    replies_.Set("O", "A");
    OpenTo(kServiceModuleAddress);
    struct Case {
        std::optional<std::string> reply;
        const char* baud;
    };
    // "A5", "A7" and "A0" map to rates; "A8", a non-digit, a bare "A" and silence all read as "0".
    const Case cases[] = {{"A5", "38400"}, {"A7", "115200"}, {"A0", "1200"}, {"A8", "0"},
                          {"Ax", "0"},     {"A", "0"},       {{}, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.value_or("<silence>"));
        replies_.Set("GBR", c.reply);
        module_->ClearCommands();
        EXPECT_EQ(ParamText(transport_, "baud"), c.baud);
        // "L" and "O" are sent even when "GBR" gets no usable answer.
        EXPECT_EQ(module_->Commands(), (Strings{"L", "GBR", "O"}));
    }
}

TEST_F(ModuleService, OwnerAndMacComeFromTheIdentity) {
    OpenTo(kServiceSecondModule);
    struct Case {
        std::optional<std::string> identity;
        const char* owner;
        const char* mac;
    };
    // Silence gives "?" for both, while a reply without the expected slashes gives empty texts.
    const Case cases[] = {
        {kIdentity, "Scale1", "000.036.119.080.012.034"},
        {"Amac/only", "Amac", "mac"},
        {"Anoslash", "", ""},
        {"A/x/y", "x", ""},
        {{}, "?", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity.value_or("<silence>"));
        replies_.Set("X", c.identity);
        EXPECT_EQ(ParamText(transport_, "owner"), c.owner);
        EXPECT_EQ(ParamText(transport_, "mac"), c.mac);
    }
}

TEST_F(ModuleService, FirmwareVersionDropsTheStatusLetter) {
    OpenTo(kServiceSecondModule);
    replies_.Set("V", "A3.51.07");
    EXPECT_EQ(ParamText(transport_, "firmVer"), "3.51.07");
    replies_.Set("V", std::nullopt);
    // Unlike owner and mac, silence gives an empty version, not "?".
    EXPECT_EQ(ParamText(transport_, "firmVer"), "");
    // Each read asks again; nothing is kept from the first answer.
    EXPECT_EQ(module_->Commands(), (Strings{"V", "V"}));
}

TEST_F(ModuleService, WithoutAServiceChannelTheModuleIsNotAsked) {
    // An empty prefix matches every command, so an empty command list at the end means nothing was
    // asked, not that nothing was answered.
    replies_.Set("", "A");
    module_ = std::make_unique<ModuleResponder>(
        kServiceModuleAddress,
        [this](const std::string& command) { return replies_.For(command); });
    CEthernet closed;
    closed.SetParam("ip", kServiceModuleAddress);
    closed.SetParam("port", "1001");
    // Without an open transport the setting is refused, yet Baud() below shows the value was
    // stored.
    EXPECT_FALSE(closed.SetParam("baud", "19200"));
    EXPECT_EQ(closed.Baud(), 19200);
    EXPECT_FALSE(closed.SetParam("parity", "E"));
    // Reads on a transport that was never opened give "0" for the baud and "?" for the texts.
    EXPECT_EQ(ParamText(closed, "baud"), "0");
    EXPECT_EQ(ParamText(closed, "owner"), "?");
    EXPECT_EQ(ParamText(closed, "mac"), "?");
    EXPECT_EQ(ParamText(closed, "firmVer"), "?");

    // On the management port itself only the version is asked, over the
    // transport.
    CEthernet management;
    management.SetParam("ip", kServiceModuleAddress);
    // Pointing the transport at port 65535 makes it talk to the management port itself.
    management.SetParam("port", "65535");
    management.SetParam("protokol", "tcp");
    EXPECT_EQ(ParamText(management, "firmVer"), "?");
    management.SetParam("protokol", "udp");
    ASSERT_TRUE(management.Open());
    EXPECT_FALSE(management.SetParam("baud", "9600"));
    EXPECT_EQ(ParamText(management, "owner"), "?");
    // None of the calls above reached the module.
    EXPECT_TRUE(module_->Commands().empty());
}

TEST_F(ModuleService, FirmwareVersionOverTheManagementPortItself) {
    replies_.Set("V", "A3.51.07");
    module_ = std::make_unique<ModuleResponder>(
        kServiceSecondModule, [this](const std::string& command) { return replies_.For(command); });
    CEthernet transport;
    transport.SetParam("ip", kServiceSecondModule);
    transport.SetParam("port", "65535");
    // Over UDP on port 65535 the version request goes out through the transport itself.
    transport.SetParam("protokol", "udp");
    ASSERT_TRUE(transport.Open());
    EXPECT_EQ(ParamText(transport, "firmVer"), "3.51.07");
    // Exactly one "V"; nothing else is asked.
    EXPECT_EQ(module_->Commands(), Strings{"V"});
}

}  // namespace
