/*
 * Locale-independent text helpers for the scale protocol. Its byte tests are plain comparisons, so
 * no result depends on the process locale. Parsing comes at two strictness levels: ParseInt32
 * accepts a whole trimmed text or nothing, while LeadingInt32 and LeadingDouble take whatever
 * number a text starts with, as C's atol and strtod do. FormatGeneral rewrites the output of
 * to_chars into the scale's exponent form, and NaturalLess and SplitLines walk texts by index
 * without copying them.
 */
#include "text/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qel {
namespace {

// The unsigned cast makes bytes 128 and up count as text, so Trim keeps them; only bytes 0 to 32
// are removed.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view SkipLeadingBlanks(std::string_view text) {
    // C's isspace in the "C" locale: blank, \t \n \v \f \r.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    return text.substr(i);
}

// The digits `text` starts with.
std::string_view DigitRun(std::string_view text) {
    size_t end = 0;
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    return text.substr(0, end);
}

// A run of digits as its value is written: "007" as "7", "000" as "0".
std::string_view WithoutLeadingZeros(std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    return digits;
}

}  // namespace

bool IsName(const char* text, const char* name) {
    return std::strcmp(text, name) == 0;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlankOrControl(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    // An empty part matches any text, including an empty one.
    if (part.empty()) {
        return true;
    }
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                          [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
    return it != text.end();
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    text = Trim(text);
    // from_chars takes '-' but not '+', so a leading '+' is stripped here. A second sign after it
    // ("+-5", "++5") is refused, since the rest would otherwise parse as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing bytes ("12a", "1 2"). A value outside int32 ("3000000000")
    // fails through result_out_of_range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int32_t LeadingInt32(std::string_view text) {
    text = SkipLeadingBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    uint32_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) {
            break;
        }
        // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour: "4294967297" gives 1.
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    if (negative) {
        // "-5" becomes 4294967291 here, and the cast below turns it back into -5.
        value = 0u - value;
    }
    return static_cast<int32_t>(value);
}

std::optional<double> LeadingDouble(std::string_view text) {
    text = SkipLeadingBlanks(text);
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // from_chars accepts neither a leading '+' nor a leading '.', both of
    // which the scale may send ("+1.5", ".5").
    std::string buffer;
    // "-.5" arrives here as ".5" and is parsed as "0.5". Body then views the local buffer, which
    // lives until the return.
    if (body.starts_with('.')) {
        buffer = "0";
        buffer.append(body);
        body = buffer;
    }
    double value = 0;
    auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Nothing decoded, so a lone sign ("-") or a text like "abc" gives no value.
    if (end == body.data()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // As C does: a huge magnitude saturates, a tiny one becomes 0.
        std::string_view consumed(body.data(), static_cast<size_t>(end - body.data()));
        // Only a '-' right after the exponent letter counts as tiny: "1e-400" gives 0, while
        // "1e400" gives HUGE_VAL. The sign is applied afterwards, so "-1e400" gives -HUGE_VAL.
        size_t e = consumed.find_first_of("eE");
        bool tiny =
            e != std::string_view::npos && e + 1 < consumed.size() && consumed[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

std::string FormatGeneral(double value) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "INF" : "-INF";
    }
    if (value == 0) {
        return "0";  // negative zero too
    }
    char buffer[32];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (error != std::errc()) {
        return "0";
    }
    const std::string_view text(buffer, static_cast<size_t>(end - buffer));
    const size_t e = text.find('e');
    if (e == std::string_view::npos) {
        return std::string(text);
    }
    // The exponent comes as C writes it ("e+05", "e-07"); the form the
    // scale's texts have always had is "E5", "E-7".
    std::string_view exponent = text.substr(e + 1);
    // to_chars always writes a sign after 'e', so remove_prefix drops either sign. Worked example:
    // "1.5e-07" has exponent "-07", which becomes "07", then "7", giving "1.5E-7".
    const bool negative = exponent.starts_with('-');
    exponent.remove_prefix(1);
    std::string out(text.substr(0, e));
    out += negative ? "E-" : "E";
    out += WithoutLeadingZeros(exponent);
    return out;
}

bool NaturalLess(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Stripped runs of different lengths compare by length, and runs of equal length compare
        // by bytes, which matches their numeric order. Worked example: "ttyS2" vs "ttyS10" gives
        // x="2", y="10", so 1 < 2 and the result is true. Equal values written with different
        // zeros ("07", "7") fall through, and each index skips its own run.
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::string_view x = DigitRun(a.substr(i));
            const std::string_view y = DigitRun(b.substr(j));
            const std::string_view xValue = WithoutLeadingZeros(x);
            const std::string_view yValue = WithoutLeadingZeros(y);
            if (xValue.size() != yValue.size()) {
                return xValue.size() < yValue.size();
            }
            if (xValue != yValue) {
                return xValue < yValue;
            }
            i += x.size();
            j += y.size();
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // Once one text is used up, the shorter rest is less: "ab" sorts before "abc". Equal names
    // give false.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // CR LF is taken as one break, so "a\r\n\nb" gives "a", "", "b". An empty text gives no
        // lines.
        bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crlf ? 2 : 1);
    }
    return lines;
}

std::string FormatInt(int64_t value) {
    char buffer[24];
    // 24 bytes hold the longest int64 text, "-9223372036854775808" at 20 characters, so the error
    // is not checked.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return std::string(buffer, end);
}

}  // namespace qel
