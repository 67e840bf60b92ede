// What happens to a dialogue running through the converter when the caller
// closes the line under it, as the serial line and the Ethernet module
// allow.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "CallbackRecorder.h"
#include "PtyPair.h"
#include "ScaleHandle.h"
#include "StandinD2xx.h"

namespace {

using namespace std::chrono_literals;
using qeltest::CallbackRecorder;
using qeltest::PtyPair;
using qeltest::StandinD2xx;

class UsbDialogueLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder.Clear();
        standin.Configure(StandinD2xx::ConverterOnPty("FT0001", 0x21, scaleEnd.SlavePath()));
        device->SetConnectionKind(qelscale::kConnectionUsb);
        ASSERT_TRUE(device->SetParameter("device", "1"));
    }
    void TearDown() override { device->StopListener(); }

    StandinD2xx standin;
    PtyPair scaleEnd;
    CallbackRecorder& recorder = CallbackRecorder::Instance();
    qeltest::ScaleHandle scale = qeltest::NewScale();
    CVESKDeviceInterface* device = qeltest::DeviceOf(scale);
};

// The listener may be anywhere in its read when the line closes: before a
// D2XX read, inside one, or between two.
TEST_F(UsbDialogueLifetimeTest, DisconnectWhileADialogueReads) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, 30'000);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(device->Connect()) << device->GetParameter("error");
        ASSERT_TRUE(scale->RequestSI(CallbackRecorder::OnWeight, 0));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(device->Disconnect());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    scaleEnd.ReceiveUntilQuiet(100);

    // The object is as good as new: weigh through the converter again.
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(scale->RequestSI(CallbackRecorder::OnWeight, 1000));
    ASSERT_EQ(scaleEnd.ReceiveUntil("SI\r\n"), "SI\r\n");
    scaleEnd.Send("      1.000 kg\r\n");
    EXPECT_EQ(recorder.WaitForWeights(1, 3s).size(), 1u);
    EXPECT_TRUE(device->Disconnect());
}

}  // namespace
