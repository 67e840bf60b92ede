/*
 * Drives a scale object over a pseudo-terminal whose other end is played either by a peer thread
 * or by the test body itself. The peer waits for the exact command bytes, then sends a canned
 * reply, and the test checks what the command returned or handed to the callback. The ScaleOnPty
 * fixture connects the device in SetUp. A thread kept in peer is joined by TearDown if the test
 * leaves it running, while local threads are joined inside the test. Each command is tried with a
 * good reply and with silence, and timed commands are also given negative budgets that must end
 * quickly.
 */
#include <chrono>
#include <clocale>
#include <functional>
#include <future>
#include <limits>

#include "ScaleOnPty.h"

namespace {

using namespace std::chrono_literals;
using qeltest::CallbackRecorder;

class WeighingCommandsTest : public qeltest::ScaleOnPty {};

TEST_F(WeighingCommandsTest, AcknowledgedCommandsSendTheirBytesAndCheckTheReply) {
    struct Case {
        const char* name;
        std::function<bool()> call;
        std::string sent;
        std::string ack;
    } cases[] = {
        {"ST", [&] { return scale->SendST(300); }, "ST\r\n", "MT\r\n"},
        {"SZ", [&] { return scale->SendSZ(300); }, "SZ\r\n", "MZ\r\n"},
        {"SS", [&] { return scale->SendSS(300); }, "SS\r\n", "MS\r\n"},
        {"SJ", [&] { return device->SendSJ(300); }, "SJ\r\n", "MJ\r\n"},
        {"SL", [&] { return scale->SendSL(12.5, 300); }, "SL12.5\r\n", "ML\r\n"},
        {"SH", [&] { return scale->SendSH(100, 300); }, "SH100\r\n", "MH\r\n"},
        {"SL", [&] { return scale->SendSL(0.5, 300); }, "SL0.5\r\n", "ML\r\n"},
    };
    // Each case starts a peer that waits for the exact command bytes and then sends the
    // acknowledgement, while the call runs on the test thread at the same time. The join after the
    // call waits for the peer to finish before the next case reuses the line.
    for (auto& c : cases) {
        std::thread scaleSide([&] { Answer(c.sent, c.ack); });
        EXPECT_TRUE(c.call()) << c.name;
        scaleSide.join();
    }
    // A wrong acknowledgement and silence both fail.
    std::thread scaleSide([&] { Answer("ST\r\n", "MZ\r\n"); });
    // A reply does arrive here, but it is MZ to an ST, so the acknowledgement does not match and
    // SendST must report false.
    EXPECT_FALSE(scale->SendST(300));
    scaleSide.join();
    // No peer is running, so nothing answers SZ; the call gives up after its 200 ms and reports
    // false.
    EXPECT_FALSE(scale->SendSZ(200));
}

TEST_F(WeighingCommandsTest, NumbersIgnoreADecimalCommaLocale) {
    // A null locale argument only queries the current locale. The name is copied into saved
    // because a later setlocale call may overwrite the returned string.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous != nullptr ? previous : "C";
    // In this locale the decimal separator is a comma, so a number formatted by the locale would
    // go out as SL1,25. The peer only accepts SL1.25.
    if (std::setlocale(LC_ALL, "pl_PL.UTF-8") == nullptr) {
        GTEST_SKIP() << "pl_PL.UTF-8 is not generated (scripts/setup.sh does it)";
    }
    peer = std::thread([&] { Answer("SL1.25\r\n", "ML\r\n"); });
    EXPECT_TRUE(scale->SendSL(1.25, 300));
    // This line still runs after a failed EXPECT, because EXPECT does not return from the test, so
    // the locale is always restored.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(WeighingCommandsTest, ReadSx3DecodesTheReply) {
    struct Case {
        std::string reply;
        bool status;
        double value;
        int32_t unit;
    } cases[] = {
        {"S 12.500 kgH\r\n", true, 12.5, 4},
        {"H  0.75 lb\r\n", false, 0.75, 5},
        {"S  12.500 g\r\n", true, 0, 3},  // no "H": the number is not decoded
    };
    // For each case the peer answers one Sx3. A leading S gives status 1 and H gives 0, the unit
    // letters map to codes (kg 4, lb 5, g 3), and noHighLow stays true for every reply.
    for (const auto& c : cases) {
        peer = std::thread([&] { Answer("Sx3\r\n", c.reply); });
        WeighingResult r = scale->ReadSx3(150);
        peer.join();
        EXPECT_TRUE(r.received) << c.reply;
        EXPECT_TRUE(r.noHighLow);
        EXPECT_EQ(r.status, c.status ? 1 : 0) << c.reply;
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.reply;
        EXPECT_EQ(r.unit, c.unit) << c.reply;
    }
    // With no peer, nothing comes within 150 ms. received is false and every field is zero except
    // noHighLow, which still reads true.
    WeighingResult silent = scale->ReadSx3(150);
    EXPECT_FALSE(silent.received);
    EXPECT_TRUE(silent.noHighLow);
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.value, 0);
    EXPECT_EQ(silent.unit, 0);
}

TEST_F(WeighingCommandsTest, RequestSIHandsOneWeightToTheCallback) {
    struct Case {
        std::string line;
        double value;
        int32_t unit;
        bool noHighLow;
    } cases[] = {
        {"-     1.500  \r\n", -1.5, 0, true},  {"     2.250kg \r\n", 2.25, 4, true},
        {"     2.250oz \r\n", 2.25, 6, true},  {"     2.250ozt\r\n", 2.25, 7, true},
        {"     2.250lb \r\n", 2.25, 5, false},  // "lb" holds the letter L
    };
    // RequestSI returns before anything is answered, and the reply later reaches a listener that
    // calls OnWeight. That is why the test answers after the call and then waits up to 3 s for
    // exactly one callback. A leading minus gives -1.5, no unit letters give unit 0, and oz and
    // ozt give 6 and 7.
    for (const auto& c : cases) {
        recorder.Clear();
        ASSERT_TRUE(scale->RequestSI(CallbackRecorder::OnWeight, 1000));
        Answer("SI\r\n", c.line);
        auto weights = recorder.WaitForWeights(1, 3s);
        ASSERT_EQ(weights.size(), 1u) << c.line;
        EXPECT_TRUE(weights[0].received);
        EXPECT_EQ(weights[0].status, 1);
        EXPECT_DOUBLE_EQ(weights[0].value, c.value) << c.line;
        EXPECT_EQ(weights[0].unit, c.unit) << c.line;
        EXPECT_EQ(weights[0].noHighLow, c.noHighLow) << c.line;
    }
}

TEST_F(WeighingCommandsTest, RequestSIWithoutAnswerCallsNothing) {
    ASSERT_TRUE(scale->RequestSI(CallbackRecorder::OnWeight, 150));
    // The 150 ms budget ends the listener well before the weight is sent at 400 ms. A further 200
    // ms passes so that a late callback would have had time to arrive.
    std::this_thread::sleep_for(400ms);
    pty.Send("     1.000kg \r\n");  // too late: the listener has ended
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(recorder.WaitForWeights(1, 10ms).empty());
}

TEST_F(WeighingCommandsTest, ReadSW9StoresSevenIdentityLines) {
    peer = std::thread([&] {
        Answer("SW9\r\n", "WPT/4\r\n123456\r\n2019-03-01\r\nfw 1.2\r\nheader\r\n77\r\nlast\r\n");
    });
    // The seven reply lines fill the DeviceInfo fields in order; the serial number and the extra
    // number are parsed as integers.
    DeviceInfo info = scale->ReadSW9(200);
    peer.join();
    EXPECT_STREQ(info.type, "WPT/4");
    EXPECT_EQ(info.serialNumber, 123456);
    EXPECT_STREQ(info.productionDate, "2019-03-01");
    EXPECT_STREQ(info.extraText1, "fw 1.2");
    EXPECT_STREQ(info.recordHeader, "header");
    EXPECT_EQ(info.extraNumber, 77);
    EXPECT_STREQ(info.extraText2, "last");

    // Three lines change only the first three texts.
    peer = std::thread([&] { Answer("SW9\r\n", "PS 200\rabc\nDATE\r\n"); });
    // A lone CR and a lone LF each end a line here, so the reply gives three lines: PS 200, abc
    // and DATE. Because abc is no number, serialNumber becomes 0. The fields past the third keep
    // the values from the previous read.
    info = scale->ReadSW9(200);
    peer.join();
    EXPECT_STREQ(info.type, "PS 200");
    EXPECT_EQ(info.serialNumber, 0) << "not an integer";
    EXPECT_STREQ(info.productionDate, "DATE");
    EXPECT_STREQ(info.extraText1, "fw 1.2");
    EXPECT_STREQ(info.extraText2, "last");

    // Silence changes nothing.
    info = scale->ReadSW9(100);
    // After a silent read, the returned info and GetDeviceInfo both still hold what the last
    // answered read stored.
    EXPECT_STREQ(info.type, "PS 200");
    EXPECT_STREQ(scale->GetDeviceInfo().recordHeader, "header");
}

}  // namespace

// A negative timeout from the caller is the shortest wait, never an endless
// or month-long one: the commands give up on a silent scale at once.
TEST_F(WeighingCommandsTest, NegativeTimeoutsNeverWaitLong) {
    // The most negative int32_t; its negation does not fit in an int32_t.
    constexpr int32_t kMost = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"ST -1", [&] { scale->SendST(-1); }},      {"SZ -200", [&] { scale->SendSZ(-200); }},
        {"SS min", [&] { scale->SendSS(kMost); }},  {"SJ -1", [&] { device->SendSJ(-1); }},
        {"SL -1", [&] { scale->SendSL(1.5, -1); }}, {"SH -1", [&] { scale->SendSH(1.5, -1); }},
        {"SW9 -1", [&] { scale->ReadSW9(-1); }},    {"Sx3 -1", [&] { scale->ReadSx3(-1); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call runs on its own thread, so a wait that runs long is noticed after 3 s instead
        // of hanging the whole test.
        auto call = std::async(std::launch::async, c.call);
        if (call.wait_for(3s) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting after 3 s";
            device->Disconnect();  // a closed line ends the wait
            call.wait();
            // The line is reconnected so the remaining cases run on an open line.
            ASSERT_TRUE(device->Connect());
        }
        // Drains whatever command bytes this call sent, so the next case starts on an empty line.
        pty.ReceiveUntilQuiet(50);
    }
}

// RequestSI: 0 listens without limit; a negative budget listens for one
// silent cycle, so a weight that comes a second later finds no listener.
TEST_F(WeighingCommandsTest, RequestSIWithANegativeBudgetEndsOnSilence) {
    for (int32_t budget : {-1, -150, -199, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(budget);
        recorder.Clear();
        ASSERT_TRUE(scale->RequestSI(CallbackRecorder::OnWeight, budget));
        // Waiting for the command bytes makes the 1 s delay count from the moment the request went
        // out.
        pty.ReceiveUntil("SI\r\n");
        std::this_thread::sleep_for(1s);
        pty.Send("      1.000 kg\r\n");
        EXPECT_TRUE(recorder.WaitForWeights(1, 300ms).empty());
        // Stops any listener still running, so the next budget starts without one.
        device->StopListener();
    }
}
