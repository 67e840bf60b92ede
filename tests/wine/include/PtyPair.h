// The tests' pseudo-terminal pair, under wine. A Windows program cannot make
// a pseudo-terminal, so the peer broker makes it on the Linux side and maps
// its slave to a COM port: the library opens SlavePath() ("\\.\COM12"), and
// the test plays the master side over the broker's relay. Same interface as
// tests/common/PtyPair.h, which the Linux build uses.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "BrokerConnection.h"
#include "PtyReceiving.h"

namespace qeltest {

class PtyPair {
public:
    PtyPair() {
        std::istringstream answer(control_.Ask("pty"));
        std::string ok;
        int com = 0;
        int dataPort = 0;
        answer >> ok >> com >> dataPort;
        slavePath_ = "\\\\.\\COM" + std::to_string(com);
        data_ =
            std::make_unique<BrokerConnection>(control_.Host() + ":" + std::to_string(dataPort));
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }

    // The far end hangs up, as when a converter is pulled out.
    void CloseMaster() {
        std::lock_guard lock(controlMutex_);
        if (!hungUp_) {
            control_.Ask("hangup");
            hungUp_ = true;
        }
    }

    void Send(const std::string& bytes) { data_->Send(bytes); }

    // Everything that arrives until `quietMs` pass without a byte, or until
    // `totalMs` have passed.
    std::string ReceiveUntilQuiet(int quietMs, int totalMs = 5000) {
        return CollectUntilQuiet(*this, quietMs, totalMs);
    }

    // Waits until the received text ends with `ending` (or contains it).
    std::string ReceiveUntil(const std::string& ending, int totalMs = 3000) {
        return CollectUntil(*this, ending, totalMs);
    }

    std::string ReceiveSome(int timeoutMs) {
        return WaitUntilReadable(timeoutMs) ? ReadAvailable() : std::string();
    }

    bool WaitUntilReadable(int timeoutMs) const { return data_->WaitReadable(timeoutMs); }

    std::string ReadAvailable() { return data_->ReadAvailable(); }

    // The line speed the library programmed on the slave.
    int SlaveBaud() const {
        std::lock_guard lock(controlMutex_);
        std::istringstream answer(control_.Ask("speed"));
        std::string ok;
        int baud = 0;
        answer >> ok >> baud;
        return baud;
    }

private:
    // A peer thread and the test may both ask; one question at a time.
    mutable std::mutex controlMutex_;
    mutable BrokerConnection control_;
    std::unique_ptr<BrokerConnection> data_;
    std::string slavePath_;
    bool hungUp_ = false;
};

}  // namespace qeltest
