/*
 * Checks on Windows that the comports text lists COM names, each ended by CR LF. It also checks
 * that SerialPortPath turns a port number into a device path such as \\.\COM12, passes such paths
 * through, and refuses 0, bare COM names and POSIX paths.
 */
#include <gtest/gtest.h>

#include "platform/SerialDevice.h"
#include "serial/CSerialPort.h"

namespace {

TEST(SerialPortListTest, ComportsIsTextWithEveryEntryEndedByCrLf) {
    qel::CSerialPort port;
    const char* list = port.GetParam("comports");
    ASSERT_NE(list, nullptr);
    const std::string text = list;
    if (!text.empty()) {
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        EXPECT_TRUE(text.starts_with("COM")) << text;
    }
}

TEST(SerialPortListTest, NumbersAndDevicePathsNameTheDevice) {
    EXPECT_EQ(qel::SerialPortPath("1"), "\\\\.\\COM1");
    EXPECT_EQ(qel::SerialPortPath("12"), "\\\\.\\COM12") << "ports above 9 need the device path";
    EXPECT_EQ(qel::SerialPortPath("\\\\.\\CNCB3"), "\\\\.\\CNCB3");
    EXPECT_EQ(qel::SerialPortPath("0"), std::nullopt);
    EXPECT_EQ(qel::SerialPortPath("COM3"), std::nullopt);
    EXPECT_EQ(qel::SerialPortPath("/dev/ttyS0"), std::nullopt);
}

}  // namespace
