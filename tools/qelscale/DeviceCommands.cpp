// ports, info, weigh and the acknowledged commands: one short exchange each.
#include <QStringList>

#include "CallbackHub.h"
#include "CommandLine.h"
#include "CommandTable.h"
#include "Commands.h"
#include "ExitCode.h"
#include "Failure.h"
#include "LibraryText.h"
#include "RecordFormat.h"
#include "ScaleSession.h"
#include "UnitNames.h"

namespace {

// Writes one "key: value" line per pair, in the given order, as UTF-8; nothing is escaped, so a
// value holding a newline spans two lines.
QByteArray keyValueText(const QList<std::pair<QString, QString>>& pairs) {
    QString text;
    for (const auto& [key, value] : pairs) {
        text += key + QStringLiteral(": ") + value + u'\n';
    }
    return text.toUtf8();
}

// Turns a send result into an exit code; on a refusal the message carries the mnemonic and the
// session's line hint, such as "the scale did not acknowledge ST: ...".
int acknowledged(const CommandContext& context, bool accepted, const QString& command) {
    if (!accepted) {
        return fail(ExitCode::kFailed, QStringLiteral("the scale did not acknowledge %1: %2")
                                           .arg(command, context.session.lineHint()));
    }
    return ExitCode::kSuccess;
}

// The SI reply arrives through CallbackHub rather than as a return value, so the weight is
// collected from the hub's snapshots during the wait.
int weighSi(const CommandContext& context, bool json) {
    CallbackHub::Snapshot last;
    context.session.answered([&context, &last] {
        CallbackHub& hub = CallbackHub::instance();
        // Clearing the hub before the request keeps a weight from an earlier reply from ending the
        // wait at once.
        hub.reset();
        context.session.scale()->RequestSI(&CallbackHub::onWeight, context.timeoutMs);
        // The listener's own budget ends the wait on a silent scale; the
        // slack covers its 100 ms steps.
        hub.waitUntil(
            [&last](const CallbackHub::Snapshot& state) {
                // Each snapshot is copied out so the weight survives after waitUntil returns.
                last = state;
                return state.weight.has_value();
            },
            std::chrono::milliseconds(context.timeoutMs + 500));
        // The listener is stopped whether or not a weight arrived.
        context.session.device()->StopListener();
        return last.weight.has_value();
    });
    if (!last.weight) {
        return fail(
            ExitCode::kFailed,
            QStringLiteral("the scale did not answer SI: %1").arg(context.session.lineHint()));
    }
    const WeighingResult& weight = *last.weight;
    const QString unit = UnitName(weight.unit);
    // A cleared noHighLow marks the reading as outside the limits; the text form then becomes
    // value, unit and " high-or-low".
    const bool outside = !weight.noHighLow;
    const QString text = json ? RecordFormat::siReadingJson(weight) + u'\n'
                              : QStringLiteral("%1 %2%3\n")
                                    .arg(RecordFormat::weightText(weight.value), unit,
                                         outside ? QStringLiteral(" high-or-low") : QString());
    return writeResult(context.invocation, text.toUtf8());
}

// ReadSx3 answers directly, with received marking a real reply, so no hub or listener is involved.
int weighSx3(const CommandContext& context, bool json) {
    WeighingResult weight{};
    context.session.answered([&context, &weight] {
        weight = context.session.scale()->ReadSx3(context.timeoutMs);
        return weight.received;
    });
    if (!weight.received) {
        return fail(
            ExitCode::kFailed,
            QStringLiteral("the scale did not answer Sx3: %1").arg(context.session.lineHint()));
    }
    const QString unit = UnitName(weight.unit);
    // Only kWeighingStable prints " stable"; every other status prints " unstable".
    const bool stable = weight.status == qelscale::kWeighingStable;
    const QString text =
        json ? RecordFormat::sx3ReadingJson(weight) + u'\n'
             : QStringLiteral("%1 %2%3\n")
                   .arg(RecordFormat::weightText(weight.value), unit,
                        stable ? QStringLiteral(" stable") : QStringLiteral(" unstable"));
    return writeResult(context.invocation, text.toUtf8());
}

}  // namespace

// ports opens no session: it makes its own library object, reads the serial device list under the
// serial kind, then the converter count under the USB kind, and releases the object before
// writing.
int runPorts(const Invocation& invocation) {
    CVESKScaleInterface* scale = GetVESKScaleInstance();
    if (scale == nullptr) {
        return fail(ExitCode::kFailed, QStringLiteral("the QELScale library could not create "
                                                      "its scale object"));
    }
    CVESKDeviceInterface* device = scale;
    device->SetConnectionKind(qelscale::kConnectionSerial);
    // One port per CR LF ended line.
    const QStringList serial = fromLibraryText(device->GetParameter("comports"))
                                   .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    device->SetConnectionKind(qelscale::kConnectionUsb);
    bool counted = false;
    const int converters = fromLibraryText(device->GetParameter("count")).toInt(&counted);
    device->Release();
    // A count that does not parse gives no USB entries, and a negative one is clamped to zero;
    // converters are listed as 1 to n, the numbers --usb takes.
    const int usb = counted ? std::max(converters, 0) : 0;
    if (invocation.isSet(QStringLiteral("json"))) {
        // Serial names become JSON strings, while USB numbers go into their array without quotes.
        QStringList ports;
        for (const QString& port : serial) {
            ports.append(RecordFormat::jsonString(port));
        }
        QStringList numbers;
        for (int n = 1; n <= usb; ++n) {
            numbers.append(QString::number(n));
        }
        return writeResult(invocation,
                           RecordFormat::jsonObjectLine(
                               {{QStringLiteral("serial"), u'[' + ports.join(u',') + u']'},
                                {QStringLiteral("usb"), u'[' + numbers.join(u',') + u']'}}));
    }
    // One tab-separated line per port, serial devices first: "serial\tCOM1", then "usb\t1".
    QString text;
    for (const QString& port : serial) {
        text += QStringLiteral("serial\t%1\n").arg(port);
    }
    for (int n = 1; n <= usb; ++n) {
        text += QStringLiteral("usb\t%1\n").arg(n);
    }
    return writeResult(invocation, text.toUtf8());
}

// The seven identity lines of SW9, named as the library's identity holds
// them: lines 4, 6 and 7 carry no fixed meaning, so they go by their number.
int runInfo(const CommandContext& context) {
    DeviceInfo info{};
    QString type;
    QString productionDate;
    QString line4;
    QString recordHeader;
    QString line7;
    const bool answered = context.session.answered([&] {
        info = context.session.scale()->ReadSW9(context.timeoutMs);
        type = fromLibraryText(info.type);
        productionDate = fromLibraryText(info.productionDate);
        line4 = fromLibraryText(info.extraText1);
        recordHeader = fromLibraryText(info.recordHeader);
        line7 = fromLibraryText(info.extraText2);
        return !(type.isEmpty() && productionDate.isEmpty() && line4.isEmpty() &&
                 recordHeader.isEmpty() && line7.isEmpty());
    });
    if (!answered) {
        return fail(
            ExitCode::kFailed,
            QStringLiteral("the scale did not answer SW9: %1").arg(context.session.lineHint()));
    }
    // Both numbers are written bare, without quotes, in JSON.
    const QString serialNumber = QString::number(info.serialNumber);
    const QString line6 = QString::number(info.extraNumber);
    if (context.invocation.isSet(QStringLiteral("json"))) {
        using RecordFormat::jsonString;
        return writeResult(context.invocation,
                           RecordFormat::jsonObjectLine(
                               {{QStringLiteral("type"), jsonString(type)},
                                {QStringLiteral("serialNumber"), serialNumber},
                                {QStringLiteral("productionDate"), jsonString(productionDate)},
                                {QStringLiteral("line4"), jsonString(line4)},
                                {QStringLiteral("recordHeader"), jsonString(recordHeader)},
                                {QStringLiteral("line6"), line6},
                                {QStringLiteral("line7"), jsonString(line7)}}));
    }
    return writeResult(context.invocation,
                       keyValueText({{QStringLiteral("type"), type},
                                     {QStringLiteral("serialNumber"), serialNumber},
                                     {QStringLiteral("productionDate"), productionDate},
                                     {QStringLiteral("line4"), line4},
                                     {QStringLiteral("recordHeader"), recordHeader},
                                     {QStringLiteral("line6"), line6},
                                     {QStringLiteral("line7"), line7}}));
}

int runWeigh(const CommandContext& context) {
    const bool json = context.invocation.isSet(QStringLiteral("json"));
    // SI is the default; --sx3 selects the Sx3 exchange.
    return context.invocation.isSet(QStringLiteral("sx3")) ? weighSx3(context, json)
                                                           : weighSi(context, json);
}

int runAcknowledged(const CommandContext& context) {
    CVESKScaleInterface* scale = context.session.scale();
    const int ms = context.timeoutMs;
    // The value was checked with the command line.
    const double value = context.invocation.words.value(0).toDouble();
    struct Acknowledged {
        const char* name;
        const char* mnemonic;
        std::function<bool()> send;
    };
    // Maps each command name to its mnemonic and sender; the lambdas copy scale, ms and value.
    const Acknowledged commands[] = {
        {"tare", "ST", [=] { return scale->SendST(ms); }},
        {"zero", "SZ", [=] { return scale->SendSZ(ms); }},
        {"ss", "SS", [=] { return scale->SendSS(ms); }},
        {"sj", "SJ", [=] { return scale->SendSJ(ms); }},
        {"set-low", "SL", [=] { return scale->SendSL(value, ms); }},
        {"set-high", "SH", [=] { return scale->SendSH(value, ms); }},
    };
    for (const Acknowledged& command : commands) {
        if (context.invocation.command->name == QLatin1String(command.name)) {
            // Each send runs inside answered, and its result then becomes the exit code.
            return acknowledged(context, context.session.answered(command.send),
                                QLatin1String(command.mnemonic));
        }
    }
    // Reached only when the dispatched command has no entry in the table above.
    return fail(ExitCode::kUsage,
                QStringLiteral("unknown command '%1'").arg(context.invocation.command->name));
}
