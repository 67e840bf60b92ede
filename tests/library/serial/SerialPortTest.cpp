/*
 * Exercises the POSIX serial port on the slave end of a pseudo-terminal, with the test playing the
 * device on the master end. It covers parameter handling on a closed and an open line, opening and
 * closing, reads and writes, and the termios flags built from line settings. OpenOnPty has to run
 * before a test can read or write. ReadAll repeats Read until the wanted count or a deadline,
 * because a single Read can return fewer bytes than asked.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "PtyPair.h"
#include "posix/SerialTermios.h"
#include "serial/CSerialPort.h"

namespace {

using namespace std::chrono_literals;
using qel::CSerialPort;
using qeltest::PtyPair;

class SerialPortTest : public ::testing::Test {
protected:
    void OpenOnPty() {
        ASSERT_TRUE(port.SetParam("COM", pty.SlavePath().c_str()));
        ASSERT_TRUE(port.Open());
    }

    // Keeps calling Read until want bytes have come or within has passed, and returns whatever was
    // collected, possibly short.
    std::string ReadAll(int32_t want, std::chrono::milliseconds within) {
        std::string all;
        auto end = std::chrono::steady_clock::now() + within;
        while (static_cast<int32_t>(all.size()) < want && std::chrono::steady_clock::now() < end) {
            std::string chunk;
            // Asks only for the bytes still missing, so no byte beyond want is taken from the
            // port.
            int32_t count = want - static_cast<int32_t>(all.size());
            port.Read(chunk, count);
            all += chunk;
        }
        return all;
    }

    PtyPair pty;
    CSerialPort port;
};

TEST_F(SerialPortTest, NewPortAnswersDefaultsAndUnknownKeys) {
    EXPECT_STREQ(port.GetParam("baud"), "9600");
    EXPECT_STREQ(port.GetParam("parity"), "N");
    EXPECT_EQ(port.GetParam("xyz"), nullptr);
    EXPECT_EQ(port.PortPath(), "/dev/ttyS0");
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, SetParamTableWhileClosed) {
    struct Case {
        const char* key;
        const char* value;
        bool result;
    } cases[] = {
        {"baud", "19200", true},  {"baud", "300", false},    {"baud", "0", false},
        {"baud", "-9600", false}, {"baud", "fast", false},   {"parity", "E", true},
        {"parity", "e", false},   {"parity", "EE", false},   {"bits", "7", true},
        {"bits", "9", false},     {"bits", "x", false},      {"COM", "x", false},
        {"COM", "0", false},      {"COM", "3", true},        {"timeout", "0", false},
        {"timeout", "50", true},  {"timeout", "abc", false}, {"speed", "1", false},
    };
    // On a closed port SetParam only checks and records. baud must be a rate from the table,
    // parity a single capital letter and bits 7 rather than 9. COM must be a positive number or a
    // path, and timeout must be a positive number.
    for (const auto& c : cases) {
        EXPECT_EQ(port.SetParam(c.key, c.value), c.result) << c.key << "=" << c.value;
    }
    EXPECT_STREQ(port.GetParam("baud"), "19200");
    EXPECT_STREQ(port.GetParam("parity"), "E");
    // COM 3 maps to /dev/ttyS2 because port numbers count from 1; the refused COM values left the
    // path unchanged.
    EXPECT_EQ(port.PortPath(), "/dev/ttyS2");
    EXPECT_TRUE(port.SetParam("COM", "/dev/serial/by-id/usb-FTDI-if00"));
    EXPECT_EQ(port.PortPath(), "/dev/serial/by-id/usb-FTDI-if00");
    // A null key or a null value is refused.
    EXPECT_FALSE(port.SetParam(nullptr, "1"));
    EXPECT_FALSE(port.SetParam("baud", nullptr));
}

TEST_F(SerialPortTest, OpenAppliesTheLineSpeedAndLaterChanges) {
    ASSERT_TRUE(port.SetParam("baud", "4800"));
    OpenOnPty();
    EXPECT_TRUE(port.IsOpen());
    // The rate set before Open is applied when the line opens, and a change made on the open line
    // reaches the terminal at once.
    EXPECT_EQ(pty.SlaveBaud(), 4800);
    EXPECT_TRUE(port.SetParam("baud", "115200"));
    EXPECT_EQ(pty.SlaveBaud(), 115200);
    // On an open line an unknown rate is refused: the line keeps running the
    // rate it had, and the caller hears that it does not run the one asked.
    EXPECT_FALSE(port.SetParam("baud", "300"));
    EXPECT_EQ(pty.SlaveBaud(), 115200);
    EXPECT_STREQ(port.GetParam("baud"), "115200");
}

// A pseudo-terminal keeps the speed but neither parity nor 7 data bits: what
// the line does not run is refused, and the parameters tell what it runs.
TEST_F(SerialPortTest, SettingsOnAnOpenLineAreReadBack) {
    OpenOnPty();
    struct Case {
        const char* key;
        const char* value;
        bool result;
        const char* baud;
        const char* parity;
    } cases[] = {
        {"baud", "57600", true, "57600", "N"}, {"parity", "E", false, "57600", "N"},
        {"parity", "O", false, "57600", "N"},  {"bits", "7", false, "57600", "N"},
        {"bits", "8", true, "57600", "N"},     {"parity", "N", true, "57600", "N"},
        {"baud", "2400", true, "2400", "N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Parity E, parity O and 7 data bits are refused because the pseudo-terminal cannot keep
        // them. 8 bits and parity N, which it already runs, are accepted, and the read-back
        // parameters always show what the line runs.
        EXPECT_EQ(port.SetParam(c.key, c.value), c.result);
        EXPECT_STREQ(port.GetParam("baud"), c.baud);
        EXPECT_STREQ(port.GetParam("parity"), c.parity);
    }
    EXPECT_EQ(pty.SlaveBaud(), 2400);
    // The earlier refusals left a failure with the kInvalid code, and it is still reported after
    // the accepted baud change.
    EXPECT_EQ(port.LastFailure().code, qel::FailureCode::kInvalid) << port.LastFailure().Text();
    // Closed, a value is only recorded, as before.
    port.Close();
    EXPECT_TRUE(port.SetParam("parity", "E"));
    EXPECT_TRUE(port.SetParam("bits", "7"));
    EXPECT_STREQ(port.GetParam("parity"), "E");
}

// A Read waiting on one thread while another closes the line: the Read ends
// at once, and the line is closed when Close returns.
TEST_F(SerialPortTest, CloseWhileAnotherThreadReads) {
    OpenOnPty();
    // Three rounds show that closing under a running reader and reopening can be repeated. In each
    // round the reader keeps calling Read and Write on the same port while Close runs.
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop) {
                std::string out;
                int32_t count = 100;
                port.Read(out, count);
                port.Write("ST\r\n");
            }
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(port.Close());
        EXPECT_FALSE(port.IsOpen());
        CSerialPort other;
        ASSERT_TRUE(other.SetParam("COM", pty.SlavePath().c_str()));
        // A second port object opening the same terminal shows that the first has really given up
        // the line.
        EXPECT_TRUE(other.Open()) << "the line is free once Close has returned";
        other.Close();
        // The reader is stopped only after the reopen check, so its Read and Write calls ran
        // against a closed port and must have returned for the join to finish.
        stop = true;
        reader.join();
        // Reopened for the next round, after the reader has been joined.
        ASSERT_TRUE(port.Open());
    }
}

TEST(SerialTermiosTest, ParityAndDataBitsBecomeTermiosFlags) {
    struct Case {
        char parity;
        int bits;
        tcflag_t parityFlags;
        tcflag_t size;
    } cases[] = {
        {'N', 8, 0, CS8},
        {'E', 8, PARENB, CS8},
        {'O', 7, PARENB | PARODD, CS7},
        {'E', 7, PARENB, CS7},
    };
    // Each case starts from flags that BuildTermios must clear. It then checks the parity and size
    // bits, one stop bit, no hardware flow control, CLOCAL and CREAD set, raw input and a 9600
    // output speed.
    for (const auto& c : cases) {
        termios settings{};
        settings.c_cflag = CSTOPB | CRTSCTS | PARODD;  // leftovers a port may carry
        qel::BuildTermios(settings, {9600, c.parity, c.bits});
        EXPECT_EQ(settings.c_cflag & (PARENB | PARODD), c.parityFlags) << c.parity;
        EXPECT_EQ(settings.c_cflag & CSIZE, c.size);
        EXPECT_EQ(settings.c_cflag & CSTOPB, 0u) << "one stop bit";
        EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
        EXPECT_NE(settings.c_cflag & CREAD, 0u);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u) << "raw mode";
        EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
    }
}

TEST_F(SerialPortTest, OpenFailsCleanlyForMissingOrBusyPorts) {
    ASSERT_TRUE(port.SetParam("COM", "/dev/does-not-exist-qel"));
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsOpen());
    // A missing device gives a not-found failure whose text names the path that was tried.
    EXPECT_EQ(port.LastFailure().Text(), "not-found: /dev/does-not-exist-qel: no such device");

    CSerialPort first;
    ASSERT_TRUE(first.SetParam("COM", pty.SlavePath().c_str()));
    ASSERT_TRUE(first.Open());
    CSerialPort second;
    ASSERT_TRUE(second.SetParam("COM", pty.SlavePath().c_str()));
    // A second open on a line that is held fails with kBusy. Once first closes, the same object
    // can open it.
    EXPECT_FALSE(second.Open()) << "two programs must never share one line";
    EXPECT_EQ(second.LastFailure().code, qel::FailureCode::kBusy) << second.LastFailure().Text();
    first.Close();
    EXPECT_TRUE(second.Open()) << "the line is free again after Close";
}

TEST_F(SerialPortTest, OpenTwiceAndCloseTwice) {
    // Close on a closed port and Open on an open port both report success.
    EXPECT_TRUE(port.Close()) << "Close on a closed port";
    OpenOnPty();
    EXPECT_TRUE(port.Open());
    EXPECT_TRUE(port.Close());
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, WritesArriveWholeAndInOrder) {
    OpenOnPty();
    std::string longText;
    for (int i = 0; i < 300; ++i) {
        longText.push_back(static_cast<char>('A' + i % 26));
    }
    // Three writes, the first 300 bytes of A to Z repeated, must all reach the peer whole and in
    // order.
    EXPECT_TRUE(port.Write(longText));
    EXPECT_TRUE(port.Write("second\r\n"));
    EXPECT_TRUE(port.Write("third\r\n"));
    EXPECT_EQ(pty.ReceiveUntil("third\r\n"), longText + "second\r\nthird\r\n");
}

TEST_F(SerialPortTest, WriteWhileClosedFails) {
    EXPECT_FALSE(port.Write("ST\r\n"));
}

TEST_F(SerialPortTest, ReadWhileClosedLeavesArgumentsAlone) {
    std::string out = "keep";
    int32_t count = 7;
    EXPECT_FALSE(port.Read(out, count));
    EXPECT_EQ(out, "keep");
    EXPECT_EQ(count, 7);
}

TEST_F(SerialPortTest, ReadReturnsBufferedBytesAtOnceThenWaitsWhenEmpty) {
    OpenOnPty();
    pty.Send("ABCD");
    std::this_thread::sleep_for(150ms);  // let the receiving thread take them

    std::string out;
    int32_t count = 10;
    auto start = std::chrono::steady_clock::now();
    // Read returns false when fewer bytes than asked were given: here 4 of 10, handed over at once
    // from the buffer.
    EXPECT_FALSE(port.Read(out, count));
    auto firstTook = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out, "ABCD");
    EXPECT_EQ(count, 4);
    EXPECT_LT(firstTook, 50ms) << "buffered bytes must not wait for a new chunk";

    count = 10;
    start = std::chrono::steady_clock::now();
    // With the buffer empty, Read waits roughly its read timeout, at least 90 ms here, then
    // returns nothing with count 0.
    port.Read(out, count);
    auto secondTook = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out, "");
    EXPECT_EQ(count, 0);
    EXPECT_GE(secondTook, 90ms);
    EXPECT_LT(secondTook, 1000ms);
}

TEST_F(SerialPortTest, ReadTakesOnlyWhatWasAskedFor) {
    OpenOnPty();
    pty.Send("0123456789");
    // Read takes no more than count bytes; the other six stay buffered for the next read.
    EXPECT_EQ(ReadAll(4, 2s), "0123");
    EXPECT_EQ(ReadAll(6, 2s), "456789");
}

TEST_F(SerialPortTest, ReadWakesAsSoonAsBytesArrive) {
    OpenOnPty();
    std::thread peer([&] {
        std::this_thread::sleep_for(30ms);
        pty.Send("MT\r\n");
    });
    std::string out;
    int32_t count = 4;
    port.Read(out, count);
    peer.join();
    if (count < 4) {  // the bytes may have come in two chunks
        std::string rest;
        int32_t more = 4 - count;
        port.Read(rest, more);
        out += rest;
    }
    EXPECT_EQ(out, "MT\r\n");
}

TEST_F(SerialPortTest, ZeroBytesAreDroppedAndTheRestKept) {
    OpenOnPty();
    // The explicit length 7 keeps the embedded zero byte, where a C string would end.
    pty.Send(std::string("AB\0CD\r\n", 7));
    // Only the zero byte is removed, leaving 6 bytes.
    EXPECT_EQ(ReadAll(6, 2s), "ABCD\r\n");
}

// Inside a dialogue, what arrived before a write is the scale's next line
// and stays; an exchange that starts afresh drops an unread reply first.
TEST_F(SerialPortTest, WriteKeepsWhatArrivedAndANewExchangeDropsIt) {
    OpenOnPty();
    pty.Send("next line\r\n");
    std::this_thread::sleep_for(150ms);
    // Write leaves the already buffered line in place, so the next read still returns it.
    ASSERT_TRUE(port.Write("Salibinext\r\n"));
    EXPECT_EQ(ReadAll(11, 2s), "next line\r\n");
    EXPECT_EQ(pty.ReceiveUntil("\r\n"), "Salibinext\r\n");

    pty.Send("stale reply\r\n");
    std::this_thread::sleep_for(150ms);
    std::thread scale([&] {
        pty.ReceiveUntil("ST\r\n");
        pty.Send("MT\r\n");
    });
    // The stale reply is sitting in the buffer when WriteExpect starts. It is dropped first, so
    // only MT is compared.
    EXPECT_TRUE(port.WriteExpect("ST\r\n", "MT\r\n", 1000));
    scale.join();
}

TEST_F(SerialPortTest, APortThatVanishesNeitherCrashesNorHangs) {
    OpenOnPty();
    // Closing the master end takes the terminal away under the open port. Every call after this
    // must return, all within 5 s.
    pty.CloseMaster();
    std::string out;
    int32_t count = 10;
    auto start = std::chrono::steady_clock::now();
    port.Read(out, count);
    EXPECT_EQ(count, 0);
    port.Write("ST\r\n");  // goes nowhere, must not block
    std::string line;
    EXPECT_FALSE(port.ReadLine(line, 100, 200));
    // Close still reports success on a line whose other end is gone.
    EXPECT_TRUE(port.Close());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
