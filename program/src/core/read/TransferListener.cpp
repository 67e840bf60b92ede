#include "TransferListener.h"

#include <QDeadlineTimer>
#include <cmath>
#include <limits>

#include "LibraryText.h"
#include "QELScale.h"
#include "RecordLayout.h"

namespace {

qint64 nowMs() {
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

constexpr qint64 kEndAfterAnyRecord = std::numeric_limits<int64_t>::max();

// The record number the library reads from a line to decide an early end:
// its first field as a number.
double recordNumberOf(QByteArrayView line) {
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray first =
        (semicolon >= 0 ? line.first(semicolon) : line).toByteArray().trimmed();
    bool ok = false;
    const double number = first.toDouble(&ok);
    return ok ? number : std::nan("");
}

}  // namespace

TransferListener::TransferListener(CVESKScaleInterface& scale, Plan plan,
                                   TransferObserver& observer)
    : scale_(scale), setup_(std::move(plan)), observer_(observer), lastCallbackMs_(nowMs()) {}

qint64 TransferListener::msSinceLastCallback() const {
    return nowMs() - lastCallbackMs_;
}

void TransferListener::onProgress(double) {
    lastCallbackMs_ = nowMs();
    // The library reports progress once per record line it stores; the share
    // is of what this read asks for, which for an incremental read is not
    // the announced count.
    const qint64 received = ++received_;
    const qint64 toFetch = toFetch_;
    const int percent =
        toFetch > 0 ? int(std::clamp<qint64>(100 * (received - 1) / toFetch, 0, 100)) : 0;
    if (percent != lastPercent_ && end_ == End::Running) {
        lastPercent_ = percent;
        observer_.transferProgressed(percent);
    }
}

void TransferListener::onStatus(int32_t status) {
    lastCallbackMs_ = nowMs();
    if (end_ != End::Running) {
        return;
    }
    switch (status) {
        case qelscale::kAlibiHeaderReceived:
            handleIdentity();
            break;
        case qelscale::kAlibiRecordsStored:
            handleTransferred();
            break;
        case qelscale::kAlibiNoAnswer:
            handleNoAnswer();
            break;
        default:
            break;
    }
}

void TransferListener::handleIdentity() {
    {
        std::lock_guard lock(endMutex_);
        if (abandoned_) {
            return;
        }
    }
    try {
        const DeviceInfo info = scale_.GetDeviceInfo();
        identity_.type = fromLibraryText(info.type);
        identity_.serialNumber = info.serialNumber;
        identity_.productionDate = fromLibraryText(info.productionDate);
        identity_.columnLine = fromLibraryText(info.recordHeader);
        announced_ = scale_.GetAlibiRecordCount();
    } catch (...) {
        // An identity the library cannot give is a column line nobody can use.
        if (claimEnd()) {
            finish(End::BadColumnLine, false);
        }
        return;
    }
    if (identity_.columnLine.isEmpty()) {
        if (claimEnd()) {
            finish(End::NoColumnLine, false);
        }
        return;
    }
    identitySeen_ = true;
    const ScaleKey key = identity_.key();
    plan_ = setup_.forced && key == setup_.forcedScale
                ? *setup_.forced
                : planRead(*setup_.snapshot, key, announced_, setup_.mode);
    // Set before the first "Salibinext" goes out: the library must not ask
    // for a record past the stop record.
    if (plan_.kind == ReadPlan::Kind::Incremental && !scale_.EndAlibiReadAfter(plan_.stopAfter)) {
        plan_.kind = ReadPlan::Kind::Full;
    }
    endAfter_ = plan_.kind == ReadPlan::Kind::Incremental ? plan_.stopAfter : 0;
    if (endAfterNext_) {
        // The operator's stop wins over the stop record.
        scale_.EndAlibiReadAfter(kEndAfterAnyRecord);
    }
    toFetch_ = plan_.kind == ReadPlan::Kind::Incremental
                   ? std::max<qint64>(announced_ - plan_.stopAfter + 1, 0)
                   : std::max<qint64>(announced_, 0);
    if (setup_.table && announced_ > 0) {
        try {
            RecordLayout::fromColumnLine(identity_.columnLine, setup_.table->texts);
        } catch (...) {
            if (claimEnd()) {
                finish(End::BadColumnLine, false);
            }
            return;
        }
    }
    observer_.transferPlanned(identity_, announced_, plan_);
}

void TransferListener::endAfterNextRecord() {
    endAfterNext_ = true;
    scale_.EndAlibiReadAfter(kEndAfterAnyRecord);
}

void TransferListener::handleTransferred() {
    if (claimEnd()) {
        finish(End::Transferred, true);
    }
}

void TransferListener::handleNoAnswer() {
    if (claimEnd()) {
        finish(End::NoAnswer, false);
    }
}

bool TransferListener::claimEnd() {
    std::lock_guard lock(endMutex_);
    if (abandoned_) {
        return false;
    }
    libraryEnded_ = true;
    return true;
}

// The library's results are valid only now: the lines are copied before
// the line is let go and the owner is told.
void TransferListener::finish(End end, bool transferred) {
    keepStoredLines();
    if (transferred && !records_.empty()) {
        const qint64 endAfter = endAfterNext_ ? kEndAfterAnyRecord : endAfter_;
        const double last = recordNumberOf(records_.line(records_.size() - 1));
        endedEarly_ = endAfter > 0 && std::isfinite(last) && last <= double(endAfter);
    }
    checkAndLetGo(end, transferred);
    observer_.transferEnded();
}

void TransferListener::checkAndLetGo(End end, bool transferred) {
    if (identitySeen_ && plan_.kind == ReadPlan::Kind::Incremental) {
        verdict_ = verifyIncremental(*setup_.snapshot, plan_, announced_, records_, transferred);
    }
    scale_.Disconnect();
    end_ = end;
}

bool TransferListener::abandon() {
    std::lock_guard lock(endMutex_);
    if (libraryEnded_) {
        return false;
    }
    abandoned_ = true;
    return true;
}

void TransferListener::collectAbandoned() {
    keepStoredLines();
    // Left part-way: the scale never sent its end line.
    endedEarly_ = identitySeen_;
    checkAndLetGo(End::Abandoned, false);
}

void TransferListener::keepStoredLines() {
    finishedAt_ = QDateTime::currentDateTime();
    records_ = storedLines(scale_);
}

// The evidence: each line exactly as it came, and what the library parsed
// from it; a line it cannot parse is kept without fields. Memory follows the
// lines that came, never the count the scale announced.
RecordSet TransferListener::storedLines(CVESKScaleInterface& scale) {
    RecordSet records;
    const qint64 count = scale.GetAlibiLineCount();
    if (count <= 0) {
        return records;
    }
    records.reserve(size_t(count), size_t(count) * 112);
    for (qint64 index = 1; index <= count; ++index) {
        const char* text = scale.GetAlibiRecordLine(index);
        const QByteArrayView line = text == nullptr ? QByteArrayView() : QByteArrayView(text);
        try {
            const AlibiRecord record = scale.GetAlibiRecord(index);
            records.append(line, &record);
        } catch (...) {
            records.append(line, nullptr);
        }
    }
    return records;
}
