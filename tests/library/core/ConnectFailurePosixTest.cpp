// Why a Connect failed, where only a POSIX system can tell: device
// permissions, error numbers and lock files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "ConnectFailureSupport.h"
#include "PtyPair.h"
#include "platform/Failure.h"
#include "platform/PortHolder.h"

namespace {

using qeltest::SerialError;

// Clearing every permission bit on the pty's slave node makes the open inside Connect fail with
// EACCES, and the reason reads "permission: <path>: permission denied".
TEST(ConnectFailure, AnUnreadableDeviceIsAPermissionProblem) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root opens any device node";
    }
    qeltest::PtyPair pty;
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0);
    EXPECT_EQ(SerialError(pty.SlavePath()),
              "permission: " + pty.SlavePath() + ": permission denied");
    ::chmod(pty.SlavePath().c_str(), 0600);
}

TEST(ConnectFailure, SystemErrorsMapToCodesAndEnglishTexts) {
    const struct {
        int systemError;
        qel::FailureCode code;
        const char* text;
    } cases[] = {
        {ENOENT, qel::FailureCode::kNotFound, "no such device"},
        {EACCES, qel::FailureCode::kPermission, "permission denied"},
        {EBUSY, qel::FailureCode::kBusy, "in use by another program"},
        {ENETUNREACH, qel::FailureCode::kUnreachable, "network unreachable"},
        {EHOSTUNREACH, qel::FailureCode::kUnreachable, "host unreachable"},
        {ECONNREFUSED, qel::FailureCode::kRefused, "connection refused"},
        {ETIMEDOUT, qel::FailureCode::kTimeout, "timed out"},
        {ENOTTY, qel::FailureCode::kInvalid, "not a serial line"},
        {EPIPE, qel::FailureCode::kClosed, "the other end has closed"},
        {EIO, qel::FailureCode::kIo, "input/output error"},
        {9999, qel::FailureCode::kOther, "system error 9999"},
    };
    for (const auto& c : cases) {
        const qel::Failure failure = qel::SystemFailure(c.systemError, "/dev/ttyS0");
        EXPECT_EQ(failure.code, c.code) << c.text;
        EXPECT_EQ(failure.detail, std::string("/dev/ttyS0: ") + c.text);
    }
    EXPECT_EQ(qel::SystemFailure(ETIMEDOUT, "10.0.0.9:1001").Text(),
              "timeout: 10.0.0.9:1001: timed out");
    EXPECT_EQ(qel::Failure().Text(), "");
}

// A lock file names the holder when no lock on the device itself does; a
// file left behind by a process that has ended names nobody.
TEST(ConnectFailure, ALockFileNamesTheHolder) {
    qeltest::PtyPair pty;
    // The folder name carries this process's id, so two test runs at the same time do not share
    // lock files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qel-locks-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The lock file is "LCK.." followed by the device's file name: for /dev/pts/3 that is
    // "LCK..3".
    const std::string lockFile =
        (dir / ("LCK.." + std::filesystem::path(pty.SlavePath()).filename().string())).string();
    // The parent's id is written with padding in front, so FindPortHolder must skip the spaces to
    // find it; the parent is running for the whole test and is not this process.
    std::ofstream(lockFile) << "     " << getppid() << "\n";
    EXPECT_EQ(qel::FindPortHolder(pty.SlavePath(), {dir.string()}), getppid());
    // Overwritten with an id that no running process has, the file is stale and must name nobody.
    std::ofstream(lockFile) << "  999999999\n";
    EXPECT_EQ(qel::FindPortHolder(pty.SlavePath(), {dir.string()}), std::nullopt);
    std::filesystem::remove_all(dir);
}

}  // namespace
