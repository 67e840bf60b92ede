// The D2XX library's lifetime as the scale object drives it: loaded and
// listed when the connection kind becomes USB, released when the kind
// changes or the object goes, and never before the converter is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PtyPair.h"
#include "QELScale.h"
#include "ScaleHandle.h"
#include "StandinD2xx.h"

namespace {

using namespace std::chrono_literals;
using qeltest::PtyPair;
using qeltest::StandinD2xx;
using Lines = std::vector<std::string>;

// Raw values for SetConnectionKind: 1 chooses USB and 0 goes back to the serial line.
constexpr int32_t kSerial = 0;
constexpr int32_t kUsb = 1;

using qeltest::NewScale;
using qeltest::ScaleHandle;

class UsbConnectionKindTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FT0001 and FT0002 become devices 1 and 2 and show up in the log as indexes 0 and 1.
        standin.Configure(StandinD2xx::ConverterOnPty("FT0001", 0x21, first.SlavePath()) +
                          StandinD2xx::ConverterOnPty("FT0002", 0x22, second.SlavePath()));
    }

    // Converts the handle to the interface that carries the connection kind, the parameters,
    // Connect and Disconnect.
    CVESKDeviceInterface* Device() { return scale.get(); }

    void ConnectFirst() {
        Device()->SetConnectionKind(kUsb);
        ASSERT_TRUE(Device()->SetParameter("device", "1"));
        ASSERT_TRUE(Device()->Connect());
    }

    // Lines the library's D2XX lifetime leaves in the log, without the
    // traffic in between.
    Lines Lifetime() const {
        // Keeps load, unload, listing, open and close lines. It drops FT_GetDeviceInfoList and all
        // traffic, so tests compare only the order of these events.
        Lines kept;
        for (const auto& line : standin.Log()) {
            bool lifetime = line == "load" || line == "unload" ||
                            line.starts_with("FT_CreateDeviceInfoList") ||
                            line.starts_with("FT_Open") || line.starts_with("FT_Close");
            if (lifetime) {
                kept.push_back(line);
            }
        }
        return kept;
    }

    StandinD2xx standin;
    PtyPair first;
    PtyPair second;
    ScaleHandle scale = NewScale();
};

// A new object reports USB but has listed nothing: count is null and Connect fails. Its release
// leaves an empty log, so nothing is loaded until SetConnectionKind is called.
TEST_F(UsbConnectionKindTest, NothingIsLoadedBeforeTheKindIsChosen) {
    EXPECT_STREQ(Device()->GetParameter("ConnectionKind"), "USB");
    EXPECT_EQ(Device()->GetParameter("count"), nullptr);
    EXPECT_FALSE(Device()->Connect());
    scale.reset();
    EXPECT_EQ(standin.Log(), Lines{});
}

TEST_F(UsbConnectionKindTest, ChoosingUsbLoadsAndListsTheConverters) {
    // Choosing USB loads the library and lists the converters. active "0" means nothing is open
    // yet, and baud and parity start at 9600 and N.
    Device()->SetConnectionKind(kUsb);
    EXPECT_STREQ(Device()->GetParameter("count"), "2");
    EXPECT_STREQ(Device()->GetParameter("active"), "0");
    EXPECT_STREQ(Device()->GetParameter("baud"), "9600");
    EXPECT_STREQ(Device()->GetParameter("parity"), "N");
    EXPECT_EQ(standin.Log(),
              (Lines{"load", "FT_CreateDeviceInfoList -> 0 2", "FT_GetDeviceInfoList -> 0 2"}));
    // Going back to serial unloads the library and drops the list, so count is null again.
    Device()->SetConnectionKind(kSerial);
    EXPECT_EQ(standin.Log().back(), "unload");
    EXPECT_EQ(Device()->GetParameter("count"), nullptr);
}

TEST_F(UsbConnectionKindTest, ChoosingUsbAgainReloadsAndListsAnew) {
    // Choosing USB while already on USB unloads and reloads. The list that changed in between, now
    // only FT0003, gives a count of 1.
    Device()->SetConnectionKind(kUsb);
    standin.Configure(StandinD2xx::ConverterOnPty("FT0003", 0x23, first.SlavePath()));
    Device()->SetConnectionKind(kUsb);
    EXPECT_STREQ(Device()->GetParameter("count"), "1");
    EXPECT_EQ(Lifetime(), (Lines{"load", "FT_CreateDeviceInfoList -> 0 2", "unload", "load",
                                 "FT_CreateDeviceInfoList -> 0 1"}));
}

// The open converter must be closed before the unload; the log order checks this.
TEST_F(UsbConnectionKindTest, ChangingTheKindWhileConnectedClosesBeforeTheRelease) {
    ConnectFirst();
    Device()->SetConnectionKind(kSerial);
    EXPECT_EQ(Lifetime(), (Lines{"load", "FT_CreateDeviceInfoList -> 0 2", "FT_Open 0 -> 0",
                                 "FT_Close 0 -> 0", "unload"}));
    EXPECT_TRUE(Device()->Disconnect());
}

TEST_F(UsbConnectionKindTest, ReleasingAConnectedObjectClosesBeforeTheRelease) {
    ConnectFirst();
    // Releasing the object follows the same close-before-unload order.
    scale.reset();
    EXPECT_EQ(Lifetime(), (Lines{"load", "FT_CreateDeviceInfoList -> 0 2", "FT_Open 0 -> 0",
                                 "FT_Close 0 -> 0", "unload"}));
}

TEST_F(UsbConnectionKindTest, ConnectAndDisconnectGoThroughTheConverter) {
    ConnectFirst();
    EXPECT_TRUE(Device()->Disconnect());
    // The second Disconnect succeeds without a second FT_Close. active keeps "1" after the close.
    EXPECT_TRUE(Device()->Disconnect()) << "already closed";
    EXPECT_STREQ(Device()->GetParameter("active"), "1");
    EXPECT_EQ(standin.Calls("FT_Close"), Lines{"FT_Close 0 -> 0"});
    ASSERT_TRUE(Device()->SetParameter("device", "2"));
    EXPECT_TRUE(Device()->Connect());
    EXPECT_STREQ(Device()->GetParameter("active"), "2");
    // Device 2 opens as D2XX index 1.
    EXPECT_EQ(standin.Calls("FT_Open"), (Lines{"FT_Open 0 -> 0", "FT_Open 1 -> 0"}));
}

// Two scale objects share the process's D2XX library: one object leaving USB
// must take neither the library nor the converter list from the other.
TEST_F(UsbConnectionKindTest, AnotherObjectLeavingUsbKeepsThisConverterUsable) {
    // The other object loads, lists and leaves USB on its own. This object must still have its
    // list and be able to reprogram the open converter afterwards, seen at the pseudo-terminal as
    // 19200.
    ConnectFirst();
    ScaleHandle other = NewScale();
    CVESKDeviceInterface* otherDevice = other.get();
    otherDevice->SetConnectionKind(kUsb);
    otherDevice->SetConnectionKind(kSerial);
    other.reset();
    EXPECT_STREQ(Device()->GetParameter("count"), "2");
    EXPECT_TRUE(Device()->SetParameter("baud", "19200"));
    EXPECT_EQ(first.SlaveBaud(), 19200);
    EXPECT_TRUE(Device()->Disconnect());
    EXPECT_NE(standin.Log().back(), "unload") << "still this object's";
    // The unload comes only when the last object using the library is released.
    scale.reset();
    EXPECT_EQ(standin.Log().back(), "unload") << "unloaded with its last user";
}

// A driver can take long to list its converters or to reload. Another object
// meanwhile keeps answering at once, from the list it has.
TEST_F(UsbConnectionKindTest, ASlowListingElsewhereHoldsNothingUp) {
    struct Case {
        const char* name;
        const char* slowCall;
        std::string converters;
        const char* countAfter;
    };
    // A "slow <call> 1500" line in the configuration holds that call for 1500 ms. In the reload
    // case, the new list should give this object a count of "?".
    const Case cases[] = {
        {"listing", "FT_CreateDeviceInfoList",
         StandinD2xx::ConverterOnPty("FT0003", 0x23, first.SlavePath()), "1"},
        {"reload", "FT_Reload", "device serial=FT0004 locid=0\n", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device()->SetConnectionKind(kUsb);
        ASSERT_STREQ(Device()->GetParameter("count"), "2");
        standin.Configure(c.converters + "slow " + c.slowCall + " 1500\n");
        ScaleHandle other = NewScale();
        // The other object's SetConnectionKind blocks in the slow call, so it runs on its own
        // thread.
        std::thread listing(
            [&] { static_cast<CVESKDeviceInterface*>(other.get())->SetConnectionKind(kUsb); });
        // Polls for up to 500 × 10 ms = 5 s until the log shows the slow call has begun, so the
        // timed queries below overlap it.
        for (int attempt = 0;
             attempt < 500 && standin.IndexOf(std::string("slow ") + c.slowCall) < 0; ++attempt) {
            std::this_thread::sleep_for(10ms);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_STREQ(Device()->GetParameter("count"), "2");
        EXPECT_TRUE(Device()->SetParameter("device", "2"));
        // 1000 ms is below the 1500 ms hold, so a query that waited for the slow call would fail
        // here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
        listing.join();
        // After the join, this object reports the other object's new listing, so the list is
        // shared.
        EXPECT_STREQ(Device()->GetParameter("count"), c.countAfter) << "the new listing counts";
        other.reset();
        // Restores the two converters and clears the log, so the next case starts as SetUp left
        // things.
        standin.Configure(StandinD2xx::ConverterOnPty("FT0001", 0x21, first.SlavePath()) +
                          StandinD2xx::ConverterOnPty("FT0002", 0x22, second.SlavePath()));
        standin.ClearLog();
    }
}

}  // namespace
