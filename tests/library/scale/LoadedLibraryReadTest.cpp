// A caller that loads the library at run time, as VeskTarvo does: by its name
// through the system's ordinary search (beside the program on Windows), the
// factory looked up by its name. It reads a large alibi memory over a serial
// line and over TCP, and every record arrives exactly as the scale sent it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CallbackRecorder.h"
#include "LoopbackAddresses.h"
#include "QELScale.h"
#include "RecordsFile.h"
#include "ScaleSimProcess.h"
#include "TestSystem.h"
#include "platform/DynamicLibrary.h"

namespace {

using namespace std::chrono_literals;
using qeltest::CallbackRecorder;

constexpr int kRecords = 1500;

struct Carrier {
    const char* name;
    bool tcp;  // else the simulator's pseudo-terminal, as a serial port
};

void PrintTo(const Carrier& carrier, std::ostream* out) {
    *out << carrier.name;
}

class LoadedLibraryRead : public ::testing::TestWithParam<Carrier> {
protected:
    void TearDown() override {
        if (scale != nullptr) {
            static_cast<CVESKDeviceInterface*>(scale)->Release();
        }
        std::filesystem::remove(recordsFile);
    }

    void Load() {
        auto loaded = qel::DynamicLibrary::Load(qel::SharedLibraryFileName("QELScale"));
        ASSERT_TRUE(loaded.value) << loaded.failure.Text();
        library = std::move(loaded.value);
        auto factory =
            reinterpret_cast<GetVESKScaleInstanceFunction>(library->Symbol("GetVESKScaleInstance"));
        ASSERT_NE(factory, nullptr);
        scale = factory();
        ASSERT_NE(scale, nullptr);
    }

    // Connects the way the carrier needs: the simulator's terminal as a
    // serial port, or its TCP port.
    void Connect(const ScaleSimProcess& sim) {
        CVESKDeviceInterface* device = scale;
        if (sim.PtyPath().empty()) {
            device->SetConnectionKind(qelscale::kConnectionEthernet);
            ASSERT_TRUE(device->SetParameter("ip", sim.TcpAddress().c_str()));
            ASSERT_TRUE(device->SetParameter("port", std::to_string(sim.TcpPort()).c_str()));
        } else {
            device->SetConnectionKind(qelscale::kConnectionSerial);
            ASSERT_TRUE(device->SetParameter("COM", sim.PtyPath().c_str()));
        }
        ASSERT_TRUE(device->Connect()) << device->GetParameter("error");
    }

    // The library before the object it made, the object before the library.
    std::unique_ptr<qel::DynamicLibrary> library;
    CVESKScaleInterface* scale = nullptr;
    const std::string recordsFile =
        (std::filesystem::temp_directory_path() /
         ("qel-loaded-records-" + std::to_string(qeltest::ProcessId()) + ".txt"))
            .string();
};

TEST_P(LoadedLibraryRead, EveryRecordOfALargeMemoryArrivesExactly) {
    const std::vector<qeltest::ExpectedRecord> expected =
        qeltest::WriteRecordsFile(recordsFile, kRecords);
    std::vector<std::string> options = {"--records-file", recordsFile, "--pty"};
    if (GetParam().tcp) {
        options.back() = "--tcp";
        options.push_back(qeltest::FreePortOn(qeltest::kLoadedLibraryAddress));
    }
    ScaleSimProcess sim(options);
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_NO_FATAL_FAILURE(Connect(sim));
    CallbackRecorder& recorder = CallbackRecorder::Instance();
    recorder.Clear();
    ASSERT_TRUE(scale->StartAlibiRead(CallbackRecorder::OnProgress, CallbackRecorder::OnStatus));
    ASSERT_EQ(
        recorder.WaitForStatuses(2, 240s),
        (std::vector<int32_t>{qelscale::kAlibiHeaderReceived, qelscale::kAlibiRecordsStored}));

    ASSERT_EQ(scale->GetAlibiRecordCount(), kRecords);
    ASSERT_EQ(scale->GetAlibiLineCount(), kRecords);
    int mismatches = 0;
    for (int i = 0; i < kRecords && mismatches < 5; ++i) {
        const qeltest::ExpectedRecord& want = expected[static_cast<size_t>(i)];
        const char* line = scale->GetAlibiRecordLine(i + 1);
        const AlibiRecord got = scale->GetAlibiRecord(i + 1);
        const bool same = line != nullptr && line == qeltest::Line(want) + "\r\n" &&
                          got.recordId == want.id && got.date == want.date &&
                          got.unit == qeltest::UnitCodeOf(want.unit) && got.stable == want.stable;
        EXPECT_TRUE(same) << "record " << i + 1 << ": " << (line != nullptr ? line : "(none)");
        mismatches += same ? 0 : 1;
    }
    static_cast<CVESKDeviceInterface*>(scale)->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Carriers, LoadedLibraryRead,
                         ::testing::Values(Carrier{"SerialLine", false}, Carrier{"Tcp", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
