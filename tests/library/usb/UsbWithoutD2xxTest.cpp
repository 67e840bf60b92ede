// Kind USB on a machine without FTDI's D2XX library: nothing to list, nothing
// to open, and nothing else goes wrong.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QELScale.h"
#include "usb/CUSB.h"
#include "usb/UsbModule.h"

namespace {

// Without the library, count and active read "?". Device, baud and parity are still accepted, but
// timeout is refused and Connect fails.
TEST(UsbWithoutD2xx, NoConverterIsOfferedAndConnectFails) {
    CVESKScaleInterface* scale = GetVESKScaleInstance();
    ASSERT_NE(scale, nullptr);
    CVESKDeviceInterface* device = scale;
    device->SetConnectionKind(qelscale::kConnectionUsb);
    EXPECT_STREQ(device->GetParameter("ConnectionKind"), "USB");
    EXPECT_STREQ(device->GetParameter("count"), "?");
    EXPECT_STREQ(device->GetParameter("active"), "?");
    EXPECT_TRUE(device->SetParameter("device", "1"));
    EXPECT_TRUE(device->SetParameter("baud", "115200"));
    EXPECT_TRUE(device->SetParameter("parity", "E"));
    EXPECT_FALSE(device->SetParameter("timeout", "50"));
    EXPECT_FALSE(device->Connect());
    const std::string error = device->GetParameter("error");
    // rfind with position 0 checks that the error starts with "no-library: libftd2xx.so: ".
    EXPECT_EQ(error.rfind("no-library: libftd2xx.so: ", 0), 0u) << error;
    // Disconnecting a line that never opened succeeds; SJ fails.
    EXPECT_TRUE(device->Disconnect());
    EXPECT_FALSE(device->SendSJ(100));
    // Choosing USB again still lists nothing. Back on serial, baud reads 9600 even though 115200
    // was set under USB.
    device->SetConnectionKind(qelscale::kConnectionUsb);
    EXPECT_STREQ(device->GetParameter("count"), "?");
    device->SetConnectionKind(qelscale::kConnectionSerial);
    EXPECT_STREQ(device->GetParameter("baud"), "9600");
    // The object comes as a raw pointer from GetVESKScaleInstance, so it is released explicitly.
    device->Release();
}

TEST(UsbWithoutD2xx, TheTransportFailsEveryLineOperation) {
    // Every line operation fails. Read empties its output and zeroes its count. Close still
    // succeeds.
    qel::LoadUsbLibrary();
    {
        qel::CUSB usb;
        EXPECT_FALSE(usb.Open());
        EXPECT_FALSE(usb.IsOpen());
        EXPECT_FALSE(usb.Write("ST\r\n"));
        std::string out = "stale";
        int32_t count = 10;
        EXPECT_FALSE(usb.Read(out, count));
        EXPECT_EQ(out, "");
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(usb.SetReadTimeout(100));
        EXPECT_TRUE(usb.Close());
        // The failure keeps the code kNoLibrary, with a detail starting with the library's file
        // name.
        EXPECT_EQ(usb.LastFailure().code, qel::FailureCode::kNoLibrary) << usb.LastFailure().Text();
        EXPECT_EQ(usb.LastFailure().detail.rfind("libftd2xx.so: ", 0), 0u)
            << "the reason names the library: " << usb.LastFailure().Text();
    }
    qel::ReleaseUsbLibrary();
}

}  // namespace
