// The module firmware load against a simulated module on UDP port 65535 of
// a loopback address (one address for each kind of run).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <atomic>

#include "LoopbackAddresses.h"
#include "LoopbackPeers.h"
#include "QELScale.h"
#include "ethernet/CEthernet.h"

namespace {

using namespace std::chrono_literals;
using qel::CEthernet;
using qeltest::kFirmwareIdentityModule;
using qeltest::kFirmwareModuleAddress;
using qeltest::kFirmwareReleaseModule;
using qeltest::kFirmwareScaleModule;
using qeltest::ModuleResponder;
using Strings = std::vector<std::string>;

// A module that honours the load: the identity reply carries its mode letter
// where the load looks for it, blocks are answered with their number.
class FakeModule {
public:
    // Only Identity reports this letter. 'N' sets it to 'L' and 'E' sets it back to 'N', each only
    // when the flags below allow it.
    char mode = 'N';
    bool acceptsLoad = true;        // "L"
    bool entersLoadingMode = true;  // after "N"
    bool answersStart = true;       // "Q"
    bool acceptsEnd = true;         // "E"
    bool leavesLoadingMode = true;  // after "E"
    // Block numbers that get an 'F' reply or a 'Z' status letter instead of 'A'. The default -1
    // matches no two-byte block number.
    int refusedBlock = -1;
    int garbledBlock = -1;
    // Slept inside Answer while the mutex is held, so it also holds back every other command. The
    // slow-load tests use it to keep a load running.
    std::chrono::milliseconds blockDelay{0};

    // Runs on the responder's thread. The reply is chosen by the command's first letter, and an
    // empty command counts as '?' and gets no answer.
    std::optional<std::string> Answer(const std::string& command) {
        std::lock_guard lock(mutex_);
        const char letter = command.empty() ? '?' : command[0];
        switch (letter) {
            case 'X':
                return Identity();
            case 'L':
                return acceptsLoad ? "A" : "F";
            case 'N':
                // 'N' is acknowledged either way. Only the next 'X' shows whether the mode
                // actually changed.
                mode = entersLoadingMode ? 'L' : mode;
                return "A";
            case 'Q':
                // nullopt sends nothing, so the load is left waiting for a start acknowledgement
                // that never comes.
                return answersStart ? std::optional<std::string>("A") : std::nullopt;
            case 'D':
                return Block(command);
            case 'E':
                mode = acceptsEnd && leavesLoadingMode ? 'N' : mode;
                return acceptsEnd ? "A" : "F";
            default:
                return std::nullopt;
        }
    }

    std::vector<std::string> Blocks() {
        std::lock_guard lock(mutex_);
        return blocks_;
    }

private:
    // Status letter, MAC, then fields split by '/'; the mode letter is the
    // 30th and 31st character.
    std::string Identity() const {
        return std::string("A000.036.119.080.012.034/0000") + mode + mode + "0000/Scale1/ok";
    }

    std::string Block(const std::string& packet) {
        blocks_.push_back(packet);
        std::this_thread::sleep_for(blockDelay);
        // Big-endian number taken from bytes 1 and 2. For example, bytes 0x01 0x02 give (1 << 8) |
        // 2 = 258.
        const int number = packet.size() >= 3 ? (static_cast<unsigned char>(packet[1]) << 8) |
                                                    static_cast<unsigned char>(packet[2])
                                              : -1;
        char digits[3];
        // The reply echoes the number modulo 100 as two digits, so 258 gives "58". The added 100
        // turns -1 into "99" rather than a minus sign.
        std::snprintf(digits, sizeof digits, "%02d", (number % 100 + 100) % 100);
        if (number == refusedBlock) {
            return std::string("F") + digits;
        }
        return std::string(number == garbledBlock ? "Z" : "A") + digits;
    }

    std::mutex mutex_;
    std::vector<std::string> blocks_;
};

// The callbacks are plain functions: they report into this log.
struct UpdateLog {
    std::mutex mutex;
    // Notified only for statuses, which is what WaitForStatus waits for. Progress entries are read
    // by polling.
    std::condition_variable changed;
    std::vector<double> progress;
    std::vector<int32_t> statuses;
};
// Set by SetUp and cleared by TearDown. The callbacks must therefore fire only in between, which
// is why TearDown destroys the transport before clearing it.
UpdateLog* g_log = nullptr;

void OnProgress(double fraction) {
    std::lock_guard lock(g_log->mutex);
    g_log->progress.push_back(fraction);
}

void OnStatus(int32_t status) {
    {
        std::lock_guard lock(g_log->mutex);
        g_log->statuses.push_back(status);
    }
    // Notified after the lock is released, so the woken waiter can take the mutex at once.
    g_log->changed.notify_all();
}

// What the callbacks of a run through a scale object do besides logging:
// release the scale, or look at it. Set before the run starts.
struct ScaleHooks {
    // Atomic because the load's thread and the test thread both read it, and whichever releases
    // the scale swaps it to null.
    std::atomic<CVESKScaleInterface*> scale{nullptr};
    bool releaseOnProgress = false;
    bool releaseOnStatus = false;
    // Written on the load's thread and read by the test after Release has returned.
    std::string typeOnStatus;

    void Reset(CVESKScaleInterface* newScale = nullptr) {
        scale = newScale;
        releaseOnProgress = false;
        releaseOnStatus = false;
        typeOnStatus.clear();
    }
};
ScaleHooks g_hooks;

void ReleaseHookedScale() {
    // exchange makes the release happen at most once even if more hooked callbacks arrive. The
    // null it leaves is the signal ReleasedAndLoadThreadEnded waits for.
    if (CVESKScaleInterface* scale = g_hooks.scale.exchange(nullptr)) {
        static_cast<CVESKDeviceInterface*>(scale)->Release();
    }
}

void OnProgressHooked(double fraction) {
    OnProgress(fraction);
    if (g_hooks.releaseOnProgress) {
        ReleaseHookedScale();
    }
}

void OnStatusHooked(int32_t status) {
    CVESKScaleInterface* scale = g_hooks.scale;
    // The type is read only when this callback will not release the scale. In the releasing cases
    // typeOnStatus stays empty.
    if (scale != nullptr && !g_hooks.releaseOnStatus) {
        const char* type = scale->GetDeviceInfo().type;
        g_hooks.typeOnStatus = type != nullptr ? type : "<null>";
    }
    OnStatus(status);
    if (g_hooks.releaseOnStatus) {
        ReleaseHookedScale();
    }
}

// Waits until a callback has released the scale and the load's thread, which
// nobody joins then, has ended.
bool ReleasedAndLoadThreadEnded() {
    // Up to 500 tries of 10 ms, about 5 s, for a callback to clear the pointer. The loop below
    // then allows as long again for no thread named "WFT" to remain.
    for (int attempt = 0; attempt < 500 && g_hooks.scale != nullptr; ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    if (g_hooks.scale != nullptr) {
        return false;
    }
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto names = qeltest::ThreadNames();
        if (std::find(names.begin(), names.end(), "WFT") == names.end()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::string CommandLetters(const Strings& commands) {
    std::string letters;
    for (const auto& command : commands) {
        // One character per command, '-' standing for an empty one, so a whole run can be compared
        // as one string.
        letters += command.empty() ? '-' : command[0];
    }
    return letters;
}

class ModuleFirmware : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log_;
        // Clears the hooks a previous test may have set, so plain OnProgress and OnStatus runs are
        // unaffected.
        g_hooks.Reset();
    }
    void TearDown() override {
        transport_.reset();  // waits for a load still running
        // Cleared only after the transport is gone, because the load's callbacks write through
        // g_log.
        g_log = nullptr;
    }

    std::string WriteImage(size_t size) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i) {
            // (i * 7 + 1) % 256 makes neighbouring bytes differ, so a block taken from the wrong
            // offset fails the content comparison.
            bytes += static_cast<char>((i * 7 + 1) % 256);
        }
        // The size is part of the name, so several images in one test get separate files. The
        // destructor removes every one of them.
        const auto path =
            std::filesystem::path(testing::TempDir()) /
            ("module-image-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(size) + ".bin");
        std::ofstream(path, std::ios::binary) << bytes;
        images_.push_back(path);
        // Keeps only the most recently written image, which the block checks compare against.
        image_ = bytes;
        return path.string();
    }

    void StartModule(const char* address = kFirmwareModuleAddress) {
        // The new responder binds before the old one is destroyed, so loops reset responder_
        // before starting the module again; otherwise the bind would wait for the old port.
        // module_ is looked up on each command, so it is replaced only while no responder runs.
        responder_ = std::make_unique<ModuleResponder>(
            address, [this](const std::string& command) { return module_->Answer(command); });
    }

    // Runs a load through a transport aimed at the module (its data port
    // elsewhere) and waits for its one status.
    int32_t Load(const std::string& path) {
        transport_ = std::make_unique<CEthernet>();
        transport_->SetParam("ip", kFirmwareModuleAddress);
        // Port 1001 differs from the responder's 65535, so commands arrive only if the load itself
        // switches to the module's port.
        transport_->SetParam("port", "1001");
        EXPECT_TRUE(transport_->StartModuleUpdate(path, OnProgress, OnStatus));
        return WaitForStatus();
    }

    int32_t WaitForStatus() {
        std::unique_lock lock(log_.mutex);
        // Returns the first status, or -1 if none came within 30 s. Later statuses are checked
        // through Statuses().
        if (!log_.changed.wait_for(lock, 30s, [this] { return !log_.statuses.empty(); })) {
            return -1;
        }
        return log_.statuses.front();
    }

    std::vector<int32_t> Statuses() {
        std::lock_guard lock(log_.mutex);
        return log_.statuses;
    }
    std::vector<double> Progress() {
        std::lock_guard lock(log_.mutex);
        return log_.progress;
    }

    ~ModuleFirmware() override {
        // The error_code overload keeps a missing file from throwing out of the destructor.
        std::error_code ignored;
        for (const auto& path : images_) {
            std::filesystem::remove(path, ignored);
        }
    }

    UpdateLog log_;
    // Members are destroyed in reverse order: transport_ first, then responder_, while module_ and
    // log_, which both of them call into, go last.
    std::unique_ptr<FakeModule> module_ = std::make_unique<FakeModule>();
    std::string image_;
    std::vector<std::filesystem::path> images_;
    std::unique_ptr<ModuleResponder> responder_;
    std::unique_ptr<CEthernet> transport_;
};

TEST_F(ModuleFirmware, LoadsAnImageFromNormalModeAndComesBack) {
    StartModule();
    const std::string path = WriteImage(300);
    // Status 2 is the success status these tests expect.
    EXPECT_EQ(Load(path), 2);

    EXPECT_EQ(CommandLetters(responder_->Commands()), "XLNXQDDDEX");
    const Strings blocks = module_->Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    // 300 bytes split into blocks of 128, 128 and 44. Each block gets a 'D' and a two-byte number
    // in front, which gives packets of 131, 131 and 47.
    const size_t sizes[] = {131, 131, 47};
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].size(), sizes[i]);
        EXPECT_EQ(blocks[i][0], 'D');
        EXPECT_EQ(blocks[i][1], '\0');
        EXPECT_EQ(blocks[i][2], static_cast<char>(i));
        EXPECT_EQ(blocks[i].substr(3), image_.substr(i * 128, 128));
    }
    const std::vector<double> progress = Progress();
    ASSERT_EQ(progress.size(), 3u);
    // Progress is reported once per block as blocks sent over total: 1/3, 2/3, then 1.
    EXPECT_DOUBLE_EQ(progress[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(progress[1], 2.0 / 3);
    EXPECT_DOUBLE_EQ(progress[2], 1.0);
    EXPECT_EQ(Statuses(), std::vector<int32_t>{2});
    // Done: the transport is closed and stays on the management port.
    EXPECT_FALSE(transport_->IsOpen());
    EXPECT_STREQ(transport_->GetParam("port"), "65535");
}

TEST_F(ModuleFirmware, AModuleAlreadyLoadingGetsTheBlocksAtOnce) {
    struct Case {
        size_t size;
        std::vector<size_t> packets;
    };
    // 256 bytes split exactly into two full blocks with no empty third. An empty image sends no
    // block but still starts and ends.
    const Case cases[] = {{256, {131, 131}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A fresh module and cleared statuses each round, because WaitForStatus returns the first
        // status recorded.
        module_ = std::make_unique<FakeModule>();
        module_->mode = 'L';
        {
            std::lock_guard lock(log_.mutex);
            log_.statuses.clear();
        }
        StartModule();
        EXPECT_EQ(Load(WriteImage(c.size)), 2);
        // Neither "L" nor "N": the module already loads.
        EXPECT_EQ(CommandLetters(responder_->Commands()),
                  "XQ" + std::string(c.packets.size(), 'D') + "EX");
        std::vector<size_t> sizes;
        for (const auto& block : module_->Blocks()) {
            sizes.push_back(block.size());
        }
        EXPECT_EQ(sizes, c.packets);
        // Released before the next round's StartModule binds the same address and port again.
        responder_.reset();
    }
}

TEST_F(ModuleFirmware, BlockNumbersTravelAsTwoBytes) {
    module_->mode = 'L';
    StartModule();
    // 259 blocks make the last block number 258 = 0x0102, so the high byte is used. The last block
    // is the full 128 bytes at offset 258 * 128.
    EXPECT_EQ(Load(WriteImage(259 * 128)), 2);
    const Strings blocks = module_->Blocks();
    ASSERT_EQ(blocks.size(), 259u);
    EXPECT_EQ(blocks[258][1], '\x01');
    EXPECT_EQ(blocks[258][2], '\x02');
    EXPECT_EQ(blocks[258].substr(3), image_.substr(258 * 128));
    EXPECT_EQ(Progress().size(), 259u);
}

TEST_F(ModuleFirmware, EachFailureEndsTheRunWithItsStatus) {
    struct Case {
        const char* name;
        void (*arrange)(FakeModule&);
        bool missingImage;
        int32_t status;
        const char* commands;
    };
    // Every case starts in loading mode, where a complete run is X Q D D D E X. The commands
    // column shows where each failure cuts that short; for example, refusing block 1 stops after
    // the second D with status 12.
    const Case cases[] = {
        {"refused block", [](FakeModule& m) { m.refusedBlock = 1; }, false, 12, "XQDD"},
        {"garbled reply", [](FakeModule& m) { m.garbledBlock = 0; }, false, 5, "XQD"},
        {"missing image", [](FakeModule&) {}, true, 5, "XQ"},
        {"start silent", [](FakeModule& m) { m.answersStart = false; }, false, 9, "XQ"},
        {"end refused", [](FakeModule& m) { m.acceptsEnd = false; }, false, 8, "XQDDDE"},
        {"load refused",
         [](FakeModule& m) {
             // Starts in normal mode, since only then does the load send the 'L' that this case
             // refuses.
             m.mode = 'N';
             m.acceptsLoad = false;
         },
         false, 7, "XL"},
        {"no loading mode",
         [](FakeModule& m) {
             m.mode = 'N';
             m.entersLoadingMode = false;
         },
         false, 6, "XLNX"},
        {"no normal mode", [](FakeModule& m) { m.leavesLoadingMode = false; }, false, 10,
         "XQDDDEX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module_ = std::make_unique<FakeModule>();
        module_->mode = 'L';
        c.arrange(*module_);
        {
            std::lock_guard lock(log_.mutex);
            log_.statuses.clear();
        }
        StartModule();
        // A path in the temp directory that is never written. The expected commands show that the
        // run ends after X and Q, before any block.
        const std::string path =
            c.missingImage ? testing::TempDir() + "/no-such-module-image.bin" : WriteImage(300);
        EXPECT_EQ(Load(path), c.status);
        // Destroyed before the statuses are counted, so a second status from this load would
        // already be in the log.
        transport_.reset();
        EXPECT_EQ(Statuses().size(), 1u);
        EXPECT_EQ(CommandLetters(responder_->Commands()), c.commands);
        responder_.reset();
    }
}

TEST_F(ModuleFirmware, RunsThroughTheScaleObjectAndOneAtATime) {
    module_->mode = 'L';
    StartModule(kFirmwareScaleModule);
    const std::string path = WriteImage(300);
    CVESKScaleInterface* scale = GetVESKScaleInstance();
    CVESKDeviceInterface* device = scale;
    device->SetConnectionKind(qelscale::kConnectionEthernet);
    ASSERT_TRUE(device->SetParameter("ip", kFirmwareScaleModule));
    EXPECT_TRUE(device->UpdateFirmware(path.c_str(), false, true, OnProgress, OnStatus));
    // A second update while the first is running is refused. It adds no status, since the log
    // later holds only the single 2.
    EXPECT_FALSE(device->UpdateFirmware(path.c_str(), false, true, OnProgress, OnStatus));
    bool named = false;
    // Polls up to 100 times 10 ms for the load's thread, named "WFT", to appear among the
    // process's threads.
    for (int attempt = 0; attempt < 100 && !named; ++attempt) {
        const auto names = qeltest::ThreadNames();
        named = std::find(names.begin(), names.end(), "WFT") != names.end();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(WaitForStatus(), 2);
    EXPECT_EQ(module_->Blocks().size(), 3u);
    device->Release();
    EXPECT_EQ(Statuses(), std::vector<int32_t>{2});
}

TEST_F(ModuleFirmware, ReleasingTheScaleAbandonsARunningLoad) {
    module_->mode = 'L';
    // 20 ms per block over 1000 blocks keeps the load running for about 20 s, long enough to
    // release it partway through.
    module_->blockDelay = 20ms;
    StartModule(kFirmwareScaleModule);
    const std::string path = WriteImage(1000 * 128);
    CVESKScaleInterface* scale = GetVESKScaleInstance();
    CVESKDeviceInterface* device = scale;
    device->SetConnectionKind(qelscale::kConnectionEthernet);
    device->SetParameter("ip", kFirmwareScaleModule);
    ASSERT_TRUE(device->UpdateFirmware(path.c_str(), false, true, OnProgress, OnStatus));
    // Waits for three progress reports so that the release falls inside a running load.
    while (Progress().size() < 3) {
        std::this_thread::sleep_for(10ms);
    }
    const auto start = std::chrono::steady_clock::now();
    device->Release();
    // Release has to cut the load short rather than wait for the remaining blocks.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    const std::vector<int32_t> statuses = Statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_NE(statuses[0], 2);
    EXPECT_LT(module_->Blocks().size(), 1000u);
}

// The caller may let go of the scale from inside the load's own callback:
// the load then stops without another callback and never touches the freed
// transport.
TEST_F(ModuleFirmware, ReleasingTheScaleInsideALoadCallbackEndsTheLoadQuietly) {
    // A release in the first progress callback stops the load before block 1. In the status
    // callback, block 1 has already been sent and refused, so two blocks went out and status 12 is
    // logged before the release.
    struct Case {
        const char* name;
        bool onProgress;
        size_t blocksSent;
        std::vector<int32_t> statuses;
    };
    // The module refuses the second block, so that the status comes soon.
    const Case cases[] = {{"in the progress callback", true, 1, {}},
                          {"in the status callback", false, 2, {12}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module_ = std::make_unique<FakeModule>();
        module_->mode = 'L';
        module_->refusedBlock = 1;
        {
            std::lock_guard lock(log_.mutex);
            log_.progress.clear();
            log_.statuses.clear();
        }
        StartModule(kFirmwareReleaseModule);
        const std::string path = WriteImage(300);
        // The scale is held only in g_hooks, and the hooked callback releases it; the test never
        // releases it itself.
        g_hooks.Reset(GetVESKScaleInstance());
        g_hooks.releaseOnProgress = c.onProgress;
        g_hooks.releaseOnStatus = !c.onProgress;
        CVESKDeviceInterface* device = g_hooks.scale.load();
        device->SetConnectionKind(qelscale::kConnectionEthernet);
        device->SetParameter("ip", kFirmwareReleaseModule);
        ASSERT_TRUE(
            device->UpdateFirmware(path.c_str(), false, true, OnProgressHooked, OnStatusHooked));

        // Once a callback has released the scale nothing joins the load's thread, so the test
        // polls for that thread to end before checking the logs.
        ASSERT_TRUE(ReleasedAndLoadThreadEnded());
        EXPECT_EQ(Progress().size(), 1u);
        EXPECT_EQ(Statuses(), c.statuses);
        // Gives a load that had not stopped time to send more blocks before the count is checked.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(module_->Blocks().size(), c.blocksSent);
        responder_.reset();
    }
}

// A load that Release abandons reports its one status while the scale still
// stands, so that the status callback can still use it.
TEST_F(ModuleFirmware, TheStatusOfAnAbandonedLoadComesBeforeTheScaleIsTakenApart) {
    const std::string type = "WPY/KW 6/C/2 platform scale with an alibi memory";
    // A UDP peer on a free port plays the scale's data side and answers one request within 5 s.
    qeltest::UdpPeer scalePort(kFirmwareIdentityModule);
    std::thread scaleSide([&] {
        if (auto request = scalePort.Receive(5000)) {
            scalePort.Reply(*request, type + "\r\n581234\r\n2024-11-02\r\n");
        }
    });
    module_->mode = 'L';
    module_->blockDelay = 20ms;
    StartModule(kFirmwareIdentityModule);
    const std::string path = WriteImage(1000 * 128);
    g_hooks.Reset(GetVESKScaleInstance());
    CVESKDeviceInterface* device = g_hooks.scale.load();
    device->SetConnectionKind(qelscale::kConnectionEthernet);
    device->SetParameter("protokol", "udp");
    device->SetParameter("ip", kFirmwareIdentityModule);
    device->SetParameter("port", std::to_string(scalePort.Port()).c_str());
    ASSERT_TRUE(device->Connect());
    // The type read here is what OnStatusHooked later fetches through GetDeviceInfo while Release
    // is running.
    EXPECT_STREQ(g_hooks.scale.load()->ReadSW9(300).type, type.c_str());
    scaleSide.join();

    // Only the status callback is hooked, and releaseOnStatus stays false, so it reads the type
    // and leaves the release to the test.
    ASSERT_TRUE(device->UpdateFirmware(path.c_str(), false, true, OnProgress, OnStatusHooked));
    while (Progress().size() < 3) {
        std::this_thread::sleep_for(10ms);
    }
    device->Release();
    // Release must deliver exactly one status for the abandoned load before it returns.
    EXPECT_EQ(Statuses().size(), 1u);
    EXPECT_EQ(g_hooks.typeOnStatus, type);
}

TEST_F(ModuleFirmware, OnlyTheEthernetConnectionUpdatesTheModule) {
    CVESKScaleInterface* scale = GetVESKScaleInstance();
    CVESKDeviceInterface* device = scale;
    device->SetConnectionKind(qelscale::kConnectionSerial);
    // A serial connection is refused at once, with no status callback.
    EXPECT_FALSE(device->UpdateFirmware("image.bin", false, true, OnProgress, OnStatus));
    device->Release();
    EXPECT_TRUE(Statuses().empty());
}

}  // namespace
