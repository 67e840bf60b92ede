/*
 * Implements the scale's own commands on top of the device's connection and listener. Weighing,
 * tare, zero and limit commands are plain write-and-expect exchanges. SI and the alibi memory read
 * run as dialogues on the listener thread, which calls HandleLine and HandleTimeout; these route
 * by phase to the weighing or alibi handlers, or to the base class for firmware. An alibi read
 * walks through announce, type, serial number, production date, count and header, then asks for
 * records one "Salibinext" at a time until "Malibiprn", the caller's end record or the line limit.
 * Identity values land in identity_, and the DeviceInfo getters return pointers into those
 * strings.
 */
#include "core/CVESKScale.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "core/AlibiRecordParser.h"
#include "core/ListenerPhases.h"
#include "text/TextUtil.h"
#include "wifi/WiFiModule.h"

namespace qel {
namespace {

using qelscale::kAlibiHeaderReceived;
using qelscale::kAlibiNoAnswer;
using qelscale::kAlibiRecordsStored;

// How long each alibi phase waits for a line before HandleAlibiTimeout runs; every received line
// renews it.
constexpr int32_t kAlibiBudgetMs = 200;

// Only a trailing CR LF pair is removed; a lone LF stays part of the line.
std::string_view WithoutLineEnd(std::string_view line) {
    if (line.ends_with("\r\n")) {
        line.remove_suffix(2);
    }
    return line;
}

// An identity line is "label:value"; the value is kept as sent, blanks
// included. A line without a colon is kept whole.
std::string IdentityValue(std::string_view line) {
    // For "Serial: 1234\r\n" the value is " 1234", keeping the leading blank.
    line = WithoutLineEnd(line);
    size_t colon = line.find(':');
    return std::string(colon == std::string_view::npos ? line : line.substr(colon + 1));
}

}  // namespace

CVESKScale::~CVESKScale() {
    // The listener calls into this object: it must be gone before anything
    // of it is freed.
    StopListener();
}

// ---- identity -------------------------------------------------------------

DeviceInfo CVESKScale::GetDeviceInfo() {
    // The text fields point into identity_ and change when a later ReadSW9 or alibi read rewrites
    // it. An unparsable serial number gives -1 here, but 0 in ReadSW9.
    DeviceInfo info{};
    info.type = identity_[kType].c_str();
    info.serialNumber = ParseInt32(identity_[kSerialNumber]).value_or(-1);
    info.productionDate = identity_[kProductionDate].c_str();
    info.extraText1 = nullptr;
    info.recordHeader = identity_[kRecordHeader].c_str();
    info.extraNumber = 0;
    info.extraText2 = nullptr;
    return info;
}

DeviceInfo CVESKScale::ReadSW9(int32_t timeoutMs) {
    // The buffer goes in holding the command and comes back holding the collected reply; on
    // failure it is cleared so that no identity entry is overwritten.
    std::string reply = "SW9\r\n";
    if (!SendCollect(reply, 190, timeoutMs)) {
        reply.clear();
    }
    std::vector<std::string> lines = SplitLines(reply);
    // A short reply leaves the later entries as they were, and lines beyond the seven slots are
    // dropped.
    for (size_t i = 0; i < lines.size() && i < identity_.size(); ++i) {
        identity_[i] = std::move(lines[i]);
    }
    DeviceInfo info{};
    info.type = identity_[kType].c_str();
    info.serialNumber = ParseInt32(identity_[kSerialNumber]).value_or(0);
    info.productionDate = identity_[kProductionDate].c_str();
    info.extraText1 = identity_[kText4].c_str();
    info.recordHeader = identity_[kRecordHeader].c_str();
    info.extraNumber = ParseInt32(identity_[kText6]).value_or(0);
    info.extraText2 = identity_[kText7].c_str();
    return info;
}

// ---- alibi memory ---------------------------------------------------------

void CVESKScale::StopAlibiListener() {
    // A read still running appends to the list and calls the callbacks that
    // are about to be replaced.
    if (IsAlibiPhase(Phase())) {
        StopListener();
    }
}

bool CVESKScale::StartAlibiRead(ProgressCallback onProgress, StatusCallback onStatus) {
    if (OnListenerThread()) {
        return false;  // a callback cannot wait for its own dialogue to end
    }
    // Only an alibi dialogue is stopped here; any other listener is left to SendAndListen, which
    // interrupts it and may resume it afterwards.
    StopAlibiListener();
    onProgress_ = onProgress;
    onStatus_ = onStatus;
    retried_ = false;
    endAfterRecord_ = 0;
    recordLines_.clear();
    // Releases the memory of the previous read as well as its lines.
    recordLines_.shrink_to_fit();
    return SendAndListen(kPhaseTransferAnnounced, "Salibitrn\r\n", kAlibiBudgetMs);
}

int64_t CVESKScale::GetAlibiRecordCount() {
    return recordCount_;
}

AlibiRecord CVESKScale::GetAlibiRecord(int64_t index) {
    // Indices are 1-based and bounded by the lines actually held, not by the announced count; 0 or
    // anything past the end throws.
    if (index < 1 || static_cast<uint64_t>(index) > recordLines_.size()) {
        throw std::out_of_range("List index out of bounds (" + FormatInt(index) + ")");
    }
    const std::string& line = recordLines_[static_cast<size_t>(index - 1)];
    return ParseAlibiRecord(line, fieldSlots_,
                            [this](const std::string& unit) { return UnitCode(unit.c_str()); });
}

int64_t CVESKScale::GetAlibiLineCount() {
    return static_cast<int64_t>(recordLines_.size());
}

const char* CVESKScale::GetAlibiRecordLine(int64_t index) {
    // Out-of-range indices give null here, where GetAlibiRecord throws.
    if (index < 1 || index > GetAlibiLineCount()) {
        return nullptr;
    }
    // The copy keeps the returned pointer valid until the next call, even if a new read clears
    // recordLines_.
    recordLineSlot_ = recordLines_[static_cast<size_t>(index - 1)];
    return recordLineSlot_.c_str();
}

bool CVESKScale::EndAlibiReadAfter(int64_t recordId) {
    // Zero is accepted and means no early end, since IsEndRecord needs a positive value.
    if (recordId < 0) {
        return false;
    }
    endAfterRecord_ = recordId;
    return true;
}

bool CVESKScale::HandleAlibiLine(const std::string& line, int32_t& remainingMs) {
    // Each line clears the retry flag, so a retry only answers a silence that follows the latest
    // line.
    remainingMs = kAlibiBudgetMs;
    retried_ = false;
    switch (Phase()) {
        // Any line at all counts as the scale's answer to "Salibitrn"; its text is not checked.
        case kPhaseTransferAnnounced:
            SwitchToTransferSpeed();
            return false;
        case kPhaseType:
            identity_[kType] = IdentityValue(line);
            SetPhase(kPhaseSerialNumber);
            return false;
        case kPhaseSerialNumber:
            identity_[kSerialNumber] = IdentityValue(line);
            SetPhase(kPhaseProductionDate);
            return false;
        case kPhaseProductionDate:
            identity_[kProductionDate] = IdentityValue(line);
            SetPhase(kPhaseCount);
            return false;
        case kPhaseCount: {
            auto count = ParseInt32(IdentityValue(line));
            if (!count) {
                throw std::invalid_argument("'" + IdentityValue(line) + "' is not a valid integer");
            }
            recordCount_ = *count;
            SetPhase(kPhaseHeader);
            return false;
        }
        case kPhaseHeader:
            // The header is kept whole, CR LF included, unlike the identity values.
            identity_[kRecordHeader] = line;
            // The atomic callback is loaded once, so the test and the call use the same pointer
            // even if a new read replaces it meanwhile.
            if (StatusCallback onStatus = onStatus_) {
                onStatus(kAlibiHeaderReceived);
            }
            SetPhase(kPhaseRecords);
            Send("Salibinext\r\n");
            return false;
        default:
            // The end marker is checked before record handling, so it is never stored as a record.
            if (ContainsNoCase(line, "Malibiprn")) {
                FinishAlibiRead();
                return true;
            }
            return HandleRecordLine(line);
    }
}

// The scale switches to the transfer speed after "Salibitrn"; so does the
// library, remembering the line's settings for the end of the read.
void CVESKScale::SwitchToTransferSpeed() {
    SaveLineSettings();
    SetParameter("baud", "115200");
    SetParameter("parity", "E");
    Send("Salibiprn\r\n");
    SetPhase(kPhaseType);
}

bool CVESKScale::HandleRecordLine(const std::string& line) {
    const double recordNumber = RecordNumberForProgress(line);
    if (ProgressCallback onProgress = onProgress_) {
        // Progress rises as record numbers fall: with 100 records announced, record 100 gives 0
        // and record 25 gives 0.75. Zero or negative counts report 0.
        const double fraction =
            recordCount_ > 0 ? (static_cast<double>(recordCount_) - recordNumber) / recordCount_
                             : 0;
        onProgress(fraction);
    }
    // Stored before the end check, so the end record itself is kept.
    recordLines_.push_back(line);
    if (IsEndRecord(recordNumber)) {
        // The caller holds every older record: leave the rest of the transfer unread.
        FinishAlibiRead();
        return true;
    }
    if (HoldsAllLinesItMay()) {
        // A peer that never stops sending records would otherwise keep the
        // read going, and its memory growing, for good.
        TraceFailure("alibi read",
                     Failure(FailureCode::kInvalid,
                             "the scale announced " + FormatInt(recordCount_) +
                                 " records and is still sending after " +
                                 FormatInt(static_cast<int64_t>(recordLines_.size())) +
                                 " lines: the read ends there"));
        FinishAlibiRead();
        return true;
    }
    Send("Salibinext\r\n");
    return false;
}

// A record number that is no finite number never ends the read early.
bool CVESKScale::IsEndRecord(double recordNumber) const {
    // With 40 set, records 40 or lower end the read and record 41 does not; 0 never ends it.
    const int64_t endAfter = endAfterRecord_;
    return endAfter > 0 && std::isfinite(recordNumber) &&
           recordNumber <= static_cast<double>(endAfter);
}

bool CVESKScale::HoldsAllLinesItMay() const {
    // A negative announced count counts as zero, so the limit is at least kAlibiExtraLines.
    const int64_t limit = std::max<int64_t>(recordCount_, 0) + qelscale::kAlibiExtraLines;
    return static_cast<int64_t>(recordLines_.size()) >= limit;
}

void CVESKScale::FinishAlibiRead() {
    // Puts back the rate and parity saved in SwitchToTransferSpeed before the caller is told the
    // records are stored.
    RestoreLineSettings();
    if (StatusCallback onStatus = onStatus_) {
        onStatus(kAlibiRecordsStored);
    }
}

void CVESKScale::HandleAlibiTimeout(int32_t& remainingMs) {
    switch (Phase()) {
        // The first silence repeats the announcement; a second one goes on with the transfer speed
        // as if the scale had answered.
        case kPhaseTransferAnnounced:
            remainingMs = kAlibiBudgetMs;
            if (!retried_) {
                Send("Salibitrn\r\n");
                retried_ = true;
            } else {
                SwitchToTransferSpeed();
            }
            break;
        case kPhaseType:
            if (StatusCallback onStatus = onStatus_) {
                onStatus(kAlibiNoAnswer);
            }
            break;
        // Each silence asks again, but the budget is renewed only for the first one after a line.
        case kPhaseRecords:
            Send("Salibinext\r\n");
            if (!retried_) {
                remainingMs = kAlibiBudgetMs;
                retried_ = true;
            }
            break;
        default:
            break;
    }
}

// ---- weighing commands ----------------------------------------------------

bool CVESKScale::SendST(int32_t timeoutMs) {
    return SendExpect("ST\r\n", "MT\r\n", timeoutMs);
}

bool CVESKScale::SendSZ(int32_t timeoutMs) {
    return SendExpect("SZ\r\n", "MZ\r\n", timeoutMs);
}

bool CVESKScale::SendSS(int32_t timeoutMs) {
    return SendExpect("SS\r\n", "MS\r\n", timeoutMs);
}

bool CVESKScale::SendSL(double value, int32_t timeoutMs) {
    return SendExpect("SL" + FormatGeneral(value) + "\r\n", "ML\r\n", timeoutMs);
}

bool CVESKScale::SendSH(double value, int32_t timeoutMs) {
    return SendExpect("SH" + FormatGeneral(value) + "\r\n", "MH\r\n", timeoutMs);
}

WeighingResult CVESKScale::ReadSx3(int32_t timeoutMs) {
    WeighingResult result{};
    std::string reply = "Sx3\r\n";
    // The reply buffer starts out holding the command, as in ReadSW9.
    if (!SendCollect(reply, 16, timeoutMs)) {
        reply.clear();  // a transport that cannot send leaves the command here
    }
    result.received = !reply.empty();
    // Any "S" anywhere in the reply, in either case, counts as stable.
    result.status =
        ContainsNoCase(reply, "S") ? qelscale::kWeighingStable : qelscale::kWeighingUnstable;
    std::string_view trimmed = Trim(reply);
    result.unit = UnitCode(std::string(trimmed).c_str());
    // The value skips the first character and the last two: trimmed "H123.4kg" (8 chars) gives
    // substr(1, 5) = "123.4". Without an "H", or with 3 chars or fewer, the value stays 0.
    if (ContainsNoCase(trimmed, "H") && trimmed.size() > 3) {
        result.value = LeadingDouble(trimmed.substr(1, trimmed.size() - 3)).value_or(0);
    }
    // Sx3 never reports a high or low flag.
    result.noHighLow = true;
    return result;
}

bool CVESKScale::RequestSI(WeighingCallback onWeight, int32_t timeoutMs) {
    // Checked before onWeight_ is replaced, so a refused call leaves the running callback in
    // place.
    if (OnListenerThread()) {
        return false;
    }
    onWeight_ = onWeight;
    return SendAndListen(kPhaseWeighingReply, "SI\r\n", timeoutMs);
}

// "SI" reply: sign in column 1, value in columns 2 to 11, unit in 11 to 13.
bool CVESKScale::HandleWeighingLine(const std::string& line) {
    WeighingResult result{};
    result.received = true;
    // An "H" or "L" anywhere in the line, in either case, clears this flag.
    result.noHighLow = !ContainsNoCase(line, "H") && !ContainsNoCase(line, "L");
    const std::string_view text(line);
    // The starts are clamped to the line's length so that a short line yields empty pieces and no
    // out_of_range; a line under two characters gives value 0.
    result.unit = UnitCode(std::string(text.substr(std::min<size_t>(10, text.size()), 3)).c_str());
    result.status = qelscale::kWeighingStable;
    result.value = LeadingDouble(text.substr(std::min<size_t>(1, text.size()), 10)).value_or(0);
    // Only the first column carries the sign; the value text is read unsigned.
    if (text.starts_with('-')) {
        result.value = -result.value;
    }
    if (WeighingCallback onWeight = onWeight_) {
        onWeight(result);
    }
    // One reply ends the SI dialogue.
    return true;
}

// Checks are substring matches in table order: "12.5 kg" matches "kg" before reaching "g", and
// "ozt" is tested before "oz".
int32_t CVESKScale::UnitCode(const char* text) {
    using namespace qelscale;
    // A symbol that holds a shorter one comes first, so each finds its own.
    static constexpr std::pair<std::string_view, int32_t> kUnits[] = {
        {"ct", kUnitCarat}, {"mg", kUnitMilligram},  {"kg", kUnitKilogram},
        {"lb", kUnitPound}, {"ozt", kUnitTroyOunce}, {"oz", kUnitOunce},
        {"gr", kUnitGrain}, {"g", kUnitGram},        {"dwt", kUnitPennyweight},
        {"N", kUnitNewton},
    };
    if (text == nullptr) {
        return kUnitNone;
    }
    for (const auto& [symbol, code] : kUnits) {
        if (ContainsNoCase(text, symbol)) {
            return code;
        }
    }
    return kUnitNone;
}

// ---- handlers -------------------------------------------------------------

bool CVESKScale::HandleLine(const std::string& line, int32_t& remainingMs) {
    // The SI phase is checked first, then the alibi phases; every other phase goes to the device's
    // firmware handling.
    const int32_t phase = Phase();
    if (phase == kPhaseWeighingReply) {
        return HandleWeighingLine(line);
    }
    if (IsAlibiPhase(phase)) {
        return HandleAlibiLine(line, remainingMs);
    }
    return CVESKDevice::HandleLine(line, remainingMs);
}

void CVESKScale::HandleTimeout(int32_t& remainingMs) {
    if (IsAlibiPhase(Phase())) {
        HandleAlibiTimeout(remainingMs);
        return;
    }
    CVESKDevice::HandleTimeout(remainingMs);
}

// ---- WiFi -----------------------------------------------------------------

bool CVESKScale::SetWiFiParameter(const char* key, const char* value) {
    // The WiFi module exists only after a successful Connect, until Disconnect or a change of
    // transport; without it setting fails and queries give null.
    return WiFi() != nullptr && WiFi()->Configure(key, value);
}

const char* CVESKScale::GetWiFiParameter(const char* key) {
    return WiFi() != nullptr ? WiFi()->Query(key) : nullptr;
}

}  // namespace qel
