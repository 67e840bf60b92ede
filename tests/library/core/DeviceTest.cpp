// The scale object's device operations, through the public interface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "PtyPair.h"
#include "QELScale.h"
#include "ScaleHandle.h"
#include "TestSystem.h"

namespace {

using qeltest::kNoSuchConnectionKind;
using namespace std::chrono_literals;
using qeltest::DeviceOf;
using qeltest::NewScale;

// Before any SetConnectionKind, ConnectionKind reads "USB". The serial and Ethernet kinds read
// "RS232" and "ETH". The key is matched exactly, so "connectionkind" gives null, and it cannot be
// changed through SetParameter.
TEST(DeviceTest, ConnectionKindAnswers) {
    auto scale = NewScale();
    ASSERT_NE(scale, nullptr);
    CVESKDeviceInterface* device = DeviceOf(scale);
    EXPECT_STREQ(device->GetParameter("ConnectionKind"), "USB");
    device->SetConnectionKind(qelscale::kConnectionSerial);
    EXPECT_STREQ(device->GetParameter("ConnectionKind"), "RS232");
    EXPECT_FALSE(device->SetParameter("ConnectionKind", "2")) << "not settable";
    EXPECT_EQ(device->GetParameter("connectionkind"), nullptr) << "exact key comparison";
    device->SetConnectionKind(qelscale::kConnectionEthernet);
    EXPECT_STREQ(device->GetParameter("ConnectionKind"), "ETH");
    // kNoSuchConnectionKind is outside the known kinds, so there is no transport: ConnectionKind
    // itself reads null and every other key gives null or is refused.
    device->SetConnectionKind(kNoSuchConnectionKind);
    EXPECT_EQ(device->GetParameter("ConnectionKind"), nullptr);
    EXPECT_EQ(device->GetParameter("baud"), nullptr);
    EXPECT_FALSE(device->SetParameter("baud", "9600"));
    // Without a transport, Connect fails, while Disconnect still returns true because there is
    // nothing to close.
    EXPECT_FALSE(device->Connect());
    EXPECT_TRUE(device->Disconnect());
}

// Once the kind is serial, keys other than ConnectionKind go to the serial transport. It starts at
// 9600 baud, takes only numeric baud values and refuses unknown or null keys.
TEST(DeviceTest, ParametersGoToTheSerialTransport) {
    auto scale = NewScale();
    CVESKDeviceInterface* device = DeviceOf(scale);
    device->SetConnectionKind(qelscale::kConnectionSerial);
    EXPECT_STREQ(device->GetParameter("baud"), "9600");
    EXPECT_TRUE(device->SetParameter("baud", "38400"));
    EXPECT_STREQ(device->GetParameter("baud"), "38400");
    EXPECT_FALSE(device->SetParameter("baud", "fast"));
    EXPECT_FALSE(device->SetParameter("bogus", "1"));
    EXPECT_FALSE(device->SetParameter(nullptr, nullptr));
    EXPECT_EQ(device->GetParameter("bogus"), nullptr);
    EXPECT_EQ(device->GetParameter(nullptr), nullptr);
    // Only checked for non-null, since the list of ports depends on the machine running the test.
    EXPECT_NE(device->GetParameter("comports"), nullptr);
    EXPECT_TRUE(device->Disconnect()) << "never opened";
    // A new kind starts from a transport in its default state.
    device->SetConnectionKind(qelscale::kConnectionSerial);
    EXPECT_STREQ(device->GetParameter("baud"), "9600");
}

// The slave end of a pseudo-terminal pair serves as the serial port, so the baud that Connect
// applies can be read back from the test's side.
TEST(DeviceTest, ConnectOpensTheLineAndDisconnectClosesIt) {
    qeltest::PtyPair pty;
    auto scale = NewScale();
    CVESKDeviceInterface* device = DeviceOf(scale);
    device->SetConnectionKind(qelscale::kConnectionSerial);
    ASSERT_TRUE(device->SetParameter("COM", pty.SlavePath().c_str()));
    ASSERT_TRUE(device->SetParameter("baud", "19200"));
    ASSERT_TRUE(device->Connect());
    // Connect applies the configured 19200 to the line, not the 9600 default.
    EXPECT_EQ(pty.SlaveBaud(), 19200);
    EXPECT_TRUE(device->Disconnect());
    // A second Disconnect on a line already closed still returns true.
    EXPECT_TRUE(device->Disconnect());
    ASSERT_TRUE(device->Connect()) << "steps may be repeated on one object";
    EXPECT_TRUE(device->Disconnect());
    // The result of SetParameter is not asserted; only the following Connect must fail on a path
    // that does not exist.
    device->SetParameter("COM", qeltest::kMissingPortPath);
    EXPECT_FALSE(device->Connect());
}

// Before any alibi read, DeviceInfo holds empty texts, serialNumber -1 and extraNumber 0. Both
// extra texts are null and there are no alibi records.
TEST(DeviceTest, DeviceInfoBeforeAnyRead) {
    auto scale = NewScale();
    DeviceInfo info = scale->GetDeviceInfo();
    EXPECT_STREQ(info.type, "");
    EXPECT_EQ(info.serialNumber, -1);
    EXPECT_STREQ(info.productionDate, "");
    EXPECT_EQ(info.extraText1, nullptr);
    EXPECT_STREQ(info.recordHeader, "");
    EXPECT_EQ(info.extraNumber, 0);
    EXPECT_EQ(info.extraText2, nullptr);
    EXPECT_EQ(scale->GetAlibiRecordCount(), 0);
    // With zero records, index 1 is already out of range, so GetAlibiRecord throws instead of
    // returning an empty record.
    EXPECT_THROW(scale->GetAlibiRecord(1), std::out_of_range);
}

// With no connection, each command reports failure: SendST and SendSJ return false and ReadSx3
// returns received false. WiFi parameters can be neither set nor read, because no WiFi module
// exists before Connect.
TEST(DeviceTest, CommandsWithoutAConnectionFail) {
    auto scale = NewScale();
    EXPECT_FALSE(scale->SendST(50));
    EXPECT_FALSE(DeviceOf(scale)->SendSJ(50));
    EXPECT_FALSE(scale->ReadSx3(50).received);
    EXPECT_FALSE(scale->SetWiFiParameter("ssid", "x")) << "no WiFi module before Connect";
    EXPECT_EQ(scale->GetWiFiParameter("dhcp"), nullptr);
}

// Callbacks are plain functions: each object of this test gets its own.
std::atomic<int> firstCalls{0};
std::atomic<int> secondCalls{0};
std::atomic<double> firstValue{0};
std::atomic<double> secondValue{0};
// The value is stored before the count is raised, and both are sequentially consistent atomics, so
// a waiter that sees the count also sees the value.
void FirstWeight(WeighingResult r) {
    firstValue = r.value;
    ++firstCalls;
}
void SecondWeight(WeighingResult r) {
    secondValue = r.value;
    ++secondCalls;
}

// Polls the predicate every 5 ms until it holds or the time is up. It returns one last evaluation,
// so a condition met right at the deadline still counts.
template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds within = 3s) {
    auto end = std::chrono::steady_clock::now() + within;
    while (!done() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// Two objects on two lines keep their own settings (57600 baud on the second leaves 9600 on the
// first) and their own callbacks.
TEST(DeviceTest, TwoObjectsAreIndependent) {
    qeltest::PtyPair firstLine;
    qeltest::PtyPair secondLine;
    auto first = NewScale();
    auto second = NewScale();
    ASSERT_NE(first.get(), second.get());
    DeviceOf(first)->SetConnectionKind(qelscale::kConnectionSerial);
    DeviceOf(second)->SetConnectionKind(qelscale::kConnectionSerial);
    DeviceOf(first)->SetParameter("COM", firstLine.SlavePath().c_str());
    DeviceOf(second)->SetParameter("COM", secondLine.SlavePath().c_str());
    DeviceOf(second)->SetParameter("baud", "57600");
    EXPECT_STREQ(DeviceOf(first)->GetParameter("baud"), "9600");
    ASSERT_TRUE(DeviceOf(first)->Connect());
    ASSERT_TRUE(DeviceOf(second)->Connect());

    // The counters are globals, so they are reset before the requests to keep earlier calls out of
    // the counts.
    firstCalls = secondCalls = 0;
    ASSERT_TRUE(first->RequestSI(FirstWeight, 2000));
    ASSERT_TRUE(second->RequestSI(SecondWeight, 2000));
    EXPECT_EQ(firstLine.ReceiveUntil("SI\r\n"), "SI\r\n");
    EXPECT_EQ(secondLine.ReceiveUntil("SI\r\n"), "SI\r\n");
    // The replies go out in reverse order of the requests, so crossed lines or callbacks would
    // show as swapped values.
    secondLine.Send("      2.000 kg\r\n");
    firstLine.Send("      1.000 kg\r\n");
    // Both counts must be exactly 1. A callback run twice, or the wrong callback run, keeps the
    // predicate false until the wait times out.
    ASSERT_TRUE(WaitUntil([] { return firstCalls == 1 && secondCalls == 1; }));
    EXPECT_DOUBLE_EQ(firstValue, 1.0);
    EXPECT_DOUBLE_EQ(secondValue, 2.0);
}

std::atomic<int> lateCalls{0};
void CountWeight(WeighingResult) {
    ++lateCalls;
}

// Takes the instance from GetVESKScaleInstance so that Release is called directly. Release must
// stop an unlimited listener within 2 s, and a reply sent afterwards must reach no callback.
TEST(DeviceTest, ReleaseWhileListeningStopsTheListenerFirst) {
    qeltest::PtyPair pty;
    auto* scale = GetVESKScaleInstance();
    CVESKDeviceInterface* device = scale;
    device->SetConnectionKind(qelscale::kConnectionSerial);
    device->SetParameter("COM", pty.SlavePath().c_str());
    ASSERT_TRUE(device->Connect());
    lateCalls = 0;
    ASSERT_TRUE(scale->RequestSI(CountWeight, 0));  // listens without limit
    pty.ReceiveUntil("SI\r\n");
    auto start = std::chrono::steady_clock::now();
    device->Release();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    pty.Send("      1.000 kg\r\n");
    // Gives a late callback 200 ms to show up before the count is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(lateCalls, 0);
}

// The master end is closed while an SI request with a 300 ms limit is pending. A later command
// must fail, and StopListener and Disconnect must both still return true within 2 s with no
// callback run.
TEST(DeviceTest, APortThatVanishesDuringADialogue) {
    auto pty = std::make_unique<qeltest::PtyPair>();
    auto scale = NewScale();
    CVESKDeviceInterface* device = DeviceOf(scale);
    device->SetConnectionKind(qelscale::kConnectionSerial);
    device->SetParameter("COM", pty->SlavePath().c_str());
    ASSERT_TRUE(device->Connect());
    lateCalls = 0;
    scale->RequestSI(CountWeight, 300);
    pty->CloseMaster();
    // 500 ms outlasts the request's 300 ms limit, so that request is over before SendST is tried.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(scale->SendST(100));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(device->StopListener());
    EXPECT_TRUE(device->Disconnect());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(lateCalls, 0);
}

}  // namespace
