// Bytes as hexadecimal text, for datagrams on the peer broker's text lines
// (tests/wine/broker/UdpSession.h): both sides use this header.
#pragma once

#include <string>
#include <string_view>

namespace hexbytes {

inline std::string ToHex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Pairs of hexadecimal digits; a digit that is none reads as 0.
inline std::string FromHex(std::string_view text) {
    auto value = [](char digit) {
        return digit >= '0' && digit <= '9'   ? digit - '0'
               : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
               : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                              : 0;
    };
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes += static_cast<char>(value(text[i]) * 16 + value(text[i + 1]));
    }
    return bytes;
}

}  // namespace hexbytes
