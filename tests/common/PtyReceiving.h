// The waits both versions of PtyPair (tests/common, and tests/wine/include)
// build on their own ReceiveSome.
#pragma once

#include <chrono>
#include <string>

namespace qeltest {

// Everything that arrives until `quietMs` pass without a byte, or until
// `totalMs` have passed.
template <typename Pair>
std::string CollectUntilQuiet(Pair& pair, int quietMs, int totalMs) {
    std::string received;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    while (std::chrono::steady_clock::now() < end) {
        std::string chunk = pair.ReceiveSome(quietMs);
        if (chunk.empty()) {
            break;
        }
        received += chunk;
    }
    return received;
}

// Waits until the received text ends with `ending` (or contains it).
template <typename Pair>
std::string CollectUntil(Pair& pair, const std::string& ending, int totalMs) {
    std::string received;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    while (std::chrono::steady_clock::now() < end && received.find(ending) == std::string::npos) {
        received += pair.ReceiveSome(20);
    }
    return received;
}

}  // namespace qeltest
