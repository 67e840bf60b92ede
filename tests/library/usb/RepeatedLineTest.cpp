// A scale that sends a line twice, over the serial line and through the USB
// converter (the Ethernet module's cases are in the Ethernet tests): a record
// line's copy is kept as a line of its own and no other record suffers; a
// copy that comes after the read spoils no later read. The serial case lives
// here because only this executable finds the stand-in D2XX library.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CallbackRecorder.h"
#include "PtyPair.h"
#include "ScaleHandle.h"
#include "ScaleSimProcess.h"
#include "StandinD2xx.h"

namespace {

using namespace std::chrono_literals;
using qeltest::CallbackRecorder;
using qeltest::StandinD2xx;

struct Carrier {
    const char* name;
    int32_t kind;
};

class RepeatedLineTest : public ::testing::TestWithParam<Carrier> {
protected:
    void SetUp() override { CallbackRecorder::Instance().Clear(); }
    void TearDown() override {
        device->StopListener();
        device->Disconnect();
    }

    void ConnectTo(const std::string& ptyPath) {
        standin.Configure(StandinD2xx::ConverterOnPty("FTSIM01", 0x1011, ptyPath));
        device->SetConnectionKind(GetParam().kind);
        if (GetParam().kind == qelscale::kConnectionUsb) {
            ASSERT_TRUE(device->SetParameter("device", "1"));
        } else {
            ASSERT_TRUE(device->SetParameter("COM", ptyPath.c_str()));
        }
        ASSERT_TRUE(device->Connect()) << device->GetParameter("error");
    }

    StandinD2xx standin;
    qeltest::ScaleHandle scale = qeltest::NewScale();
    CVESKDeviceInterface* device = qeltest::DeviceOf(scale);
};

TEST_P(RepeatedLineTest, EveryRecordIsKeptAndTheCopyIsALineOfItsOwn) {
    // The 15th record sent is record 16: the scale counts down from 30.
    ScaleSimProcess sim({"--pty", "--records", "30", "--repeat-at", "record:15"});
    ConnectTo(sim.PtyPath());
    ASSERT_TRUE(scale->StartAlibiRead(CallbackRecorder::OnProgress, CallbackRecorder::OnStatus));
    ASSERT_EQ(CallbackRecorder::Instance().WaitForStatuses(2, 30s), (std::vector<int32_t>{0, 1}));

    ASSERT_EQ(scale->GetAlibiRecordCount(), 30);
    ASSERT_EQ(scale->GetAlibiLineCount(), 31) << "thirty records and the copy";
    std::map<int64_t, int> timesSeen;
    for (int64_t index = 1; index <= 31; ++index) {
        SCOPED_TRACE(scale->GetAlibiRecordLine(index));
        const AlibiRecord record = scale->GetAlibiRecord(index);
        ++timesSeen[record.recordId];
    }
    EXPECT_EQ(timesSeen.size(), 30u);
    EXPECT_EQ(timesSeen.begin()->first, 1);
    EXPECT_EQ(timesSeen.rbegin()->first, 30);
    EXPECT_EQ(timesSeen[16], 2);
    EXPECT_STREQ(scale->GetAlibiRecordLine(15), scale->GetAlibiRecordLine(16));
}

// A copy that comes once the read is over (here of the end line) waits on
// the line: the next read starts from a clean line instead of taking it for
// the answer to "Salibitrn".
TEST_P(RepeatedLineTest, ACopyAfterTheEndDoesNotSpoilTheNextRead) {
    qeltest::PtyPair scaleEnd;
    ConnectTo(scaleEnd.SlavePath());
    auto answer = [&](const std::string& request, const std::string& reply) {
        ASSERT_NE(scaleEnd.ReceiveUntil(request).find(request), std::string::npos) << request;
        scaleEnd.Send(reply);
    };
    for (const char* number : {"7", "8"}) {
        SCOPED_TRACE(number);
        CallbackRecorder::Instance().Clear();
        ASSERT_TRUE(
            scale->StartAlibiRead(CallbackRecorder::OnProgress, CallbackRecorder::OnStatus));
        answer("Salibitrn\r\n", "Malibitrn\r\n");
        answer("Salibiprn\r\n", "Type:T\r\nSerial:1\r\nDate:D\r\nRecords:1\r\nREC_ID;STB\r\n");
        answer("Salibinext\r\n", std::string(number) + ";d;t;1;u;p;1;1;0;kg;0;1\r\n");
        answer("Salibinext\r\n", "Malibiprn\r\n");
        ASSERT_EQ(CallbackRecorder::Instance().WaitForStatuses(2, 3s),
                  (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(scale->GetAlibiLineCount(), 1);
        EXPECT_EQ(scale->GetAlibiRecord(1).recordId, std::stoi(number));
        scaleEnd.Send("Malibiprn\r\n");
        std::this_thread::sleep_for(300ms);
    }
}

INSTANTIATE_TEST_SUITE_P(Carriers, RepeatedLineTest,
                         ::testing::Values(Carrier{"SerialLine", qelscale::kConnectionSerial},
                                           Carrier{"UsbConverter", qelscale::kConnectionUsb}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
