// Why a Connect failed, as a caller reads it: GetParameter("error") gives
// "<code>: <port or address>: <reason>", and "" after a success; with
// QELSCALE_DEBUG=1 every failure is also written on stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ConnectFailureSupport.h"
#include "LoopbackAddresses.h"
#include "PtyPair.h"
#include "QELScale.h"
#include "ScaleHandle.h"
#include "ScaleSimProcess.h"
#include "TestSockets.h"
#include "TestSystem.h"

namespace {

using qeltest::ErrorAfterConnect;
using qeltest::kNoSuchConnectionKind;
using qeltest::NewScale;
using qeltest::ScaleHandle;
using qeltest::SerialError;

// A loopback port that nothing listens on: bound once, then let go.
uint16_t ClosedLoopbackPort() {
    // Binding to port 0 lets the system pick a free port, and getsockname reads it back. Closing
    // without ever calling listen leaves a port on which a connect is refused.
    const qeltest::SocketHandle handle = qeltest::OpenSocket(SOCK_STREAM);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, qeltest::kClosedPortHost, &address.sin_addr);
    ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    qeltest::CloseSocket(handle);
    return ntohs(address.sin_port);
}

// The helper process holds the line through the library, as another
// program using QELScale would.
std::unique_ptr<ScaleSimProcess> HoldLine(const std::string& path) {
    // Kind 0 is the serial kind. ScaleSimProcess returns only after the helper's "ready" line,
    // which the helper prints after its Connect, so the line is already held when this returns.
    return std::make_unique<ScaleSimProcess>(CONNECT_HELPER_PATH,
                                             std::vector<std::string>{"hold", "0", "COM=" + path});
}

// One device goes through three states: empty before any Connect, a reason after the failed open
// of a missing port, and empty again after the successful Connect to the pty. So a success has to
// clear the old reason.
TEST(ConnectFailure, AfterASuccessTheReasonIsEmpty) {
    qeltest::PtyPair pty;
    ScaleHandle scale = NewScale();
    CVESKDeviceInterface* device = scale.get();
    EXPECT_STREQ(device->GetParameter("error"), "") << "nothing failed yet";
    device->SetConnectionKind(qelscale::kConnectionSerial);
    device->SetParameter("COM", qeltest::kMissingPortPath);
    EXPECT_FALSE(device->Connect());
    EXPECT_STRNE(device->GetParameter("error"), "");
    device->SetParameter("COM", pty.SlavePath().c_str());
    ASSERT_TRUE(device->Connect());
    EXPECT_STREQ(device->GetParameter("error"), "");
    EXPECT_TRUE(device->Disconnect());
    EXPECT_STREQ(device->GetParameter("ConnectionKind"), "RS232")
        << "other keys keep their meaning";
}

TEST(ConnectFailure, AMissingPortIsNotFound) {
    EXPECT_EQ(SerialError(qeltest::kMissingPortPath),
              std::string("not-found: ") + qeltest::kMissingPortPath + ": no such device");
}

// The holder process has the pty's slave open through the library, so an open from this process
// must report busy. Where kBusyNamesTheHolder is true, the text ends with " (process <pid>)"
// carrying the holder's own pid.
TEST(ConnectFailure, ALineHeldByAnotherProcessIsBusyWithItsPid) {
    if (qeltest::UnderWine()) {
        GTEST_SKIP() << "wine does not enforce exclusive open; check on Windows with a real port";
    }
    qeltest::PtyPair pty;
    auto holder = HoldLine(pty.SlavePath());
    const std::string holderText =
        qeltest::kBusyNamesTheHolder ? " (process " + std::to_string(holder->Pid()) + ")" : "";
    EXPECT_EQ(SerialError(pty.SlavePath()),
              "busy: " + pty.SlavePath() + ": in use by another program" + holderText);
    // Stop sends SIGTERM, then SIGKILL after 3 s; the wait confirms the holder has ended before
    // the pty is destroyed at the end of the scope.
    holder->Stop();
    EXPECT_TRUE(holder->WaitForExit(std::chrono::seconds(5)));
}

// With port 40123, say, the reason reads "refused: <host>:40123: connection refused", with the
// address written as host:port.
TEST(ConnectFailure, AClosedLoopbackPortRefuses) {
    const uint16_t port = ClosedLoopbackPort();
    ScaleHandle scale = NewScale();
    CVESKDeviceInterface* device = scale.get();
    device->SetConnectionKind(qelscale::kConnectionEthernet);
    device->SetParameter("ip", qeltest::kClosedPortHost);
    device->SetParameter("port", std::to_string(port).c_str());
    EXPECT_EQ(ErrorAfterConnect(device), std::string("refused: ") + qeltest::kClosedPortHost + ":" +
                                             std::to_string(port) + ": connection refused");
}

// A host name is not accepted as the ip, only an IPv4 address is. A kind outside 0 to 2, here 7,
// gets a reason that lists the three kinds.
TEST(ConnectFailure, SettingsThatCannotWorkAreInvalid) {
    ScaleHandle scale = NewScale();
    CVESKDeviceInterface* device = scale.get();
    device->SetConnectionKind(qelscale::kConnectionEthernet);
    device->SetParameter("ip", "scale.local");
    device->SetParameter("port", "1001");
    EXPECT_EQ(ErrorAfterConnect(device), "invalid: 'scale.local': not an IPv4 address");
    device->SetConnectionKind(kNoSuchConnectionKind);
    EXPECT_STREQ(device->GetParameter("error"), "") << "a new kind forgets the old reason";
    EXPECT_EQ(ErrorAfterConnect(device),
              "invalid: connection kind 7: not 0 (RS232), 1 (USB) or 2 (ETH)");
}

TEST(ConnectFailure, DebugTraceShowsTheFailureOnStderr) {
    const std::string errorFile = (std::filesystem::temp_directory_path() /
                                   ("qel-trace-" + std::to_string(qeltest::ProcessId())))
                                      .string();
    auto readTrace = [&](bool debug) {
        if (debug) {
            // The variable is set before the helper starts, because a child process gets its copy
            // of the environment at start. Unsetting it right after keeps it out of the second run
            // and out of later tests.
            qeltest::SetEnvironment("QELSCALE_DEBUG", "1");
        }
        ScaleSimProcess helper(CONNECT_HELPER_PATH,
                               {"try", "0", std::string("COM=") + qeltest::kMissingPortPath},
                               errorFile);
        qeltest::UnsetEnvironment("QELSCALE_DEBUG");
        EXPECT_TRUE(helper.WaitForExit(std::chrono::seconds(10)));
        // 3 is the helper's "try" exit code for a Connect that failed.
        EXPECT_EQ(helper.ExitCode(), 3);
        std::ifstream in(errorFile);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // With debugging on, the failure is a single stderr line: "QELScale: serial open: " followed
    // by the same reason that GetParameter("error") gives.
    EXPECT_EQ(readTrace(true), std::string("QELScale: serial open: not-found: ") +
                                   qeltest::kMissingPortPath + ": no such device\n");
    EXPECT_EQ(readTrace(false), "") << "silent unless asked";
    std::filesystem::remove(errorFile);
}

}  // namespace
