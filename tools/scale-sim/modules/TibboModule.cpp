/*
 * Simulates the Ethernet module's management command set, turning one command string into an
 * optional reply string. Handle settles the silent, empty, refused and "X" cases, then dispatches
 * by mode. Normal mode reads and sets the shared ModuleSerial's baud and parity and tracks login,
 * while loading mode accepts an image in numbered blocks. "N" from a logged-in session enters
 * loading mode, "Q" prepares a load, "D" packets add blocks, and "E" writes the image and leaves.
 */
#include "modules/TibboModule.h"

#include <cstdio>
#include <fstream>

namespace scalesim {

namespace {

constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr char kParities[] = {'N', 'E', 'O'};
constexpr std::size_t kBlockSize = 128;

// The module writes each byte of its address with three digits, so every field after
// it sits at a fixed place.
std::string PadMac(const std::string& mac) {
    std::string padded;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = mac.find('.', start);
        const std::string part = mac.substr(start, dot - start);
        char byte[8];
        std::snprintf(byte, sizeof byte, "%03d", std::atoi(part.c_str()));
        padded += byte;
        if (dot == std::string::npos) {
            return padded;
        }
        padded += '.';
        start = dot + 1;
    }
}

// A single digit after the command name, within [0, count).
bool IndexArgument(std::string_view command, std::size_t nameLength, int count, int& index) {
    // E.g. "PBR5" with nameLength 3 and count 8 gives index 5, while "PBR8" and "PBR12" are
    // rejected.
    if (command.size() != nameLength + 1 || command[nameLength] < '0' ||
        command[nameLength] >= '0' + count) {
        return false;
    }
    index = command[nameLength] - '0';
    return true;
}

int BaudIndex(int baud) {
    for (int i = 0; i < 8; ++i) {
        if (kBauds[i] == baud) {
            return i;
        }
    }
    // A baud outside the table reports index 3, which is the place of 9600 in kBauds.
    return 3;
}

int ParityIndex(char parity) {
    return parity == 'E' ? 1 : parity == 'O' ? 2 : 0;
}

// "A" and the index. Appended rather than added to the literal: GCC 12
// warns (-Wrestrict) about the insert that "A" + std::string compiles to.
std::string AcceptedIndex(int index) {
    std::string reply = "A";
    reply += std::to_string(index);
    return reply;
}

}  // namespace

TibboModule::TibboModule(const TibboSettings& settings, ModuleSerial& serial)
    : settings_(settings),
      serial_(serial),
      paddedMac_(PadMac(settings.mac)),
      loading_(settings.startInLoading) {}

std::string TibboModule::Identity() const {
    return "A" + paddedMac_ + "/0000/" + (loading_ ? "L" : "N") + "----/" + settings_.owner + "/" +
           settings_.deviceName;
}

bool TibboModule::Refused(std::string_view command) const {
    const std::string& refused = settings_.refuseCommand;
    if (refused.empty()) {
        return false;
    }
    // Commands that carry an argument are matched by their name alone.
    const bool takesArgument = refused == "PBR" || refused == "PPR" || refused == "D";
    // A refused "PBR" therefore also refuses "PBR5", while any other name must match the whole
    // command.
    return takesArgument ? command.starts_with(refused) : command == refused;
}

std::optional<std::string> TibboModule::Handle(std::string_view command) {
    if (settings_.silent) {
        return std::nullopt;
    }
    // Checked here so that no later code reads command[0] of an empty command.
    if (command.empty()) {
        return "C";
    }
    if (Refused(command)) {
        return "D";
    }
    // Identity is answered in both modes.
    if (command == "X") {
        return Identity();
    }
    return loading_ ? HandleLoading(command) : HandleNormal(command);
}

std::string TibboModule::HandleNormal(std::string_view command) {
    int index = 0;
    if (command == "V") {
        return "A" + settings_.version;
    }
    if (command == "L") {
        loggedIn_ = true;
        return "A";
    }
    if (command == "O") {
        loggedIn_ = false;
        return "A";
    }
    if (command == "GBR") {
        return AcceptedIndex(BaudIndex(serial_.baud));
    }
    if (command == "GPR") {
        return AcceptedIndex(ParityIndex(serial_.parity));
    }
    if (command.starts_with("PBR")) {
        if (!IndexArgument(command, 3, 8, index)) {
            return "C";
        }
        // This writes through the ModuleSerial reference, so everything sharing that object sees
        // the change; "PBR5" sets 38400.
        serial_.baud = kBauds[index];
        return "A";
    }
    if (command.starts_with("PPR")) {
        if (!IndexArgument(command, 3, 3, index)) {
            return "C";
        }
        serial_.parity = kParities[index];
        return "A";
    }
    if (command == "N") {
        // Only a logged-in session may restart the module into its loader.
        if (!loggedIn_) {
            return "D";
        }
        loading_ = true;
        prepared_ = false;
        return "A";
    }
    // Loader commands outside loading mode get "R".
    if (command == "Q" || command == "E" || command[0] == 'D') {
        return "R";
    }
    return "C";
}

std::string TibboModule::HandleLoading(std::string_view command) {
    if (command == "Q") {
        prepared_ = true;
        nextBlock_ = 0;
        image_.clear();
        return "A";
    }
    if (command[0] == 'D') {
        return AcceptBlock(command);
    }
    if (command == "E") {
        return EndLoad();
    }
    if (command == "V") {
        return "Aloader";
    }
    // Every other command gets "R" while loading, including login and the serial settings.
    return "R";
}

std::string TibboModule::AcceptBlock(std::string_view packet) {
    // A packet is "D", a two-byte block number and 1 to 128 data bytes, so 4 to 131 bytes in all;
    // without a preceding "Q", every block fails.
    if (!prepared_ || packet.size() < 4 || packet.size() > 3 + kBlockSize) {
        return "F";
    }
    // The number is big-endian: bytes 0x01 0x02 give block 258.
    const int number =
        (static_cast<unsigned char>(packet[1]) << 8) | static_cast<unsigned char>(packet[2]);
    if (number == settings_.refuseBlock) {
        return "F";
    }
    const std::string_view data = packet.substr(3);
    // E.g. with nextBlock_ at 3, block 2 sent again cuts image_ back to 256 bytes and appends the
    // new data; before any block is accepted nextBlock_ - 1 is -1, so nothing matches.
    if (number == nextBlock_ - 1 && image_.size() >= kBlockSize * number) {
        // The same block again (its answer was lost): it replaces the stored copy.
        image_.resize(kBlockSize * number);
        image_.append(data);
        return "A";
    }
    // Only full blocks may come before another one.
    if (number != nextBlock_ || image_.size() != kBlockSize * number) {
        // A short block can therefore only be the last one: after it, image_ is no longer 128
        // times nextBlock_, and every new block gets "F".
        return "F";
    }
    image_.append(data);
    ++nextBlock_;
    return "A";
}

std::string TibboModule::EndLoad() {
    if (!prepared_) {
        return "R";
    }
    if (!settings_.imageOutPath.empty()) {
        // Truncates any earlier file and writes the blocks exactly as received.
        std::ofstream out(settings_.imageOutPath, std::ios::binary | std::ios::trunc);
        out << image_;
    }
    prepared_ = false;
    // Loading mode ends unless stayInLoading is set; because the login is cleared, re-entering the
    // loader needs "L" and "N" again, and staying in it needs a new "Q".
    loading_ = settings_.stayInLoading;
    loggedIn_ = false;
    return "A";
}

}  // namespace scalesim
