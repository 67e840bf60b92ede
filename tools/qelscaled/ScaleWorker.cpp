/*
 * Owns one scale's line on its own thread. start builds the library object, the timers and the
 * Collection, then connectLine opens the line and checks it with an SI weight through
 * TransferRecovery. Commands enter through perform. While a collection runs they queue with a 2 s
 * deadline; otherwise execute runs them at once. setState is the one place where polling and
 * probing are switched on or off. Lost answers count towards lineLost, which closes the line and
 * starts a doubling reconnect timer.
 */
#include "ScaleWorker.h"

#include <QTimer>
#include <algorithm>

#include "Collection.h"
#include "ConnectionTarget.h"
#include "HostAddress.h"
#include "LibraryText.h"
#include "QELScale.h"
#include "TransferRecovery.h"
#include "WeighingRoute.h"

namespace {

// The library's listener ends a silent SI on its own budget in steps of
// 100 ms; the wait for its answer allows for one more step.
constexpr auto kListenerSlack = std::chrono::milliseconds(300);

// Returns the smaller of two intervals, where zero or less means "none": (0, 200) gives 200, (100,
// 0) gives 100, (100, 200) gives 100, and (0, 0) gives 0.
int nonZeroMinimum(int a, int b) {
    if (a <= 0) {
        return b;
    }
    return b <= 0 ? a : std::min(a, b);
}

}  // namespace

ScaleWorker::ScaleWorker(ScaleSettings settings, ArchiveConfig archive)
    : settings_(std::move(settings)), archive_(std::move(archive)) {}

// shutdown returns at once when scale_ is null, so this is harmless after an explicit shutdown.
ScaleWorker::~ScaleWorker() {
    shutdown();
}

void ScaleWorker::start() {
    scale_ = GetVESKScaleInstance();
    route_ = WeighingRoute::bind();
    // The timers are children of this object, so they live and fire on the worker's thread.
    auto timer = [this](bool singleShot, void (ScaleWorker::*slot)()) {
        auto* made = new QTimer(this);
        made->setSingleShot(singleShot);
        made->setTimerType(Qt::PreciseTimer);
        connect(made, &QTimer::timeout, this, slot);
        return made;
    };
    waitTimer_ = timer(true, &ScaleWorker::expireWaiting);
    reconnectTimer_ = timer(true, &ScaleWorker::connectLine);
    pollTimer_ = timer(false, &ScaleWorker::poll);
    probeTimer_ = timer(false, &ScaleWorker::probe);
    scheduleTimer_ = timer(true, &ScaleWorker::collectOnSchedule);
    // With no library object, start stops here: no Collection, no schedule and no connect attempt,
    // and the scale stays Offline.
    if (scale_ == nullptr || !route_) {
        setState(ScaleState::Offline, QStringLiteral("the QELScale library could not create its "
                                                     "scale object"));
        return;
    }
    collection_ = new Collection(scale_, archive_, this);
    // Progress only re-emits the status, which status() reads from the collection.
    connect(collection_, &Collection::progressed, this, [this] { emit statusChanged(status()); });
    connect(collection_, &Collection::finished, this, &ScaleWorker::onCollectionFinished);
    scheduleCollection();
    connectLine();
}

void ScaleWorker::shutdown() {
    // Also covers a second call, from the destructor after an explicit shutdown.
    if (scale_ == nullptr) {
        return;
    }
    // The timers stop first, so no poll, probe or reconnect fires while the line is being torn
    // down.
    for (QTimer* timer : {waitTimer_, reconnectTimer_, pollTimer_, probeTimer_, scheduleTimer_}) {
        if (timer != nullptr) {
            timer->stop();
        }
    }
    delete collection_;  // ends a running read without a signal
    collection_ = nullptr;
    WorkerAnswer closing;
    closing.outcome = WorkerAnswer::Outcome::Offline;
    closing.message = QStringLiteral("the service is stopping");
    // Every queued command still gets its one reply, as Offline.
    for (Waiting& waiting : waiting_) {
        waiting.reply(closing);
    }
    waiting_.clear();
    closeLine();
    static_cast<CVESKDeviceInterface*>(scale_)->Release();
    scale_ = nullptr;
    route_.reset();
}

// ---- the line ---------------------------------------------------------------

std::optional<ScaleConnection> ScaleWorker::resolvedConnection(QString* problem) const {
    // Serial lines pass unchanged. An Ethernet host is turned into IPv4 text on each call, so a
    // changed name record is seen on the next reconnect.
    ScaleConnection connection = settings_.connection;
    if (connection.kind == ScaleConnection::Kind::Ethernet) {
        connection.host = HostAddress::ipv4Address(settings_.connection.host);
        if (connection.host.isEmpty()) {
            *problem =
                QStringLiteral("the host name %1 is not known").arg(settings_.connection.host);
            return std::nullopt;
        }
    }
    return connection;
}

void ScaleWorker::connectLine() {
    closeLine();
    QString problem;
    // When resolution fails, `problem` is already set and the three branches below are skipped. So
    // `connection` is only dereferenced further down when it holds a value.
    const std::optional<ScaleConnection> connection = resolvedConnection(&problem);
    CVESKDeviceInterface& device = *scale_;
    if (connection && !connection->applyTo(device)) {
        problem = QStringLiteral("the library refused the line settings");
    } else if (connection && !device.Connect()) {
        problem = fromLibraryText(device.GetParameter("error")).trimmed();
        if (problem.isEmpty()) {
            problem = QStringLiteral("the connection could not be opened");
        }
    } else if (connection && !connection->applyAfterConnect(device)) {
        problem = QStringLiteral("the Ethernet module refused the line settings");
    }
    if (!problem.isEmpty()) {
        // Disconnect runs even after a partial success, such as a connect whose module settings
        // were refused.
        device.Disconnect();
        setState(ScaleState::Offline, problem);
        scheduleReconnect();
        return;
    }
    // The recovery gets the flag the last collection left, and the first SI weight taken through
    // it decides whether the line is really up.
    recovery_ = std::make_unique<TransferRecovery>(device, *connection, leftInTransfer_);
    silentExchanges_ = 0;
    if (!recovery_->run([this] { return requestSi().has_value(); })) {
        closeLine();
        setState(ScaleState::Offline, QStringLiteral("the scale does not answer"));
        scheduleReconnect();
        return;
    }
    // A working line resets the backoff, so the next failure retries after 1 s again.
    retryMs_ = kFirstRetryMs;
    // After a collection the identity is fresh; SW9 waits out its whole
    // reply timeout, which a command waiting for the line would feel.
    if (state_ == ScaleState::Offline || !identity_) {
        learnIdentity();
    }
    setState(ScaleState::Ready);
}

// SW9 answers the identity lines; a scale without it still weighs.
void ScaleWorker::learnIdentity() {
    const DeviceInfo info = scale_->ReadSW9(settings_.replyTimeoutMs);
    const QString type = fromLibraryText(info.type).trimmed();
    // An empty type keeps the identity learned earlier.
    if (!type.isEmpty()) {
        identity_ =
            ScaleIdentity{type, info.serialNumber, fromLibraryText(info.productionDate).trimmed()};
    }
}

void ScaleWorker::closeLine() {
    // The recovery holds the device, so it goes before the listener is stopped and the line
    // disconnected.
    recovery_.reset();
    if (scale_ != nullptr) {
        CVESKDeviceInterface& device = *scale_;
        device.StopListener();
        device.Disconnect();
    }
}

void ScaleWorker::lineLost(const QString& reason) {
    closeLine();
    emit lineFailed();
    setState(ScaleState::Offline, reason);
    // A line that worked before retries after 1 s, not after the delay left from earlier failures.
    retryMs_ = kFirstRetryMs;
    scheduleReconnect();
}

void ScaleWorker::scheduleReconnect() {
    // The delay doubles after each start: 1000, 2000, 4000, 8000, 16000, then 30000 ms from then
    // on.
    reconnectTimer_->start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
}

// ---- commands ---------------------------------------------------------------

void ScaleWorker::perform(const WorkerTask& task, const Reply& reply) {
    // A collection request never queues. It is answered at once, with Busy while another
    // collection runs.
    if (task.kind == WorkerTask::Kind::Collect) {
        startCollection(task.full, reply);
        return;
    }
    if (collection_ != nullptr && collection_->isRunning()) {
        // All deadlines have the same length and are appended in order, so the front entry always
        // expires first. The timer is therefore only started when idle.
        waiting_.push_back({task, reply, QDeadlineTimer(kCollectionWaitMs)});
        if (!waitTimer_->isActive()) {
            waitTimer_->start(kCollectionWaitMs);
        }
        return;
    }
    reply(execute(task));
}

WorkerAnswer ScaleWorker::execute(const WorkerTask& task) {
    WorkerAnswer answer;
    // recovery_ is null whenever the line is closed, including during a collection.
    if (state_ == ScaleState::Offline || !recovery_) {
        answer.outcome = WorkerAnswer::Outcome::Offline;
        answer.message = offlineReason_;
    } else {
        const int ms = settings_.replyTimeoutMs;
        CVESKScaleInterface* scale = scale_;
        switch (task.kind) {
            case WorkerTask::Kind::Weigh:
                answer = weigh(false);
                break;
            case WorkerTask::Kind::WeighSx3:
                answer = weigh(true);
                break;
            case WorkerTask::Kind::Tare:
                // The lambdas copy the pointer and the timeout, so recovery_->run can call them
                // again on a retry.
                answer = acknowledged([scale, ms] { return scale->SendST(ms); });
                break;
            case WorkerTask::Kind::Zero:
                answer = acknowledged([scale, ms] { return scale->SendSZ(ms); });
                break;
            case WorkerTask::Kind::Ss:
                answer = acknowledged([scale, ms] { return scale->SendSS(ms); });
                break;
            case WorkerTask::Kind::Sj:
                answer = acknowledged([scale, ms] { return scale->SendSJ(ms); });
                break;
            case WorkerTask::Kind::Low:
                answer = acknowledged([scale, ms, task] { return scale->SendSL(task.value, ms); });
                break;
            case WorkerTask::Kind::High:
                answer = acknowledged([scale, ms, task] { return scale->SendSH(task.value, ms); });
                break;
            // perform sends Collect elsewhere, so this case leaves the answer as it was made.
            case WorkerTask::Kind::Collect:
                break;
        }
    }
    // Emitted for every executed command, Offline ones included, but not for those perform queues
    // until they run.
    emit commandFinished(int(task.kind), int(answer.outcome));
    return answer;
}

WorkerAnswer ScaleWorker::weigh(bool sx3) {
    std::optional<WeighingResult> weight;
    // Every weight, whether from a client, the stream or a probe, counts towards line loss.
    recovery_->run([this, sx3, &weight] {
        weight = sx3 ? requestSx3() : requestSi();
        return weight.has_value();
    });
    noteExchange(weight.has_value());
    WorkerAnswer answer;
    if (!weight) {
        answer.outcome = WorkerAnswer::Outcome::NoAnswer;
        answer.message = QStringLiteral("the scale sent no weight");
        return answer;
    }
    answer.reading = ScaleReading{sx3, *weight, QDateTime::currentDateTimeUtc()};
    return answer;
}

WorkerAnswer ScaleWorker::acknowledged(const std::function<bool()>& command) {
    WorkerAnswer answer;
    // An acknowledged command proves the line, so the silent count restarts.
    if (recovery_->run(command)) {
        silentExchanges_ = 0;
        return answer;
    }
    answer.outcome = WorkerAnswer::Outcome::NoAnswer;
    answer.message = QStringLiteral("the scale did not acknowledge the command");
    // No acknowledgement may be a refusal as well as a dead line: a weight
    // asked next tells them apart, after this answer has gone.
    QTimer::singleShot(0, this, &ScaleWorker::probe);
    return answer;
}

std::optional<WeighingResult> ScaleWorker::requestSi() {
    // expect() comes before the request, so an answer the listener hands over early is not missed.
    route_->expect();
    scale_->RequestSI(route_->callback(), settings_.replyTimeoutMs);
    std::optional<WeighingResult> weight =
        route_->wait(std::chrono::milliseconds(settings_.replyTimeoutMs) + kListenerSlack);
    // The listener is stopped whether or not a weight came.
    static_cast<CVESKDeviceInterface*>(scale_)->StopListener();
    return weight;
}

std::optional<WeighingResult> ScaleWorker::requestSx3() {
    const WeighingResult weight = scale_->ReadSx3(settings_.replyTimeoutMs);
    return weight.received ? std::optional(weight) : std::nullopt;
}

void ScaleWorker::noteExchange(bool answered) {
    if (answered) {
        silentExchanges_ = 0;
        return;
    }
    // Two unanswered exchanges in a row mean loss. Any answer in between resets the count to zero.
    if (++silentExchanges_ >= kSilentExchangesForLoss) {
        lineLost(QStringLiteral("the scale stopped answering"));
    }
}

void ScaleWorker::probe() {
    if (state_ != ScaleState::Ready || !recovery_) {
        return;
    }
    // weigh counts the first silence itself. A second weight is asked only when the first went
    // unanswered and the line is still Ready, so one refused command alone does not drop the line.
    const WorkerAnswer answer = weigh(false);
    if (answer.outcome == WorkerAnswer::Outcome::NoAnswer && state_ == ScaleState::Ready) {
        noteExchange(weigh(false).reading.has_value());
    }
}

// ---- collections --------------------------------------------------------------

void ScaleWorker::startCollection(bool full, const Reply& reply) {
    WorkerAnswer answer;
    // Checks run in order: no Collection or Offline, then a running read. Only if the outcome is
    // still Done is the host resolved.
    if (collection_ == nullptr || state_ == ScaleState::Offline) {
        answer.outcome = WorkerAnswer::Outcome::Offline;
        answer.message = offlineReason_;
    } else if (collection_->isRunning()) {
        answer.outcome = WorkerAnswer::Outcome::Busy;
        answer.collection = collection_->status();
        answer.message = QStringLiteral("a collection is running");
    }
    QString problem;
    const std::optional<ScaleConnection> connection =
        answer.outcome == WorkerAnswer::Outcome::Done ? resolvedConnection(&problem) : std::nullopt;
    if (answer.outcome == WorkerAnswer::Outcome::Done && !connection) {
        answer.outcome = WorkerAnswer::Outcome::Offline;
        answer.message = problem;
    }
    if (answer.outcome == WorkerAnswer::Outcome::Done) {
        // The pipeline opens the line itself.
        closeLine();
        // Local time, the same clock scheduleCollection uses for the next run.
        lastCollectionStart_ = QDateTime::currentDateTime();
        collection_->start(*connection, full);
        answer.collection = collection_->status();
        // Busy makes updatePolling stop both the poll and probe timers for the length of the read.
        setState(ScaleState::Busy);
    }
    if (reply) {
        reply(answer);
    }
}

void ScaleWorker::onCollectionFinished(const CollectionStatus& status) {
    emit collectionFinished(status);
    // Saved before connectLine, because the new TransferRecovery is built from it.
    leftInTransfer_ = collection_->leftInTransfer();
    if (collection_->identity()) {
        identity_ = collection_->identity();
    }
    // The line reopens first, so queued commands run on it, or get Offline if it did not come
    // back.
    connectLine();
    answerWaiting();
}

void ScaleWorker::answerWaiting() {
    waitTimer_->stop();
    std::deque<Waiting> waiting;
    // The list is emptied before the replies run, and execute then runs each command in arrival
    // order.
    waiting.swap(waiting_);
    for (Waiting& entry : waiting) {
        entry.reply(execute(entry.task));
    }
}

void ScaleWorker::expireWaiting() {
    // Answers every entry past its deadline with Busy and the current progress. Example: entries
    // queued at 0 and 500 ms are answered at 2000 and 2500 ms.
    while (!waiting_.empty() && waiting_.front().deadline.hasExpired()) {
        WorkerAnswer answer;
        answer.outcome = WorkerAnswer::Outcome::Busy;
        answer.collection = collection_->status();
        answer.message = QStringLiteral("a collection holds the line");
        emit commandFinished(int(waiting_.front().task.kind), int(answer.outcome));
        waiting_.front().reply(answer);
        waiting_.pop_front();
    }
    if (!waiting_.empty()) {
        // The timer is re-armed for the next entry's remaining time, at least 1 ms, so an
        // already-due entry is handled on the next turn.
        waitTimer_->start(std::max<qint64>(1, waiting_.front().deadline.remainingTime()));
    }
}

void ScaleWorker::collectOnSchedule() {
    // Scheduled reads are incremental and start only on a Ready line. The next time is scheduled
    // in every case.
    if (collection_ != nullptr && !collection_->isRunning() && state_ == ScaleState::Ready) {
        startCollection(false, {});
    }
    scheduleCollection();
}

void ScaleWorker::scheduleCollection() {
    const QDateTime now = QDateTime::currentDateTime();
    // With no next time, the timer stays off and no collection starts on its own.
    const std::optional<QDateTime> next = settings_.schedule.nextAfter(now, lastCollectionStart_);
    if (next) {
        // The delay is clamped between 1 s and 24 h. A run 90 minutes ahead gives 5,400,000 ms.
        scheduleTimer_->start(int(std::clamp<qint64>(now.msecsTo(*next), 1000, 24 * 3600 * 1000)));
    }
}

// ---- the weight stream ----------------------------------------------------------

void ScaleWorker::setStreamDemand(int siIntervalMs, int sx3IntervalMs) {
    siIntervalMs_ = siIntervalMs;
    sx3IntervalMs_ = sx3IntervalMs;
    updatePolling();
}

void ScaleWorker::updatePolling() {
    const int interval = nonZeroMinimum(siIntervalMs_, sx3IntervalMs_);
    if (state_ != ScaleState::Ready) {
        pollTimer_->stop();
        probeTimer_->stop();
        return;
    }
    if (interval > 0) {
        probeTimer_->stop();
        // The timer restarts only when its interval changes, so repeated demand does not shift the
        // ticks.
        if (!pollTimer_->isActive() || pollTimer_->interval() != interval) {
            pollTimer_->start(interval);
        }
    } else {
        pollTimer_->stop();
        if (!probeTimer_->isActive()) {
            // With no stream client, a weight every 5 s still checks the line.
            probeTimer_->start(kProbeIntervalMs);
        }
    }
}

void ScaleWorker::poll() {
    const int interval = pollTimer_->interval();
    auto due = [interval](const QElapsedTimer& since, int wanted) {
        // Half a tick of slack absorbs timer jitter. With SI at 200 and Sx3 at 500, the tick is
        // 200 ms. SI is due after 100 ms, so on every tick. Sx3 is due after 400 ms, so about
        // every second tick.
        return wanted > 0 && (!since.isValid() || since.elapsed() >= wanted - interval / 2);
    };
    for (const bool sx3 : {false, true}) {
        QElapsedTimer& since = sx3 ? sinceSx3_ : sinceSi_;
        // The state is checked for each kind, because the first weigh can lose the line.
        if (state_ != ScaleState::Ready || !due(since, sx3 ? sx3IntervalMs_ : siIntervalMs_)) {
            continue;
        }
        since.start();
        const WorkerAnswer answer = weigh(sx3);
        if (answer.reading) {
            emit readingTaken(*answer.reading);
        }
    }
}

// ---- state ------------------------------------------------------------------

void ScaleWorker::setState(ScaleState state, const QString& offlineReason) {
    const bool changed = state != state_ || offlineReason != offlineReason_;
    state_ = state;
    offlineReason_ = offlineReason;
    // Polling follows the state on every call. Listeners hear only real changes, and the reason
    // comparison catches a new cause while still Offline.
    updatePolling();
    if (changed) {
        emit statusChanged(status());
    }
}

ScaleStatus ScaleWorker::status() const {
    ScaleStatus status;
    status.name = settings_.name;
    status.connection = settings_.connection.displayName();
    status.state = state_;
    status.offlineReason = offlineReason_;
    status.identity = identity_;
    // Once a Collection exists, the last read's status is listed even when it finished long ago.
    if (collection_ != nullptr) {
        status.collection = collection_->status();
    }
    return status;
}
