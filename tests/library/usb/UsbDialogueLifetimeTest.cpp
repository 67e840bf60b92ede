// What happens to a dialogue running through the converter when the caller
// closes the line under it, as the serial line and the Ethernet module
// allow, or releases the object inside a callback and leaves the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "CallbackRecorder.h"
#include "PtyPair.h"
#include "ScaleHandle.h"
#include "ScaleSimProcess.h"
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

// Release inside a callback, and the process leaves as soon as the callback
// has returned: the object is still released, its converter closed, before
// the process ends, whether its exit is quick or goes on after the library's
// static objects are gone. The converter takes its time with the write that
// follows the callback, so the release is still under way at the exit.
TEST_F(UsbDialogueLifetimeTest, ReleaseInsideACallbackJustBeforeTheProcessLeaves) {
    for (const char* lingerMs : {"0", "500"}) {
        SCOPED_TRACE(std::string("linger ") + lingerMs);
        standin.Configure(StandinD2xx::ConverterOnPty("FT0001", 0x21, scaleEnd.SlavePath()) +
                          "slow FT_Write 300\n");
        standin.ClearLog();
        const std::filesystem::path errors =
            std::filesystem::path(testing::TempDir()) /
            ("release-at-exit-" + std::to_string(::getpid()) + ".stderr");
        ScaleSimProcess caller(RELEASE_AT_EXIT_PATH, {lingerMs}, errors.string());
        ASSERT_EQ(scaleEnd.ReceiveUntil("Salibitrn\r\n", 5000), "Salibitrn\r\n");
        scaleEnd.Send("OK\r\n");
        ASSERT_NE(scaleEnd.ReceiveUntil("Salibiprn\r\n", 5000).find("Salibiprn"),
                  std::string::npos);
        scaleEnd.Send("Type:T\r\nSerial:1\r\nDate:D\r\nRecords:2\r\nREC_ID;STB\r\n");

        ASSERT_TRUE(caller.WaitForExit(10s));
        EXPECT_TRUE(WIFEXITED(caller.ExitStatus()) && WEXITSTATUS(caller.ExitStatus()) == 0)
            << "wait status " << caller.ExitStatus();
        std::ifstream errorFile(errors);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errorFile), {}), "");
        std::filesystem::remove(errors);
        const long closed = standin.IndexOf("FT_Close 0 -> 0");
        EXPECT_GE(closed, 0) << "the converter was closed";
        const auto log = standin.Log();
        EXPECT_NE(std::find(log.begin() + std::max(closed, 0L), log.end(), "unload"), log.end())
            << "and the D2XX library unloaded after that";
        scaleEnd.ReceiveUntilQuiet(100);
    }
}

}  // namespace
