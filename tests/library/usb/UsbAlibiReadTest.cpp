// Whole dialogues through the public interface, CUSB and the stand-in D2XX
// library, with the scale simulator behind the converter.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "CallbackRecorder.h"
#include "LoopbackAddresses.h"
#include "ScaleHandle.h"
#include "ScaleSimProcess.h"
#include "StandinD2xx.h"

namespace {

using namespace std::chrono_literals;
using qeltest::CallbackRecorder;
using qeltest::StandinD2xx;
using Lines = std::vector<std::string>;

// standin is declared before scale, so its environment variables are set before the scale object
// is made, and it is destroyed after it.
class UsbAlibiReadTest : public ::testing::Test {
protected:
    void SetUp() override { recorder.Clear(); }
    void TearDown() override {
        device->StopListener();
        device->Disconnect();
    }

    // Only the first of the two converters has a peer. The count of "2" shows that both were
    // listed before device 1 is chosen.
    void ConnectThroughFirstConverter(const std::string& peer) {
        standin.Configure("device serial=FTSIM01 locid=0x1011 peer=" + peer +
                          "\ndevice serial=FTSPARE locid=0x1012\n");
        device->SetConnectionKind(qelscale::kConnectionUsb);
        ASSERT_STREQ(device->GetParameter("count"), "2");
        ASSERT_TRUE(device->SetParameter("device", "1"));
        // 9600 with parity N is the setting the full read must restore afterwards.
        ASSERT_TRUE(device->SetParameter("baud", "9600"));
        ASSERT_TRUE(device->SetParameter("parity", "N"));
        ASSERT_TRUE(device->SetParameter("bits", "8"));
        ASSERT_TRUE(device->Connect());
    }

    StandinD2xx standin;
    CallbackRecorder& recorder = CallbackRecorder::Instance();
    qeltest::ScaleHandle scale = qeltest::NewScale();
    CVESKDeviceInterface* device = qeltest::DeviceOf(scale);
};

TEST_F(UsbAlibiReadTest, AFullReadThroughTheConverter) {
    // Fixed type and serial let GetDeviceInfo be checked. The 100 records make the record and
    // progress counts checkable.
    ScaleSimProcess sim({"--pty", "--records", "100", "--type", "USB SIM", "--serial", "4242"});
    ConnectThroughFirstConverter("pty:" + sim.PtyPath());

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(scale->StartAlibiRead(CallbackRecorder::OnProgress, CallbackRecorder::OnStatus));
    // Statuses 0 and then 1 mark the end of the read; the time is only printed.
    ASSERT_EQ(recorder.WaitForStatuses(2, 30s), (std::vector<int32_t>{0, 1}));
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    std::cout << "100 records in " << took.count() << " s\n";

    DeviceInfo info = scale->GetDeviceInfo();
    EXPECT_STREQ(info.type, "USB SIM");
    EXPECT_EQ(info.serialNumber, 4242);
    ASSERT_EQ(scale->GetAlibiRecordCount(), 100);
    // The simulator counts down, so the first record holds id 100 and the last holds id 1.
    EXPECT_EQ(scale->GetAlibiRecord(1).recordId, 100) << "the scale counts down";
    EXPECT_EQ(scale->GetAlibiRecord(100).recordId, 1);
    // One progress callback arrives per record.
    EXPECT_EQ(recorder.Progress().size(), 100u);

    // The transfer ran at 115200 baud with even parity on the converter,
    // and the line was set back afterwards.
    Lines settings;
    // Only lines from the first FT_SetLatencyTimer on are scanned. Among them, the baud and
    // data-characteristic calls are kept in their order.
    for (const auto& line : standin.LogFrom("FT_SetLatencyTimer")) {
        if (line.starts_with("FT_SetBaudRate") || line.starts_with("FT_SetDataCharacteristics")) {
            settings.push_back(line);
        }
    }
    // The last number of FT_SetDataCharacteristics is the parity: 2 (even) during the transfer and
    // 0 after it.
    EXPECT_EQ(settings,
              (Lines{"FT_SetBaudRate 0 115200 -> 0", "FT_SetDataCharacteristics 0 8 0 2 -> 0",
                     "FT_SetBaudRate 0 9600 -> 0", "FT_SetDataCharacteristics 0 8 0 0 -> 0"}));
    EXPECT_STREQ(device->GetParameter("baud"), "9600");
    EXPECT_TRUE(scale->SendST(500)) << "the scale understands ordinary commands again";
    EXPECT_TRUE(device->Disconnect());
    // Exactly one close is logged, on handle 0.
    EXPECT_EQ(standin.Calls("FT_Close"), Lines{"FT_Close 0 -> 0"});
}

// Here the converter's peer is a TCP connection to the simulator on a free port of
// kUsbConverterPeer instead of a pseudo-terminal.
TEST_F(UsbAlibiReadTest, CommandsThroughAConverterOnATcpPeer) {
    ScaleSimProcess sim({"--tcp", qeltest::FreePortOn(qeltest::kUsbConverterPeer)});
    ConnectThroughFirstConverter("tcp:" + sim.TcpAddress() + ":" + std::to_string(sim.TcpPort()));
    EXPECT_TRUE(device->SendSJ(500));
    EXPECT_TRUE(scale->SendST(500));
}

}  // namespace
