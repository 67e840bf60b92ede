// A stand-in for FTDI's D2XX library (libftd2xx.so), written by this project
// from FTDI's published programmer's guide, for tests and demonstrations
// without a converter. It presents the converters its configuration lists,
// logs every call, and passes the bytes through to a pseudo-terminal or a
// loopback TCP peer. README.md describes the configuration and the log.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "CallLog.h"
#include "Peer.h"
#include "StandinConfig.h"
#include "usb/D2xxApi.h"

using namespace qel::d2xx;

namespace ftstandin {
namespace {

// Value OR-ed into no other bits: FT_GetDeviceInfoList sets a node's Flags to this when the
// converter at that index is open, otherwise to 0.
constexpr ULONG kFlagOpened = 1;
// The Type that every listed converter reports, whatever its configuration says.
constexpr ULONG kDeviceType232R = 5;

// One converter opened by FT_Open. Its heap address is the FT_HANDLE given to the caller, so a
// handle is good only while Standin::open still owns the object.
struct OpenConverter {
    // Position in the configuration's converter list. FindByIndex uses it to refuse a second open
    // of the same converter and to mark nodes as opened.
    int index = 0;
    // A copy of the list entry taken at open, so a later ReadConfig that replaces the list does
    // not move an open converter's peer.
    ConverterConfig config;
    // The settings the peer last accepted. Each setter changes a copy and stores it only after
    // Peer::Apply succeeds, so a refused change leaves these as they were.
    LineSettings line;
    // 0: D2XX waits without a time limit until the caller sets one.
    uint32_t readTimeoutMs = 0;
    // Handed to Peer::Write, where 0 likewise means no limit.
    uint32_t writeTimeoutMs = 0;
    // Starts at 16; FT_SetLatencyTimer replaces it with a value from 2 to 255.
    UCHAR latencyMs = 16;
    // Owns the pseudo-terminal or TCP descriptor. Destroying the converter destroys the Peer,
    // which closes it.
    std::unique_ptr<Peer> peer;
};

// Everything the stand-in knows, created when the library is loaded and
// gone when it is unloaded. Every entry point holds the lock for its whole
// call, like a driver that serves one request at a time.
class Standin {
public:
    // Runs when the global object below is constructed at library load.
    Standin() { LogLine("load"); }
    ~Standin() {
        // Closes every peer before "unload" is logged, so the log shows the unload after all peers
        // are gone.
        open.clear();
        LogLine("unload");
    }

    // Replaces the whole configuration, including once-failures and delays not yet used. Each
    // configuration error gets a log line of its own.
    void ReadConfig() {
        config = LoadConfigFromEnvironment();
        configRead = true;
        for (const auto& error : config.errors) {
            LogLine("config-error " + error);
        }
    }

    // The first call that needs failures or delays reads the environment if no listing has done so
    // yet.
    void EnsureConfig() {
        if (!configRead) {
            ReadConfig();
        }
    }

    // Gives the status configured for a function, or nothing. A failure marked once is erased at
    // first use, so a once-failure on FT_Open fails the first FT_Open and lets the next proceed.
    // Callers check this before their arguments, so an injected status wins even over a null
    // pointer.
    std::optional<FT_STATUS> FailureFor(const char* function) {
        EnsureConfig();
        auto it = config.failures.find(function);
        if (it == config.failures.end()) {
            return std::nullopt;
        }
        const FT_STATUS status = it->second.status;
        if (it->second.once) {
            config.failures.erase(it);
        }
        return status;
    }

    // A slow driver call: it takes its time without holding up the others.
    void Linger(const char* function, std::unique_lock<std::mutex>& lock) {
        // Delays come from the configuration, which is loaded here if needed.
        EnsureConfig();
        auto it = config.delays.find(function);
        if (it == config.delays.end()) {
            return;
        }
        const uint32_t ms = it->second;
        LogLine(std::string("slow ") + function + " " + std::to_string(ms));
        // The lock is released for the sleep so other entry points run meanwhile. An open
        // converter may be closed during that time, which is why every entry point calls Find only
        // after Linger returns.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        lock.lock();
    }

    // A linear search by address. A handle not in open, including one already closed, gives
    // nullptr, so it becomes FT_INVALID_HANDLE instead of being dereferenced.
    OpenConverter* Find(FT_HANDLE handle) {
        auto it = std::find_if(open.begin(), open.end(),
                               [handle](const auto& c) { return c.get() == handle; });
        return it != open.end() ? it->get() : nullptr;
    }

    // At most one match exists, because FT_Open refuses an index that is already open.
    OpenConverter* FindByIndex(int index) {
        auto it = std::find_if(open.begin(), open.end(),
                               [index](const auto& c) { return c->index == index; });
        return it != open.end() ? it->get() : nullptr;
    }

    // Held by every exported function for its whole call, except while Linger sleeps.
    std::mutex mutex;
    StandinConfig config;
    bool configRead = false;
    // Heap objects keep each converter's address, its handle, fixed while the vector grows or
    // erases.
    std::vector<std::unique_ptr<OpenConverter>> open;
};

// The one global instance. Its constructor and destructor run as the library loads and unloads.
Standin standin;

// Builds "FT_Name arg arg -> status [result...]" lines. Calls on a handle name
// the converter by its list index, "?" for a handle that is not open.
class Call {
public:
    // The log line starts with the function name; arguments follow, each after a space.
    explicit Call(const char* function) : text_(function) {}
    Call& Arg(const std::string& value) {
        text_ += " " + value;
        return *this;
    }
    // Numeric arguments are logged in decimal.
    Call& Arg(uint64_t value) { return Arg(std::to_string(value)); }
    Call& Handle(const OpenConverter* converter) {
        return Arg(converter != nullptr ? std::to_string(converter->index) : std::string("?"));
    }
    // Writes the line once with the status as a number. For example, a 64-byte read on converter 0
    // that got 12 bytes logs "FT_Read 0 64 -> 0 12". Returning the status lets the callers write
    // return call.Finish(...).
    FT_STATUS Finish(FT_STATUS status, const std::string& results = "") {
        LogLine(text_ + " -> " + std::to_string(status) + (results.empty() ? "" : " " + results));
        return status;
    }

private:
    std::string text_;
};

// Zeroes the field, then copies at most size - 1 bytes, so the text always ends in a zero and
// longer text is cut. A 16-byte field given 20 characters keeps the first 15.
void CopyText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Word length must be 7 or 8. The stop-bit code must be 0 (one bit) or 2 (two bits). Parity codes
// 0 to 4 are accepted.
bool ValidCharacteristics(UCHAR dataBits, UCHAR stopBits, UCHAR parity) {
    return (dataBits == 7 || dataBits == 8) && (stopBits == 0 || stopBits == 2) && parity <= 4;
}

// Indexes a five-letter table, so the caller must first pass the code through
// ValidCharacteristics.
char ParityLetter(UCHAR parity) {
    static constexpr char kLetters[] = {'N', 'O', 'E', 'M', 'S'};
    return kLetters[parity];
}

}  // namespace
}  // namespace ftstandin

using namespace ftstandin;

// STANDIN_EXPORT_ATTRIBUTE makes a function visible outside the library; each
// system has its own (see CMakeLists.txt).
#define STANDIN_EXPORT extern "C" STANDIN_EXPORT_ATTRIBUTE

// The only entry point that rereads the configuration unconditionally. An environment change
// between tests therefore shows at the next listing, while open converters keep the entries they
// copied.
STANDIN_EXPORT FT_STATUS FT_CreateDeviceInfoList(DWORD* numDevs) {
    std::unique_lock lock(standin.mutex);
    Call call("FT_CreateDeviceInfoList");
    // Each listing looks again, as plugging converters in and out would show.
    standin.ReadConfig();
    // Lingers after ReadConfig, so this call's delay and failure come from the freshly read
    // configuration.
    standin.Linger("FT_CreateDeviceInfoList", lock);
    if (auto failure = standin.FailureFor("FT_CreateDeviceInfoList")) {
        return call.Finish(*failure);
    }
    if (numDevs == nullptr) {
        return call.Finish(FT_INVALID_PARAMETER);
    }
    *numDevs = static_cast<DWORD>(standin.config.converters.size());
    // The logged result is the count.
    return call.Finish(FT_OK, std::to_string(*numDevs));
}

// Writes one node per listed converter into dest without knowing its size. The caller must size
// dest from the count FT_CreateDeviceInfoList gave, against the same configuration.
STANDIN_EXPORT FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* dest, DWORD* numDevs) {
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_GetDeviceInfoList", lock);
    Call call("FT_GetDeviceInfoList");
    if (auto failure = standin.FailureFor("FT_GetDeviceInfoList")) {
        return call.Finish(*failure);
    }
    if (dest == nullptr || numDevs == nullptr) {
        return call.Finish(FT_INVALID_PARAMETER);
    }
    const auto& converters = standin.config.converters;
    for (size_t i = 0; i < converters.size(); ++i) {
        FT_DEVICE_LIST_INFO_NODE& node = dest[i];
        OpenConverter* open = standin.FindByIndex(static_cast<int>(i));
        // An open converter reports the flag and its live handle; a closed one reports 0 and a
        // null handle.
        node.Flags = open != nullptr ? kFlagOpened : 0;
        node.Type = kDeviceType232R;
        node.ID = converters[i].id;
        node.LocId = converters[i].locId;
        CopyText(node.SerialNumber, sizeof node.SerialNumber, converters[i].serialNumber);
        CopyText(node.Description, sizeof node.Description, converters[i].description);
        node.ftHandle = open;
    }
    *numDevs = static_cast<DWORD>(converters.size());
    return call.Finish(FT_OK, std::to_string(*numDevs));
}

// Accepts any vendor and product ids and only logs them. Only an injected failure or delay changes
// the outcome.
STANDIN_EXPORT FT_STATUS FT_Reload(WORD wVid, WORD wPid) {
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_Reload", lock);
    Call call("FT_Reload");
    call.Arg(wVid).Arg(wPid);
    if (auto failure = standin.FailureFor("FT_Reload")) {
        return call.Finish(*failure);
    }
    return call.Finish(FT_OK);
}

STANDIN_EXPORT FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) {
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_Open", lock);
    Call call("FT_Open");
    call.Arg(std::to_string(deviceNumber));
    if (auto failure = standin.FailureFor("FT_Open")) {
        return call.Finish(*failure);
    }
    if (handle == nullptr) {
        return call.Finish(FT_INVALID_PARAMETER);
    }
    const auto& converters = standin.config.converters;
    // Checks against the current list. With two converters, 2 or -1 gives FT_DEVICE_NOT_FOUND.
    if (deviceNumber < 0 || static_cast<size_t>(deviceNumber) >= converters.size()) {
        return call.Finish(FT_DEVICE_NOT_FOUND);
    }
    if (standin.FindByIndex(deviceNumber) != nullptr) {
        return call.Finish(FT_DEVICE_NOT_OPENED);  // one owner at a time
    }
    auto converter = std::make_unique<OpenConverter>();
    converter->index = deviceNumber;
    converter->config = converters[static_cast<size_t>(deviceNumber)];
    // Connects with default LineSettings, which Connect applies at once. On failure the unique_ptr
    // frees the converter and nothing is added to open.
    converter->peer = Peer::Connect(converter->config.peer, converter->line);
    if (!converter->peer) {
        return call.Finish(FT_DEVICE_NOT_OPENED);
    }
    *handle = converter.get();
    // The handle is taken before the move; the heap object's address does not change with it.
    standin.open.push_back(std::move(converter));
    return call.Finish(FT_OK);
}

STANDIN_EXPORT FT_STATUS FT_Close(FT_HANDLE handle) {
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_Close", lock);
    OpenConverter* converter = standin.Find(handle);
    Call call("FT_Close");
    call.Handle(converter);
    if (auto failure = standin.FailureFor("FT_Close")) {
        return call.Finish(*failure);
    }
    if (converter == nullptr) {
        return call.Finish(FT_INVALID_HANDLE);
    }
    // Erasing destroys the converter and its Peer, closing the descriptor. Any later use of the
    // handle gives FT_INVALID_HANDLE.
    std::erase_if(standin.open, [converter](const auto& c) { return c.get() == converter; });
    return call.Finish(FT_OK);
}

// Only stores the limits; the next FT_Read or FT_Write uses them.
STANDIN_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) {
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_SetTimeouts", lock);
    OpenConverter* converter = standin.Find(handle);
    Call call("FT_SetTimeouts");
    call.Handle(converter).Arg(readTimeout).Arg(writeTimeout);
    if (auto failure = standin.FailureFor("FT_SetTimeouts")) {
        return call.Finish(*failure);
    }
    if (converter == nullptr) {
        return call.Finish(FT_INVALID_HANDLE);
    }
    converter->readTimeoutMs = readTimeout;
    converter->writeTimeoutMs = writeTimeout;
    return call.Finish(FT_OK);
}

STANDIN_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength,
                                                   UCHAR stopBits, UCHAR parity) {
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_SetDataCharacteristics", lock);
    OpenConverter* converter = standin.Find(handle);
    Call call("FT_SetDataCharacteristics");
    call.Handle(converter).Arg(wordLength).Arg(stopBits).Arg(parity);
    if (auto failure = standin.FailureFor("FT_SetDataCharacteristics")) {
        return call.Finish(*failure);
    }
    if (converter == nullptr) {
        return call.Finish(FT_INVALID_HANDLE);
    }
    if (!ValidCharacteristics(wordLength, stopBits, parity)) {
        return call.Finish(FT_INVALID_PARAMETER);
    }
    LineSettings line = converter->line;
    line.dataBits = wordLength;
    // Code 0 becomes one stop bit and code 2 becomes two; ValidCharacteristics has ruled out any
    // other code.
    line.stopBits = stopBits == 2 ? 2 : 1;
    line.parity = ParityLetter(parity);
    // On a TCP peer or an unattached line, Apply always succeeds. Only a pseudo-terminal can
    // refuse.
    if (!converter->peer->Apply(line)) {
        return call.Finish(FT_IO_ERROR);
    }
    converter->line = line;
    return call.Finish(FT_OK);
}

// The rate is not checked here. On a pseudo-terminal, Apply refuses a rate with no termios
// constant, so 12345 gives FT_INVALID_BAUD_RATE; other peers accept any rate.
STANDIN_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_SetBaudRate", lock);
    OpenConverter* converter = standin.Find(handle);
    Call call("FT_SetBaudRate");
    call.Handle(converter).Arg(baudRate);
    if (auto failure = standin.FailureFor("FT_SetBaudRate")) {
        return call.Finish(*failure);
    }
    if (converter == nullptr) {
        return call.Finish(FT_INVALID_HANDLE);
    }
    LineSettings line = converter->line;
    line.baud = baudRate;
    if (!converter->peer->Apply(line)) {
        return call.Finish(FT_INVALID_BAUD_RATE);
    }
    converter->line = line;
    return call.Finish(FT_OK);
}

#ifndef STANDIN_WITHOUT_LATENCY_TIMER
// Compiled only when STANDIN_WITHOUT_LATENCY_TIMER is undefined. Otherwise the library exports no
// such function.
STANDIN_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR latency) {
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_SetLatencyTimer", lock);
    OpenConverter* converter = standin.Find(handle);
    Call call("FT_SetLatencyTimer");
    call.Handle(converter).Arg(latency);
    if (auto failure = standin.FailureFor("FT_SetLatencyTimer")) {
        return call.Finish(*failure);
    }
    if (converter == nullptr) {
        return call.Finish(FT_INVALID_HANDLE);
    }
    if (latency < 2) {
        return call.Finish(FT_INVALID_PARAMETER);  // the converters take 2 to 255 ms
    }
    converter->latencyMs = latency;
    return call.Finish(FT_OK);
}
#endif

// Like D2XX: returns when all the bytes asked for have come or the read
// timeout has passed, whichever is first.
STANDIN_EXPORT FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead,
                                 DWORD* bytesReturned) {
    // The lock stays held while Peer::Read waits, so every other call on any converter waits for
    // this read to end.
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_Read", lock);
    OpenConverter* converter = standin.Find(handle);
    Call call("FT_Read");
    call.Handle(converter).Arg(bytesToRead);
    if (auto failure = standin.FailureFor("FT_Read")) {
        return call.Finish(*failure);
    }
    if (converter == nullptr) {
        return call.Finish(FT_INVALID_HANDLE);
    }
    if (buffer == nullptr || bytesReturned == nullptr) {
        return call.Finish(FT_INVALID_PARAMETER);
    }
    *bytesReturned = 0;
    int got = converter->peer->Read(static_cast<char*>(buffer), static_cast<int>(bytesToRead),
                                    converter->readTimeoutMs);
    // Read gives -1 only when the line failed or hung up before any byte came. Bytes that arrived
    // before a hang-up are reported as FT_OK with their count.
    if (got < 0) {
        return call.Finish(FT_IO_ERROR);
    }
    *bytesReturned = static_cast<DWORD>(got);
    // A timeout is no error here: FT_OK with fewer bytes than asked for, possibly 0.
    return call.Finish(FT_OK, std::to_string(got));
}

STANDIN_EXPORT FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite,
                                  DWORD* bytesWritten) {
    std::unique_lock lock(standin.mutex);
    standin.Linger("FT_Write", lock);
    OpenConverter* converter = standin.Find(handle);
    Call call("FT_Write");
    call.Handle(converter).Arg(bytesToWrite);
    if (auto failure = standin.FailureFor("FT_Write")) {
        return call.Finish(*failure);
    }
    if (converter == nullptr) {
        return call.Finish(FT_INVALID_HANDLE);
    }
    if (buffer == nullptr || bytesWritten == nullptr) {
        return call.Finish(FT_INVALID_PARAMETER);
    }
    *bytesWritten = 0;
    int sent = converter->peer->Write(static_cast<const char*>(buffer),
                                      static_cast<int>(bytesToWrite), converter->writeTimeoutMs);
    // Like reads, a write cut short by its timeout gives FT_OK with the partial count. Only a
    // failure before any byte went out gives FT_IO_ERROR.
    if (sent < 0) {
        return call.Finish(FT_IO_ERROR);
    }
    *bytesWritten = static_cast<DWORD>(sent);
    return call.Finish(FT_OK, std::to_string(sent));
}

// The definitions above must keep the signatures the callers look up.
static_assert(std::is_same_v<decltype(&FT_CreateDeviceInfoList), FT_CreateDeviceInfoList_t>);
static_assert(std::is_same_v<decltype(&FT_GetDeviceInfoList), FT_GetDeviceInfoList_t>);
static_assert(std::is_same_v<decltype(&FT_Reload), FT_Reload_t>);
static_assert(std::is_same_v<decltype(&FT_Open), FT_Open_t>);
static_assert(std::is_same_v<decltype(&FT_Close), FT_Close_t>);
static_assert(std::is_same_v<decltype(&FT_SetTimeouts), FT_SetTimeouts_t>);
static_assert(std::is_same_v<decltype(&FT_SetDataCharacteristics), FT_SetDataCharacteristics_t>);
static_assert(std::is_same_v<decltype(&FT_SetBaudRate), FT_SetBaudRate_t>);
static_assert(std::is_same_v<decltype(&FT_Read), FT_Read_t>);
static_assert(std::is_same_v<decltype(&FT_Write), FT_Write_t>);
