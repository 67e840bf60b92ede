/*
 * Keeps per-scale and per-status-code counters for the service and renders them as Prometheus
 * text. The constructor creates one slot per scale name, in the given order, and every count
 * method takes that slot's index, so a scale index must lie within the names list. The count
 * methods only add to the slots. text() reads them all and writes each metric family as a HELP and
 * TYPE header followed by one sample line per scale, or per status code.
 */
#include "ServiceMetrics.h"

namespace {

// Maps a task kind to its command label; a value outside the listed kinds gives an empty label.
QString commandName(WorkerTask::Kind kind) {
    switch (kind) {
        case WorkerTask::Kind::Weigh:
            return QStringLiteral("weight");
        case WorkerTask::Kind::WeighSx3:
            return QStringLiteral("weight-sx3");
        case WorkerTask::Kind::Tare:
            return QStringLiteral("tare");
        case WorkerTask::Kind::Zero:
            return QStringLiteral("zero");
        case WorkerTask::Kind::Ss:
            return QStringLiteral("ss");
        case WorkerTask::Kind::Sj:
            return QStringLiteral("sj");
        case WorkerTask::Kind::Low:
            return QStringLiteral("low");
        case WorkerTask::Kind::High:
            return QStringLiteral("high");
        case WorkerTask::Kind::Collect:
            return QStringLiteral("collect");
    }
    return QString();
}

// Maps an outcome to its result label, so NoAnswer is reported as timeout and Done as ok.
QString resultName(WorkerAnswer::Outcome outcome) {
    switch (outcome) {
        case WorkerAnswer::Outcome::Done:
            return QStringLiteral("ok");
        case WorkerAnswer::Outcome::NoAnswer:
            return QStringLiteral("timeout");
        case WorkerAnswer::Outcome::Offline:
            return QStringLiteral("offline");
        case WorkerAnswer::Outcome::Busy:
            return QStringLiteral("busy");
    }
    return QString();
}

// A label value: backslash, double quote and line feed escaped.
QString labelValue(const QString& value) {
    QString escaped = value;
    // Backslashes are escaped first, so the backslashes added for quotes and line feeds are not
    // doubled again: a"b becomes "a\"b".
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    escaped.replace(u'\n', QStringLiteral("\\n"));
    return u'"' + escaped + u'"';
}

void family(QString& out, const char* name, const char* type, const char* help) {
    // The three strings fill %1, %2 and %3 in order, so the name appears in both lines:
    // family(out, "x", "counter", "H") gives "# HELP x H" and then "# TYPE x counter".
    out += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
               .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
}

}  // namespace

ServiceMetrics::ServiceMetrics(const QStringList& scaleNames) {
    for (const QString& name : scaleNames) {
        PerScale scale;
        scale.name = name;
        scales_.append(scale);
    }
}

void ServiceMetrics::countReading(int scale) {
    ++scales_[scale].readings;
}

void ServiceMetrics::countCommand(int scale, WorkerTask::Kind kind, WorkerAnswer::Outcome outcome) {
    // Commands are keyed by the pair (command label, result label), and a pair gets its slot on
    // first use, so only combinations that actually happened produce sample lines.
    ++scales_[scale].commands[{commandName(kind), resultName(outcome)}];
    // A successful weigh, plain or SX3, also counts as a reading; other commands and failed weighs
    // do not.
    if (outcome == WorkerAnswer::Outcome::Done &&
        (kind == WorkerTask::Kind::Weigh || kind == WorkerTask::Kind::WeighSx3)) {
        countReading(scale);
    }
}

void ServiceMetrics::countCollection(int scale, const CollectionStatus& status) {
    PerScale& entry = scales_[scale];
    ++entry.collections[status.state == CollectionStatus::State::Done ? QStringLiteral("done")
                                                                      : QStringLiteral("failed")];
    // Only collections with both timestamps add to the duration sum and its count, so the timed
    // count can be lower than done plus failed. A run from 10:00:00.000 to 10:01:30.500 adds 90500
    // / 1000.0 = 90.5 seconds.
    if (status.startedAt.isValid() && status.finishedAt.isValid()) {
        entry.collectionSeconds += status.startedAt.msecsTo(status.finishedAt) / 1000.0;
        ++entry.collectionsTimed;
    }
}

void ServiceMetrics::countLineFailure(int scale) {
    ++scales_[scale].lineFailures;
}

void ServiceMetrics::setState(int scale, ScaleState state) {
    scales_[scale].state = state;
}

void ServiceMetrics::countResponse(int statusCode) {
    ++responses_[statusCode];
}

QByteArray ServiceMetrics::text() const {
    QString out;
    family(out, "qelscale_readings_total", "counter", "Weights the scale gave.");
    for (const PerScale& scale : scales_) {
        out += QStringLiteral("qelscale_readings_total{scale=%1} %2\n")
                   .arg(labelValue(scale.name))
                   .arg(scale.readings);
    }
    family(out, "qelscale_command_results_total", "counter",
           "Commands sent to the scale, by command and result.");
    for (const PerScale& scale : scales_) {
        for (auto it = scale.commands.cbegin(); it != scale.commands.cend(); ++it) {
            out +=
                QStringLiteral("qelscale_command_results_total{scale=%1,command=%2,result=%3} %4\n")
                    .arg(labelValue(scale.name), labelValue(it.key().first),
                         labelValue(it.key().second))
                    .arg(it.value());
        }
    }
    family(out, "qelscale_collections_total", "counter",
           "Collections of the alibi memory into the archive, by result.");
    for (const PerScale& scale : scales_) {
        // Both results are written for every scale, and a missing one comes out as 0 from
        // QMap::value, so each series is present from the start.
        for (const char* result : {"done", "failed"}) {
            out += QStringLiteral("qelscale_collections_total{scale=%1,result=\"%2\"} %3\n")
                       .arg(labelValue(scale.name), QLatin1String(result))
                       .arg(scale.collections.value(QLatin1String(result)));
        }
    }
    family(out, "qelscale_collection_duration_seconds", "summary",
           "How long the collections took.");
    for (const PerScale& scale : scales_) {
        // %1 appears twice and the first arg fills both. The sum is printed with three decimals,
        // so 90.5 becomes 90.500.
        out += QStringLiteral(
                   "qelscale_collection_duration_seconds_sum{scale=%1} %2\n"
                   "qelscale_collection_duration_seconds_count{scale=%1} %3\n")
                   .arg(labelValue(scale.name))
                   .arg(scale.collectionSeconds, 0, 'f', 3)
                   .arg(scale.collectionsTimed);
    }
    family(out, "qelscale_line_failures_total", "counter",
           "Times the scale's line failed and the service began to reconnect.");
    for (const PerScale& scale : scales_) {
        out += QStringLiteral("qelscale_line_failures_total{scale=%1} %2\n")
                   .arg(labelValue(scale.name))
                   .arg(scale.lineFailures);
    }
    family(out, "qelscale_scale_state", "gauge", "1 for the state the scale is in.");
    const std::pair<ScaleState, const char*> states[] = {
        {ScaleState::Ready, "ready"}, {ScaleState::Busy, "busy"}, {ScaleState::Offline, "offline"}};
    for (const PerScale& scale : scales_) {
        // Each scale gets one line per listed state: 1 for the state it is in and 0 for the
        // others.
        for (const auto& [state, name] : states) {
            out += QStringLiteral("qelscale_scale_state{scale=%1,state=\"%2\"} %3\n")
                       .arg(labelValue(scale.name), QLatin1String(name))
                       .arg(scale.state == state ? 1 : 0);
        }
    }
    family(out, "qelscale_http_responses_total", "counter", "HTTP answers, by status code.");
    // Status codes come out in ascending order because QMap keeps its keys sorted, and only codes
    // counted at least once appear.
    for (auto it = responses_.cbegin(); it != responses_.cend(); ++it) {
        out += QStringLiteral("qelscale_http_responses_total{code=\"%1\"} %2\n")
                   .arg(it.key())
                   .arg(it.value());
    }
    return out.toUtf8();
}
