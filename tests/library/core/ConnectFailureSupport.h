// How the connect failure tests ask for the reason of a failed Connect.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "QELScale.h"
#include "ScaleHandle.h"

namespace qeltest {

inline std::string ErrorAfterConnect(CVESKDeviceInterface* device) {
    EXPECT_FALSE(device->Connect());
    const char* error = device->GetParameter("error");
    return error != nullptr ? error : "(null)";
}

inline std::string SerialError(const std::string& path) {
    ScaleHandle scale = NewScale();
    CVESKDeviceInterface* device = scale.get();
    device->SetConnectionKind(qelscale::kConnectionSerial);
    EXPECT_TRUE(device->SetParameter("COM", path.c_str()));
    return ErrorAfterConnect(device);
}

}  // namespace qeltest
