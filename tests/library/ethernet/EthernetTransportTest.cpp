// The Ethernet transport against loopback peers: the data peer, further
// modules answering a broadcast, a stranger and a host that never answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "LoopbackAddresses.h"
#include "LoopbackPeers.h"
#include "ParamText.h"
#include "ethernet/CEthernet.h"
#include "platform/Socket.h"

namespace {

using namespace std::chrono_literals;
using qel::CEthernet;
using qeltest::Datagram;
using qeltest::kTransportPeerAddress;
using qeltest::kTransportSecondModule;
using qeltest::kTransportSilentHost;
using qeltest::kTransportStranger;
using qeltest::kTransportThirdModule;
using qeltest::ParamText;
using qeltest::TcpConnection;
using qeltest::TcpListener;
using qeltest::UdpPeer;
using Clock = std::chrono::steady_clock;

// Addresses as the transport lists them, each on a line of its own.
std::string Lines(std::initializer_list<const char*> addresses) {
    std::string lines;
    for (const char* address : addresses) {
        lines += std::string(address) + "\r\n";
    }
    return lines;
}

// Aim returns void, so a failing ASSERT leaves only Aim and the calling test goes on.
void Aim(CEthernet& transport, const std::string& address, uint16_t port) {
    ASSERT_TRUE(transport.SetParam("ip", address.c_str()));
    ASSERT_TRUE(transport.SetParam("port", std::to_string(port).c_str()));
}

// Opens over TCP, the default protocol. It returns the accepted peer side, or null if nothing was
// accepted within 2 s, and reports a failed Open with the transport's failure text.
std::unique_ptr<TcpConnection> OpenTcp(CEthernet& transport, TcpListener& listener) {
    Aim(transport, kTransportPeerAddress, listener.Port());
    EXPECT_TRUE(transport.Open()) << transport.LastFailure().Text();
    return listener.Accept(2000);
}

// Reads until `size` bytes came or two seconds passed.
std::string ReadAtLeast(CEthernet& transport, size_t size) {
    std::string collected;
    const auto deadline = Clock::now() + 2s;
    while (collected.size() < size && Clock::now() < deadline) {
        std::string chunk;
        // Read uses count only as an output, the number of bytes it handed over, so the value
        // passed in does not limit it.
        int32_t count = 1;
        transport.Read(chunk, count);
        collected += chunk;
    }
    return collected;
}

// Sets the protocol to UDP before aiming and opening; its ASSERTs end only this helper.
void OpenUdp(CEthernet& transport, const UdpPeer& peer) {
    ASSERT_TRUE(transport.SetParam("protokol", "udp"));
    Aim(transport, kTransportPeerAddress, peer.Port());
    ASSERT_TRUE(transport.Open()) << transport.LastFailure().Text();
}

// Opens over UDP to `peer`, sends `text` and returns it as the peer got it,
// with the address to answer to.
Datagram AskOverUdp(CEthernet& transport, UdpPeer& peer, const std::string& text) {
    OpenUdp(transport, peer);
    EXPECT_TRUE(transport.Write(text));
    std::optional<Datagram> received = peer.Receive(2000);
    if (!received) {
        // This helper returns a value, which gtest's ASSERT cannot be used in, so a missing
        // datagram is raised as an exception that fails the test.
        throw std::runtime_error("the peer got nothing");
    }
    return *received;
}

// A new transport has port and ip reading "0", 9600 baud, parity N and an empty broadcast list. It
// is closed, and SetReadTimeout(100) returns false on it.
TEST(EthernetTransport, NewTransportHasItsDefaults) {
    CEthernet transport;
    EXPECT_EQ(ParamText(transport, "port"), "0");
    EXPECT_EQ(ParamText(transport, "ip"), "0");
    EXPECT_EQ(transport.Baud(), 9600);
    EXPECT_EQ(transport.Parity(), 'N');
    EXPECT_EQ(ParamText(transport, "broadcastip"), "");
    EXPECT_FALSE(transport.IsOpen());
    EXPECT_FALSE(transport.SetReadTimeout(100));

    // TCP is the default: Open connects.
    TcpListener listener(kTransportPeerAddress);
    auto connection = OpenTcp(transport, listener);
    EXPECT_NE(connection, nullptr);
}

// Ports 1 to 65535 are taken. 0, negative numbers and 65536 are refused and leave the previous
// port. Text that is not a whole number throws invalid_argument and also leaves the port
// unchanged, so 1 remains from the last case.
TEST(EthernetTransport, PortTakesOnlyPositiveWholeNumbers) {
    struct Case {
        const char* value;
        bool taken;
        const char* port;
    };
    const Case cases[] = {
        {"1001", true, "1001"},   {"0", false, "1001"},      {"-5", false, "1001"},
        {"65535", true, "65535"}, {"65536", false, "65535"}, {"1", true, "1"},
    };
    CEthernet transport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(transport.SetParam("port", c.value), c.taken);
        EXPECT_EQ(ParamText(transport, "port"), c.port);
    }
    EXPECT_THROW(transport.SetParam("port", "abc"), std::invalid_argument);
    EXPECT_THROW(transport.SetParam("port", "12x"), std::invalid_argument);
    EXPECT_EQ(ParamText(transport, "port"), "1");
}

// Keys and values are lower case and match exactly: "udp" and "tcp" are taken but "TCP" and "Udp"
// are not. "ip" accepts any text, which only fails later at Open, and null keys or values are
// refused.
TEST(EthernetTransport, KeysAndValuesAreComparedExactly) {
    struct Case {
        const char* key;
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {"protokol", "TCP", false}, {"protokol", "Udp", false},      {"protokol", "udp", true},
        {"protokol", "tcp", true},  {"routing", "Broadcast", false}, {"routing", "unicast", true},
        {"parity", "e", false},     {"parity", "EO", false},         {"parity", "", false},
        {"Port", "1001", false},    {"IP", "127.0.0.1", false},      {"timeout", "100", false},
        {"ip", "anything", true},
    };
    CEthernet transport;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(transport.SetParam(c.key, c.value), c.taken);
    }
    EXPECT_EQ(ParamText(transport, "ip"), "anything");
    EXPECT_FALSE(transport.SetParam(nullptr, "x"));
    EXPECT_FALSE(transport.SetParam("ip", nullptr));
    for (const char* key : {"parity", "timeout", "comports", "count", ""}) {
        EXPECT_EQ(transport.GetParam(key), nullptr) << key;
    }
    EXPECT_EQ(transport.GetParam(nullptr), nullptr);
}

// Broadcast routing sends over UDP although the protocol was never set. Choosing tcp again after
// Close brings back TCP while routing stays broadcast.
TEST(EthernetTransport, BroadcastRoutingSwitchesToUdpUntilTcpIsChosenAgain) {
    UdpPeer peer(kTransportPeerAddress);
    CEthernet transport;
    ASSERT_TRUE(transport.SetParam("routing", "broadcast"));
    Aim(transport, kTransportPeerAddress, peer.Port());
    ASSERT_TRUE(transport.Open());
    ASSERT_TRUE(transport.Write("SI\r\n"));
    auto datagram = peer.Receive(2000);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->bytes, "SI\r\n");
    ASSERT_TRUE(transport.Close());

    // Back on TCP while routing stays broadcast: each arrival names its sender.
    ASSERT_TRUE(transport.SetParam("protokol", "tcp"));
    TcpListener listener(kTransportPeerAddress);
    auto connection = OpenTcp(transport, listener);
    ASSERT_NE(connection, nullptr);
    connection->Send("MI\r\n");
    EXPECT_EQ(ReadAtLeast(transport, 4), "MI\r\n");
    // One line per sender, each ending in CR LF.
    EXPECT_EQ(ParamText(transport, "broadcastip"), std::string(kTransportPeerAddress) + "\r\n");
}

// TCP writes stop at the first zero byte: "AB\0CD\r\n" sends only "AB", so after "!" the peer sees
// "AB!".
TEST(EthernetTransport, TcpCarriesTheLineBothWaysAndStopsAtAZeroByte) {
    TcpListener listener(kTransportPeerAddress);
    CEthernet transport;
    auto connection = OpenTcp(transport, listener);
    ASSERT_NE(connection, nullptr);

    ASSERT_TRUE(transport.Write("ST\r\n"));
    EXPECT_EQ(connection->Receive(4, 2000), "ST\r\n");
    ASSERT_TRUE(transport.Write(std::string("AB\0CD\r\n", 7)));
    ASSERT_TRUE(transport.Write("!"));
    EXPECT_EQ(connection->Receive(3, 2000), "AB!");

    connection->Send("MT\r\n");
    std::string line;
    EXPECT_TRUE(transport.ReadLine(line, 100, 2000));
    EXPECT_EQ(line, "MT\r\n");
}

// With nothing arriving, Read waits about 100 ms (checked as between 80 ms and 1 s), then returns
// false, sets count to 0 and empties the output.
TEST(EthernetTransport, ReadWithNothingArrivingWaitsAboutOneHundredMilliseconds) {
    TcpListener listener(kTransportPeerAddress);
    CEthernet transport;
    auto connection = OpenTcp(transport, listener);
    ASSERT_NE(connection, nullptr);

    std::string out = "old";
    int32_t count = 10;
    const auto start = Clock::now();
    EXPECT_FALSE(transport.Read(out, count));
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out, "");
    EXPECT_GE(elapsed, 80ms);
    EXPECT_LT(elapsed, 1000ms);
}

TEST(EthernetTransport, ReadHandsOverEverythingPendingInArrivalOrder) {
    UdpPeer peer(kTransportPeerAddress);
    CEthernet transport;
    const Datagram hello = AskOverUdp(transport, peer, "hello");
    peer.Reply(hello, "first ");
    peer.Reply(hello, "second");
    std::this_thread::sleep_for(200ms);  // both are there before the Read
    std::string out;
    int32_t count = 2;  // not a limit
    // One Read delivers both pending datagrams joined in arrival order, 6 + 6 = 12 bytes.
    EXPECT_TRUE(transport.Read(out, count));
    EXPECT_EQ(out, "first second");
    EXPECT_EQ(count, 12);
}

// Over UDP a write sends every byte, zeros included, but a received datagram is cut at its first
// zero byte. "MT\0junk" yields "MT", and the next datagram adds the CR LF.
TEST(EthernetTransport, UdpSendsEveryByteAndReceivesUpToAZeroByte) {
    UdpPeer peer(kTransportPeerAddress);
    CEthernet transport;
    const std::string withZero("AB\0CD", 5);
    const Datagram sent = AskOverUdp(transport, peer, withZero);
    EXPECT_EQ(sent.bytes, withZero);

    peer.Reply(sent, std::string("MT\0junk", 7));
    peer.Reply(sent, "\r\n");
    EXPECT_EQ(ReadAtLeast(transport, 4), "MT\r\n");
}

// Any host can send to the transport's port. A stray datagram must neither
// add lines to a read nor end it.
TEST(EthernetTransport, UnicastTakesDatagramsFromTheModuleOnly) {
    UdpPeer module(kTransportPeerAddress);
    UdpPeer stray(kTransportStranger);
    CEthernet transport;
    const Datagram request = AskOverUdp(transport, module, "Salibinext\r\n");
    // The stranger replies first. Its datagram must be dropped, leaving exactly the module's 24
    // bytes and nothing more to read.
    stray.Reply(request, "Malibiprn\r\n");
    module.Reply(request, "17;2026-01-05;12:00:01\r\n");
    EXPECT_EQ(ReadAtLeast(transport, 24), "17;2026-01-05;12:00:01\r\n");
    std::string rest;
    int32_t count = 1;
    EXPECT_FALSE(transport.Read(rest, count));
    EXPECT_EQ(rest, "");
}

// With broadcast every module that answers is listed, but the transport
// talks to the first of them only.
TEST(EthernetTransport, BroadcastListsEachReplySenderSinceTheLastWrite) {
    // Each reply sender is listed in broadcastip in arrival order, repeats included, but only the
    // aimed module's bytes "a" and "d" are read. Each Write clears the list.
    UdpPeer module(kTransportPeerAddress);
    UdpPeer second(kTransportSecondModule);
    UdpPeer third(kTransportThirdModule);
    CEthernet transport;
    ASSERT_TRUE(transport.SetParam("routing", "broadcast"));
    Aim(transport, kTransportPeerAddress, module.Port());
    ASSERT_TRUE(transport.Open());

    ASSERT_TRUE(transport.Write("X"));
    auto query = module.Receive(2000);
    ASSERT_TRUE(query);
    EXPECT_EQ(ParamText(transport, "broadcastip"), "");
    module.Reply(*query, "a");
    third.Reply(*query, "b");
    second.Reply(*query, "c");
    module.Reply(*query, "d");
    EXPECT_EQ(ReadAtLeast(transport, 2), "ad");
    EXPECT_EQ(ParamText(transport, "broadcastip"),
              Lines({kTransportPeerAddress, kTransportThirdModule, kTransportSecondModule,
                     kTransportPeerAddress}));

    ASSERT_TRUE(transport.Write("X"));  // a new question empties the list
    EXPECT_EQ(ParamText(transport, "broadcastip"), "");
    // After the new Write, the second module's "e" is listed but not delivered.
    second.Reply(*query, "e");
    module.Reply(*query, "f");
    EXPECT_EQ(ReadAtLeast(transport, 1), "f");
    EXPECT_EQ(ParamText(transport, "broadcastip"),
              Lines({kTransportSecondModule, kTransportPeerAddress}));
}

// Open on an open transport returns true without making a second connection. Close twice returns
// true, the peer sees end of stream as an empty receive, and the transport opens again.
TEST(EthernetTransport, OpenAndCloseTwice) {
    TcpListener listener(kTransportPeerAddress);
    CEthernet transport;
    auto connection = OpenTcp(transport, listener);
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(transport.Open());
    EXPECT_TRUE(transport.IsOpen());
    EXPECT_EQ(listener.Accept(300), nullptr);  // one connection only

    EXPECT_TRUE(transport.Close());
    EXPECT_FALSE(transport.IsOpen());
    EXPECT_TRUE(transport.Close());
    EXPECT_EQ(connection->Receive(1, 2000), "");  // the peer saw the end

    // A closed transport opens again.
    auto again = OpenTcp(transport, listener);
    EXPECT_NE(again, nullptr);
}

TEST(EthernetTransport, OpenFailsWithoutAPeerOrAnAddress) {
    CEthernet refused;
    Aim(refused, kTransportPeerAddress, 1);  // nothing listens on port 1 there
    EXPECT_FALSE(refused.Open());
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(refused.LastFailure().Text(),
              std::string("refused: ") + kTransportPeerAddress + ":1: connection refused");

    for (const char* ip : {"not an address", "0", "0.0.0.0", "127.0.0.256"}) {
        SCOPED_TRACE(ip);
        CEthernet noAddress;
        noAddress.SetParam("ip", ip);
        noAddress.SetParam("port", "1001");
        noAddress.SetParam("protokol", "udp");
        EXPECT_FALSE(noAddress.Open());
        EXPECT_FALSE(noAddress.IsOpen());
        EXPECT_EQ(noAddress.LastFailure().code, qel::FailureCode::kInvalid);
        EXPECT_NE(noAddress.LastFailure().detail.find(ip), std::string::npos)
            << "the reason names the address";
    }
}

// A connect may take up to 10 s. Other threads meanwhile get their answers
// at once, and a Close ends the connect.
TEST(EthernetTransport, AConnectInProgressHoldsUpNoOtherCaller) {
    qeltest::StalledListener silent(kTransportSilentHost);
    CEthernet transport;
    Aim(transport, kTransportSilentHost, silent.Port());
    // opened starts true, so the final check proves that Open really returned false rather than
    // never assigning.
    std::atomic<bool> opened{true};
    std::atomic<bool> openEnded{false};
    std::thread opener([&] {
        opened = transport.Open();
        openEnded = true;
    });
    std::this_thread::sleep_for(300ms);  // well into the connect
    // Open must still be running after 300 ms; otherwise the calls below would not overlap a
    // connect.
    ASSERT_FALSE(openEnded);

    const auto start = Clock::now();
    EXPECT_EQ(ParamText(transport, "ip"), kTransportSilentHost);
    EXPECT_EQ(ParamText(transport, "broadcastip"), "");
    EXPECT_TRUE(transport.SetParam("ip", kTransportSilentHost));
    std::string out;
    int32_t count = 10;
    // While connecting, the transport is not open, so Read and Write fail at once instead of
    // waiting.
    EXPECT_FALSE(transport.Read(out, count));
    EXPECT_FALSE(transport.Write("SI\r\n"));
    EXPECT_FALSE(transport.IsOpen());
    EXPECT_LT(Clock::now() - start, 2s);

    // Close during the connect ends it: Open returns false with kClosed, and the detail names the
    // host.
    EXPECT_TRUE(transport.Close());
    opener.join();
    EXPECT_LT(Clock::now() - start, 3s) << "Close ended the connect";
    EXPECT_FALSE(opened);
    EXPECT_FALSE(transport.IsOpen());
    EXPECT_EQ(transport.LastFailure().code, qel::FailureCode::kClosed)
        << transport.LastFailure().Text();
    EXPECT_NE(transport.LastFailure().detail.find(kTransportSilentHost), std::string::npos);
}

// A peer that takes no connection is a timeout, named by its address; the
// transport's own wait is 10 s, the socket's is the caller's.
TEST(EthernetTransport, AConnectWithoutAnswerTimesOut) {
    qeltest::StalledListener silent(kTransportSilentHost);
    qel::Outcome<std::unique_ptr<qel::Socket>> created =
        qel::Socket::Create(qel::Socket::Kind::kStream);
    ASSERT_NE(created.value, nullptr) << created.failure.Text();
    const qel::Ipv4Endpoint peer{*qel::ParseIpv4(kTransportSilentHost), silent.Port()};
    // Connect returns a Failure, and a 300 ms wait on the silent host gives the code name, the
    // endpoint as address:port and the reason.
    EXPECT_EQ(created.value->Connect(peer, 300).Text(),
              std::string("timeout: ") + kTransportSilentHost + ":" +
                  std::to_string(silent.Port()) + ": timed out");
}

// Even when never opened, Read resets count to 0 and empties the output.
TEST(EthernetTransport, ReadAndWriteOnATransportNeverOpened) {
    CEthernet transport;
    std::string out = "old";
    int32_t count = 5;
    EXPECT_FALSE(transport.Read(out, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(transport.Write("ST\r\n"));
    EXPECT_FALSE(transport.IsOpen());
}

TEST(EthernetTransport, AFailedWriteClosesTheTransportWithoutASignal) {
    TcpListener listener(kTransportPeerAddress);
    CEthernet transport;
    auto connection = OpenTcp(transport, listener);
    ASSERT_NE(connection, nullptr);
    connection->Reset();

    // The reset may take a moment to land; a send to a peer that is gone
    // must fail and must not raise SIGPIPE.
    bool failed = false;
    // Up to 100 tries 10 ms apart give the reset about a second to land. The failing write also
    // closes the transport with kClosed, and a later Close still returns true.
    for (int attempt = 0; attempt < 100 && !failed; ++attempt) {
        failed = !transport.Write("ST\r\n");
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(transport.IsOpen());
    EXPECT_EQ(transport.LastFailure().code, qel::FailureCode::kClosed)
        << transport.LastFailure().Text();
    EXPECT_TRUE(transport.Close());
}

// Bytes received before the peer closed are still delivered. ReadLine then fails for want of a
// line end, leaves line empty and returns within 2 s.
TEST(EthernetTransport, APeerThatClosesMidReadLeavesSilence) {
    TcpListener listener(kTransportPeerAddress);
    CEthernet transport;
    auto connection = OpenTcp(transport, listener);
    ASSERT_NE(connection, nullptr);
    connection->Send("1;2026-01-05;12:");
    connection->Close();

    EXPECT_EQ(ReadAtLeast(transport, 16), "1;2026-01-05;12:");
    std::string line;
    const auto start = Clock::now();
    EXPECT_FALSE(transport.ReadLine(line, 100, 300));
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(transport.IsOpen());  // only a failed send closes
    transport.Close();
}

// A reply of 64 KiB, letters A to Z repeating, must arrive complete and in order, however the
// transport chunks it.
TEST(EthernetTransport, ALongReplyArrivesWhole) {
    TcpListener listener(kTransportPeerAddress);
    CEthernet transport;
    auto connection = OpenTcp(transport, listener);
    ASSERT_NE(connection, nullptr);
    std::string reply;
    for (int i = 0; reply.size() < 65536; ++i) {
        reply += static_cast<char>('A' + i % 26);
    }
    connection->Send(reply);
    EXPECT_EQ(ReadAtLeast(transport, reply.size()), reply);
}

// 6000 datagrams of 512 bytes, about 3 MB, are sent. One Read must still return data but at most 1
// MiB, and the broadcast list must stay at 4096 lines or fewer.
TEST(EthernetTransport, ADatagramFloodStaysBounded) {
    UdpPeer module(kTransportPeerAddress);
    CEthernet transport;
    ASSERT_TRUE(transport.SetParam("routing", "broadcast"));
    Aim(transport, kTransportPeerAddress, module.Port());
    ASSERT_TRUE(transport.Open());
    ASSERT_TRUE(transport.Write("X"));
    auto query = module.Receive(2000);
    ASSERT_TRUE(query);

    const std::string payload(512, 'x');
    for (int i = 0; i < 6000; ++i) {
        module.Reply(*query, payload);
    }
    std::this_thread::sleep_for(300ms);
    std::string out;
    int32_t count = 1;
    transport.Read(out, count);
    EXPECT_GT(count, 0);
    EXPECT_LE(out.size(), 1024u * 1024u);
    const std::string list = ParamText(transport, "broadcastip");
    EXPECT_LE(std::count(list.begin(), list.end(), '\n'), 4096);
    EXPECT_TRUE(transport.Close());
}

// Open must start exactly one of each named receiving thread, and Close must end both. Each count
// is polled for up to 2 s, in 200 rounds of 10 ms.
TEST(EthernetTransport, OpenStartsTheNamedReceivingThreads) {
    // The system shows the first 15 bytes of a name; a thread names itself
    // when it starts, so give it a moment.
    auto countWithin = [](const std::string& name, long expected) {
        // found starts at -1, so the loop always takes at least one reading, even when expected is
        // 0.
        long found = -1;
        for (int attempt = 0; attempt < 200 && found != expected; ++attempt) {
            auto names = qeltest::ThreadNames();
            found = std::count(names.begin(), names.end(), name);
            if (found != expected) {
                std::this_thread::sleep_for(10ms);
            }
        }
        return found;
    };
    TcpListener listener(kTransportPeerAddress);
    CEthernet transport;
    auto connection = OpenTcp(transport, listener);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(countWithin("EthernetReceive", 1), 1);
    EXPECT_EQ(countWithin("TibboServiceRec", 1), 1);

    transport.Close();
    EXPECT_EQ(countWithin("EthernetReceive", 0), 0);
    EXPECT_EQ(countWithin("TibboServiceRec", 0), 0);
}

}  // namespace
