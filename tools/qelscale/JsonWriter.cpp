#include "JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace JsonWriter {
namespace {

constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};

bool needsEscape(uchar c) {
    return c < 0x20 || c == '"' || c == '\\' || c == 0x7f;
}

char* writeEscaped(char* out, uchar c) {
    *out++ = '\\';
    switch (c) {
        case '"':
        case '\\':
            *out++ = char(c);
            return out;
        case '\n':
            *out++ = 'n';
            return out;
        case '\r':
            *out++ = 'r';
            return out;
        case '\t':
            *out++ = 't';
            return out;
        default: {
            static const char kHex[] = "0123456789abcdef";
            const char escaped[] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
            std::memcpy(out, escaped, sizeof escaped);
            return out + sizeof escaped;
        }
    }
}

char* writeBytes(char* out, const char* bytes, qsizetype count) {
    std::memcpy(out, bytes, size_t(count));
    return out + count;
}

// |value| * 10^decimals rounded half away from zero, when it fits in 64
// bits without loss; the float's mantissa times a power of two makes it
// exact.
bool scaledMagnitude(float value, int decimals, std::uint64_t* scaled) {
    int exponent = 0;
    const float fraction = std::frexp(std::fabs(value), &exponent);
    // |value| = mantissa * 2^shift, exactly: a float has 24 significant bits.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    const int shift = exponent - 24;
    const std::uint64_t numerator = mantissa * kPowersOfTen[decimals];  // below 2^54
    if (shift >= 0) {
        if (shift > 9) {
            return false;  // 2^33 and more: rare enough for the general way
        }
        *scaled = numerator << shift;
        return true;
    }
    const int right = -shift;
    // Half a unit of the last place is added before cutting it off; a
    // numerator below 2^54 shifted 64 places or more is below one half.
    *scaled = right >= 64 ? 0 : (numerator + (std::uint64_t(1) << (right - 1))) >> right;
    return true;
}

}  // namespace

char* writeString(char* out, QByteArrayView utf8) {
    *out++ = '"';
    const char* const data = utf8.data();
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<uchar>(data[i]);
        if (needsEscape(c)) {
            out = writeBytes(out, data + plainFrom, i - plainFrom);
            out = writeEscaped(out, c);
            plainFrom = i + 1;
        }
    }
    out = writeBytes(out, data + plainFrom, utf8.size() - plainFrom);
    *out++ = '"';
    return out;
}

char* writeLibraryText(char* out, QByteArrayView text) {
    if (text.isValidUtf8()) {
        // Qt's UTF-8 decoder drops a byte-order mark at the start.
        if (text.startsWith("\xEF\xBB\xBF")) {
            text = text.sliced(3);
        }
        return writeString(out, text);
    }
    *out++ = '"';
    for (const char byte : text) {
        const auto c = static_cast<uchar>(byte);
        if (c >= 0x80) {  // Latin-1 to UTF-8
            *out++ = char(0xc0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (needsEscape(c)) {
            out = writeEscaped(out, c);
        } else {
            *out++ = byte;
        }
    }
    *out++ = '"';
    return out;
}

char* writeInteger(char* out, qint64 value) {
    return std::to_chars(out, out + kMaxIntegerBytes, value).ptr;
}

char* writeFixed(char* out, float value, int decimals) {
    if (!std::isfinite(value)) {
        return writeBytes(out, "null", 4);
    }
    decimals = std::clamp(decimals, 0, 9);
    std::uint64_t scaled = 0;
    if (!scaledMagnitude(value, decimals, &scaled)) {
        const QByteArray text = QByteArray::number(double(value), 'f', decimals);
        return writeBytes(out, text.constData(), std::min(text.size(), kMaxFixedBytes));
    }
    // Negative zero is written without its sign; a negative value that
    // rounds to zero keeps it.
    if (value < 0) {
        *out++ = '-';
    }
    out = std::to_chars(out, out + kMaxIntegerBytes, scaled / kPowersOfTen[decimals]).ptr;
    if (decimals == 0) {
        return out;
    }
    *out++ = '.';
    std::uint64_t rest = scaled % kPowersOfTen[decimals];
    for (int i = decimals - 1; i >= 0; --i) {
        out[i] = char('0' + rest % 10);
        rest /= 10;
    }
    return out + decimals;
}

void appendString(QByteArray& out, QByteArrayView utf8) {
    const qsizetype start = out.size();
    out.resize(start + maxStringBytes(utf8.size()));
    out.resize(writeString(out.data() + start, utf8) - out.constData());
}

}  // namespace JsonWriter
