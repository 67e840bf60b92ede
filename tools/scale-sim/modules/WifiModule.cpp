/*
 * Simulates the WiFi module's AT command interpreter. Receive gathers the bytes the scale passes
 * on into lines. HandleCommand sends each complete line, by its exact text or its prefix, to one
 * handler. Each handler answers through Answer into the caller's Replies, with an optional delay
 * per reply. The handlers share the module's configuration (DHCP bits, mode, access-point
 * addresses, the joined network, the saved link), which lasts as long as the object; Attach resets
 * only the line buffer and the hand-back flag. The settings decide whether answers are dropped,
 * commands echoed or every command logged.
 */
#include "modules/WifiModule.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <fstream>

#include "scale/ScaleSettings.h"

namespace scalesim {

namespace {

// ESC is the one byte that ends the module's turn on the line; Receive stops consuming just after
// it so the caller can give the rest of the buffer back to the scale.
constexpr char kEsc = 27;
// Both replies begin with CR LF, so a query such as AT+CWMODE_DEF? yields "+CWMODE_DEF:1\r\n",
// then an empty line, then OK.
const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";
// A line that grows past this without a line feed is thrown away, so an endless stream cannot grow
// pending_ without bound.
constexpr std::size_t kMaxCommand = 1024;

// Splits an AT argument list: quoted values with backslash escapes, or bare values.
bool SplitArguments(const std::string& text, std::vector<std::string>& values) {
    // Empty text yields one empty value and a trailing comma yields an empty last value, so "a,"
    // gives {"a", ""}; callers check the count and contents themselves.
    values.clear();
    std::size_t i = 0;
    // The <= lets the loop run once more after a comma at the very end, so the empty value behind
    // it is still pushed.
    while (i <= text.size()) {
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                // A backslash takes the next character literally, so a\"b inside quotes becomes
                // a"b; a backslash as the last character is kept as itself.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                value += text[i++];
            }
            if (i >= text.size()) {
                return false;  // no closing quote
            }
            // Past the closing quote only a comma or the end of the text may follow, so "ab"x is
            // refused.
            ++i;
        } else {
            // An unquoted value runs to the next comma and keeps any quote inside it as a plain
            // character.
            while (i < text.size() && text[i] != ',') {
                value += text[i++];
            }
        }
        values.push_back(value);
        if (i == text.size()) {
            return true;
        }
        if (text[i] != ',') {
            return false;
        }
        ++i;
    }
    return true;
}

bool IsIpv4(const std::string& text) {
    in_addr address{};
    // With AF_INET, inet_pton accepts only a dotted four-part decimal address, so "192.168.4" or a
    // host name fails.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool ParseInt(const std::string& text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    // from_chars rejects empty text, a leading '+' and spaces, and the whole text must be
    // consumed: "3x" fails because ptr stops before the end.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char keeps bytes above 127 out of tolower's negative range; the
        // comparison serves BSSIDs, which a program may write in either case.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool TakeCommand(const std::string& command, std::string_view name, std::string& arguments) {
    // The prefix is matched case-sensitively, so "at+cwmode_def=1" is not recognised and gets
    // ERROR.
    if (!command.starts_with(name)) {
        return false;
    }
    arguments = command.substr(name.size());
    return true;
}

}  // namespace

std::vector<AccessPoint> WifiSettings::DefaultNetworks() {
    // Two entries share the SSID Warehouse with different BSSIDs, so a join without a BSSID takes
    // the first whose password matches; Guest has an empty password and is scanned as open.
    return {
        {"VESK-Office", "tarvo2019", "a4:2b:b0:11:22:33", -48, 6},
        {"Warehouse", "palette#7", "a4:2b:b0:11:22:34", -67, 11},
        {"Warehouse", "palette#7", "c8:3a:35:0e:9d:10", -81, 1},
        {"Guest", "", "02:1a:11:f0:00:01", -74, 6},
    };
}

// echo_ starts from the settings, but ATE0 and ATE1 then change it for the object's life without
// touching settings_.echo.
WifiModule::WifiModule(const WifiSettings& settings) : settings_(settings), echo_(settings.echo) {}

void WifiModule::Attach() {
    // Clearing pending_ keeps a partial line from an earlier session out of the first command of
    // this one; the configuration, join and addresses carry over.
    handedBack_ = false;
    pending_.clear();
}

std::size_t WifiModule::Receive(std::string_view bytes, const LineState& line, bool anyBaud,
                                Replies& replies) {
    // Decided once per call: anyBaud or a line speed of 0 makes every byte heard; at any other
    // speed each byte, ESC included, is skipped and the whole buffer is reported consumed.
    const bool audible = anyBaud || line.baud == 0 || line.baud == kAlibiBaud;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!audible) {
            continue;  // the module's UART runs at 115200; other speeds are noise
        }
        const char byte = bytes[i];
        if (byte == kEsc) {
            Log("<ESC>");
            pending_.clear();
            handedBack_ = true;
            // The count includes the ESC: for "AT" followed by ESC it returns 3, and any bytes
            // after that belong to the scale.
            return i + 1;
        }
        pending_ += byte;
        // The comparison is against the whole buffer, so "+++" counts only when nothing else is
        // pending, at the start of a line.
        if (pending_ == "+++") {
            // Ends the transparent data link; it carries no line ending.
            Log("+++");
            pending_.clear();
            Answer(replies, "CLOSED\r\n");
        } else if (byte == '\n') {
            // Removes the line feed and then one carriage return, so "AT\r\n" and "AT\n" both give
            // "AT".
            std::string command = pending_.substr(0, pending_.size() - 1);
            if (!command.empty() && command.back() == '\r') {
                command.pop_back();
            }
            pending_.clear();
            HandleCommand(command, replies);
        } else if (pending_.size() > kMaxCommand) {
            // After the reset, the rest of that line up to its line feed is handled as a command
            // of its own and gets ERROR unless it happens to be a known command.
            pending_.clear();
        }
    }
    return bytes.size();
}

void WifiModule::Log(const std::string& command) const {
    // Without a path nothing is written; with one, the file is opened and appended to for each
    // command in binary mode, so the bytes stay as received.
    if (settings_.logPath.empty()) {
        return;
    }
    std::ofstream log(settings_.logPath, std::ios::binary | std::ios::app);
    log << command << '\n';
}

void WifiModule::Answer(Replies& replies, std::string text, std::chrono::milliseconds delay) {
    // Silence drops replies only: commands still change the module's state.
    if (!settings_.silent) {
        replies.push_back({std::move(text), delay});
    }
}

void WifiModule::HandleCommand(const std::string& command, Replies& replies) {
    // Empty lines, such as a bare CR LF, are neither logged nor answered.
    if (command.empty()) {
        return;
    }
    Log(command);
    // echo_ is read before ATE0 or ATE1 changes it, so ATE0 is still echoed when echo was on and
    // ATE1 is not echoed when it was off.
    if (echo_) {
        Answer(replies, command + "\r\r\n");
    }
    std::string arguments;
    // Exact texts are tested before prefixes, and the "=" and "?" forms differ in their last
    // character, so each command reaches one branch; anything else, lower case included, gets
    // ERROR.
    if (command == "AT") {
        Answer(replies, kOk);
    } else if (command == "ATE0" || command == "ATE1") {
        echo_ = command == "ATE1";
        Answer(replies, kOk);
    } else if (TakeCommand(command, "AT+CWDHCP_DEF=", arguments)) {
        SetDhcp(arguments, replies);
    } else if (command == "AT+CWDHCP_DEF?") {
        Answer(replies, "+CWDHCP_DEF:" + std::to_string(dhcpBits_) + "\r\n" + kOk);
    } else if (TakeCommand(command, "AT+CIPAP_DEF=", arguments)) {
        SetAddress(arguments, replies);
    } else if (command == "AT+CIPAP_DEF?") {
        ReportAddress(replies);
    } else if (TakeCommand(command, "AT+CWMODE_DEF=", arguments)) {
        SetMode(arguments, replies);
    } else if (command == "AT+CWMODE_DEF?") {
        Answer(replies, "+CWMODE_DEF:" + std::to_string(mode_) + "\r\n" + kOk);
    } else if (command == "AT+CWLAP") {
        ListNetworks(replies);
    } else if (TakeCommand(command, "AT+CWJAP_DEF=", arguments)) {
        Join(arguments, replies);
    } else if (command == "AT+CWJAP_DEF?") {
        ReportNetwork(replies);
    } else if (TakeCommand(command, "AT+SAVETRANSLINK=", arguments)) {
        SaveTransparentLink(arguments, replies);
    } else {
        Answer(replies, kError);
    }
}

// AT+CWDHCP_DEF=<mode>,<enable>: mode 0 access point, 1 station, 2 both.
void WifiModule::SetDhcp(const std::string& arguments, Replies& replies) {
    std::vector<std::string> values;
    int mode = 0;
    int enable = 0;
    if (!SplitArguments(arguments, values) || values.size() != 2 ||
        !ParseInt(values[0], 0, 2, mode) || !ParseInt(values[1], 0, 1, enable)) {
        Answer(replies, kError);
        return;
    }
    // Example: dhcpBits_ 3 and "1,0" give bits 2 and 3 & ~2 = 1, so DHCP stays on for the access
    // point only; mode 2 sets or clears both bits.
    const int bits = mode == 0 ? 1 : mode == 1 ? 2 : 3;
    dhcpBits_ = enable ? (dhcpBits_ | bits) : (dhcpBits_ & ~bits);
    Answer(replies, kOk);
}

void WifiModule::SetAddress(const std::string& arguments, Replies& replies) {
    std::vector<std::string> values;
    // Takes one to three addresses: the IP, then an optional gateway and netmask. Empty arguments
    // give one empty value, which fails the IPv4 check.
    if (!SplitArguments(arguments, values) || values.empty() || values.size() > 3) {
        Answer(replies, kError);
        return;
    }
    // Every value is checked before any is stored, so a bad netmask leaves the IP unchanged as
    // well.
    for (const std::string& value : values) {
        if (!IsIpv4(value)) {
            Answer(replies, kError);
            return;
        }
    }
    apIp_ = values[0];
    apGateway_ = values.size() > 1 ? values[1] : apGateway_;
    apMask_ = values.size() > 2 ? values[2] : apMask_;
    Answer(replies, kOk);
}

void WifiModule::SetMode(const std::string& arguments, Replies& replies) {
    int mode = 0;
    // The argument is parsed raw, without SplitArguments, so a quoted "1" or a space gets ERROR;
    // only 1, 2 and 3 are taken.
    if (!ParseInt(arguments, 1, 3, mode)) {
        Answer(replies, kError);
        return;
    }
    mode_ = mode;
    Answer(replies, kOk);
}

// A scan takes the module a moment; each access point is one line.
void WifiModule::ListNetworks(Replies& replies) {
    if (mode_ == 2) {
        Answer(replies, kError);  // a bare access point cannot scan
        return;
    }
    std::string list;
    for (const AccessPoint& network : settings_.networks) {
        // snprintf cuts an entry longer than 159 characters, dropping its closing parenthesis and
        // CR LF.
        char line[160];
        // Encryption is 0 for an empty password and 3 for any other; the fields are encryption,
        // SSID, RSSI, BSSID, channel.
        std::snprintf(line, sizeof line, "+CWLAP:(%d,\"%s\",%d,\"%s\",%d)\r\n",
                      network.password.empty() ? 0 : 3, network.ssid.c_str(), network.rssi,
                      network.bssid.c_str(), network.channel);
        list += line;
    }
    // The whole list is one reply delayed 150 ms, followed by OK with no delay; with no networks
    // configured the first reply is empty text.
    Answer(replies, list, std::chrono::milliseconds(150));
    Answer(replies, kOk);
}

void WifiModule::Join(const std::string& arguments, Replies& replies) {
    std::vector<std::string> values;
    // A password value is required even for an open network (an empty ""); an optional third value
    // limits the match to one BSSID, compared without regard to case.
    if (!SplitArguments(arguments, values) || values.size() < 2 || values.size() > 3) {
        Answer(replies, kError);
        return;
    }
    int found = -1;
    int matched = -1;
    // found ends on the last network whose name (and BSSID) match, and matched on the first whose
    // password matches too. Example without a BSSID: "Warehouse","x" leaves found 2 and no match,
    // so +CWJAP:2; with "palette#7", matched is 1.
    for (std::size_t i = 0; i < settings_.networks.size(); ++i) {
        const AccessPoint& network = settings_.networks[i];
        if (network.ssid != values[0] ||
            (values.size() == 3 && !EqualsIgnoringCase(network.bssid, values[2]))) {
            continue;
        }
        found = static_cast<int>(i);
        if (network.password == values[1]) {
            matched = static_cast<int>(i);
            break;
        }
    }
    // An existing join is dropped before the outcome is known, so a failed join leaves no network
    // and ReportNetwork then answers No AP.
    if (joined_ >= 0) {
        Answer(replies, "WIFI DISCONNECT\r\n");
        joined_ = -1;
    }
    if (matched < 0) {
        // 2: wrong password, 3: no such access point.
        Answer(replies, "+CWJAP:" + std::string(found < 0 ? "3" : "2") + "\r\n\r\nFAIL\r\n",
               std::chrono::milliseconds(300));
        return;
    }
    // joined_ indexes settings_.networks, which nothing here changes after construction, so
    // ReportNetwork can rely on it.
    joined_ = matched;
    Answer(replies, "WIFI CONNECTED\r\n", std::chrono::milliseconds(150));
    Answer(replies, "WIFI GOT IP\r\n", std::chrono::milliseconds(100));
    // This fault leaves out only the closing OK; both status lines are still sent, with delays of
    // 150 ms and 100 ms.
    if (!settings_.joinWithoutOk) {
        Answer(replies, kOk);
    }
}

void WifiModule::ReportNetwork(Replies& replies) {
    if (joined_ < 0) {
        Answer(replies, "No AP\r\n" + kOk);
        return;
    }
    const AccessPoint& network = settings_.networks[static_cast<std::size_t>(joined_)];
    char line[160];
    // The query lists the channel before the RSSI, the reverse of the scan line's order.
    std::snprintf(line, sizeof line, "+CWJAP_DEF:\"%s\",\"%s\",%d,%d\r\n", network.ssid.c_str(),
                  network.bssid.c_str(), network.channel, network.rssi);
    Answer(replies, line + kOk);
}

void WifiModule::ReportAddress(Replies& replies) {
    Answer(replies, "+CIPAP_DEF:ip:\"" + apIp_ + "\"\r\n+CIPAP_DEF:gateway:\"" + apGateway_ +
                        "\"\r\n+CIPAP_DEF:netmask:\"" + apMask_ + "\"\r\n" + kOk);
}

// AT+SAVETRANSLINK=1,"<ip>",<port>[,"TCP"] stores a link opened at power-up; =0 clears it.
void WifiModule::SaveTransparentLink(const std::string& arguments, Replies& replies) {
    std::vector<std::string> values;
    int port = 0;
    // "0" must stand alone. "1" needs a non-empty IP, a port from 1 to 65535 and at most one more
    // value, which is accepted without a check. Anything else gets ERROR.
    if (!SplitArguments(arguments, values) || values.empty()) {
        Answer(replies, kError);
    } else if (values[0] == "0" && values.size() == 1) {
        linkSaved_ = false;
        Answer(replies, kOk);
    } else if (values[0] == "1" && values.size() >= 3 && values.size() <= 4 && !values[1].empty() &&
               ParseInt(values[2], 1, 65535, port)) {
        // The link is only stored here; the reply is the same OK whether or not a link was saved
        // before.
        linkSaved_ = true;
        linkIp_ = values[1];
        linkPort_ = port;
        Answer(replies, kOk);
    } else {
        Answer(replies, kError);
    }
}

}  // namespace scalesim
