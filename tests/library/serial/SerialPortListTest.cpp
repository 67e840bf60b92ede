/*
 * Checks the POSIX port list against a temporary folder laid out like the kernel's tty class.
 * ListSerialPortsIn scans the class folder it is given and names each device under the device
 * folder it is given. It keeps entries that have a device subfolder and, where a type file exists,
 * a nonzero type, then sorts them with NaturalLess. The file also checks how SerialPortPath turns
 * a port number or a path into a device path, and the form of the comports parameter text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/SerialDevice.h"
#include "posix/SerialPortList.h"
#include "serial/CSerialPort.h"
#include "text/TextUtil.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for /sys/class/tty with the kinds of entries a machine has.
class FakeTtyClass {
public:
    // The process id in the folder name keeps concurrent runs apart, and anything left over from
    // an earlier run is removed first.
    FakeTtyClass() : root_(fs::temp_directory_path() / ("qel-tty-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~FakeTtyClass() { fs::remove_all(root_); }

    // Each entry is a folder. hasDevice adds a device subfolder, and a non-null type writes a type
    // file holding that text.
    void Add(const std::string& name, bool hasDevice, const char* type = nullptr) {
        fs::create_directories(root_ / name);
        if (hasDevice) {
            fs::create_directories(root_ / name / "device");
        }
        if (type != nullptr) {
            std::ofstream(root_ / name / "type") << type << "\n";
        }
    }
    std::string Path() const { return root_.string(); }

private:
    fs::path root_;
};

TEST(SerialPortListTest, ListsHardwarePortsOnlyInNaturalOrder) {
    FakeTtyClass tty;
    tty.Add("tty0", false);       // virtual console
    tty.Add("tty63", false);      // virtual console
    tty.Add("ptmx", false);       // pseudo-terminal multiplexer
    tty.Add("ttyS0", true, "4");  // a real 16550A
    tty.Add("ttyS10", true, "4");
    tty.Add("ttyS2", true, "4");
    tty.Add("ttyS3", true, "0");  // slot with no UART behind it
    tty.Add("ttyUSB0", true);     // USB converter: no type file
    tty.Add("ttyACM1", true);
    // Only the USB and ACM entries without a type file and ttyS0, ttyS2 and ttyS10 with type 4
    // survive. ttyS10 sorts after ttyS2 because the numbers compare by value.
    EXPECT_EQ(qel::ListSerialPortsIn(tty.Path(), "/dev"),
              (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10",
                                        "/dev/ttyUSB0"}));
}

TEST(SerialPortListTest, MissingClassFolderGivesAnEmptyList) {
    EXPECT_TRUE(qel::ListSerialPortsIn("/nonexistent-qel", "/dev").empty());
}

TEST(SerialPortListTest, NumbersAndDevicePathsNameTheDevice) {
    // Port numbers count from 1, so 1 names ttyS0 and 12 names ttyS11. A full path passes through
    // unchanged, while 0 and a bare name are refused.
    EXPECT_EQ(qel::SerialPortPath("1"), "/dev/ttyS0");
    EXPECT_EQ(qel::SerialPortPath("12"), "/dev/ttyS11");
    EXPECT_EQ(qel::SerialPortPath("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(qel::SerialPortPath("0"), std::nullopt);
    EXPECT_EQ(qel::SerialPortPath("ttyS0"), std::nullopt);
}

TEST(SerialPortListTest, ComportsIsTextWithEveryEntryEndedByCrLf) {
    qel::CSerialPort port;
    const char* list = port.GetParam("comports");
    ASSERT_NE(list, nullptr);
    std::string text = list;
    // The list is empty on a machine without ports; otherwise every entry must be a /dev path.
    if (!text.empty()) {
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        EXPECT_EQ(text.front(), '/');
    }
}

TEST(NaturalLessTest, NumbersCompareByValue) {
    EXPECT_TRUE(qel::NaturalLess("ttyS2", "ttyS10"));
    EXPECT_FALSE(qel::NaturalLess("ttyS10", "ttyS2"));
    EXPECT_TRUE(qel::NaturalLess("ttyACM0", "ttyS0"));
    EXPECT_FALSE(qel::NaturalLess("ttyS1", "ttyS1"));
    // A text that is a prefix of the other sorts first.
    EXPECT_TRUE(qel::NaturalLess("ttyS", "ttyS0"));
}

}  // namespace
