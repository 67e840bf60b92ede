// The transport through an FTDI USB serial converter, driven directly by
// FTDI's D2XX library (loaded at run time, see UsbModule.h) instead of a
// serial device. "device" picks the converter by its 1-based number in the
// module's list. Reads and writes are synchronous D2XX calls on the caller's
// thread; the transport has no threads of its own.
//
// The listener reads while the caller's thread may close the line: the open
// converter is shared, and Close waits for a Read or Write in progress
// (which ends within one D2XX read slice) before it closes the handle.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "transport/CInterfejs.h"
#include "usb/D2xxApi.h"
#include "usb/parametry_USB.h"

namespace qel {

class D2xxLibrary;

class CUSB : public CInterfejs {
public:
    CUSB();
    ~CUSB() override;
    CUSB(const CUSB&) = delete;
    CUSB& operator=(const CUSB&) = delete;

    bool ApplyBaud(bool accepted) override;
    bool ApplyParity(bool accepted) override;
    bool SetParam(const char* key, const char* value) override;
    // "count": converters in the list; "active": the number the last Open
    // chose, "0" before any. Both "?" without a list.
    const char* GetParam(const char* key) override;
    bool Open() override;
    bool Close() override;
    bool IsOpen() override;
    bool Write(std::string data) override;
    // Hands over what has come, at most `count` and at most 1000 bytes,
    // as soon as anything has; on a silent line waits up to 100 ms (or what
    // SetReadTimeout set). True when at least one byte came.
    bool Read(std::string& out, int32_t& count) override;
    bool SetReadTimeout(int32_t ms) override;
    // Reads away what the converter holds (one read slice when it holds
    // less than a read's worth).
    void DiscardInput() override;

private:
    // The open converter. The library is held with it, so that the handle
    // can always be closed.
    struct Converter {
        std::shared_ptr<const D2xxLibrary> library;
        d2xx::FT_HANDLE handle = nullptr;
        std::atomic<bool> closing{false};
    };

    bool Configure(const Converter& converter);
    bool ApplyDataCharacteristics(const Converter& converter);
    bool Succeeded(d2xx::FT_STATUS status, const char* step);
    bool SelectDevice(const char* value);
    std::string ConverterName() const;
    std::shared_ptr<Converter> CurrentConverter() const;

    int32_t selectedIndex_ = -1;
    int32_t activeIndex_ = -1;
    parametry_USB device_;
    uint8_t dataBits_ = 8;
    std::atomic<uint32_t> readWaitMs_{100};
    mutable std::mutex converterMutex_;  // converter_
    std::shared_ptr<Converter> converter_;
    std::atomic<bool> open_{false};
};

}  // namespace qel
