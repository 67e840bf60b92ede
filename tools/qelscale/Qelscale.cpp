/*
 * Runs the command line. runQelscale parses the arguments, prints help or version to stdout, and
 * runs `ports` without any scale; every other command goes through runOnScale. runOnScale checks
 * the timeout, the command's own values and the connection target before it opens a ScaleSession,
 * then dispatches on the command name. Argument errors go to usage(), which prints the message and
 * the usage text to stderr and returns kUsage. writeResult is where commands send their output,
 * honouring --out.
 */
#include "Qelscale.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>

#include "CommandLine.h"
#include "CommandTable.h"
#include "Commands.h"
#include "ConnectionTarget.h"
#include "ExitCode.h"
#include "Failure.h"
#include "ResultOutput.h"
#include "ScaleSession.h"

namespace {

int usage(const CommandLine& line, const QString& error) {
    printFailure(error);
    std::fputs(line.usageText().toLocal8Bit().constData(), stderr);
    return ExitCode::kUsage;
}

bool isIpv4(const QString& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1;
}

// The values of the command's own words and options, checked before
// anything is opened. Empty when all is well.
QString badValue(const Invocation& invocation) {
    const QString name = invocation.command->name;
    const QStringList& words = invocation.words;
    if (name == u"read") {
        const QString format = invocation.value(QStringLiteral("format"));
        if (format != u"csv" && format != u"jsonl") {
            return QStringLiteral("--format must be csv or jsonl");
        }
    }
    if (name == u"set-low" || name == u"set-high") {
        bool ok = false;
        const double value = words.value(0).toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            return QStringLiteral("%1: VALUE must be a number such as 12.5").arg(name);
        }
    }
    if (name == u"module" && words.value(0) == u"set") {
        const QString key = words.value(1);
        const QString value = words.value(2).toUpper();
        // For baud the value must be one of baudRateTexts; for parity it must be N, O or E after
        // upper-casing; any other key is always rejected.
        if (key == u"baud" ? !baudRateTexts().contains(value)
            : key == u"parity"
                ? !QStringList{QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("E")}
                       .contains(value)
                : true) {
            return QStringLiteral("module set takes baud 1200 ... 115200 or parity N, O or E");
        }
    }
    if (name == u"wifi" && words.value(0) == u"static") {
        // Every word after "static" is checked and the first bad one is named.
        for (const QString& address : words.mid(1)) {
            if (!isIpv4(address)) {
                return QStringLiteral("wifi static: '%1' is not an IPv4 address").arg(address);
            }
        }
    }
    return QString();
}

// The order matters: timeout, values, target and the Ethernet-only rule for module are all checked
// before anything is opened, so a wrong argument never touches the line.
int runOnScale(const CommandLine& line, const Invocation& invocation) {
    const QString name = invocation.command->name;
    const std::optional<int> timeoutMs = replyTimeoutMs(invocation);
    if (!timeoutMs) {
        return usage(line, QStringLiteral("--timeout must be a number of milliseconds from 1 to "
                                          "600000"));
    }
    QString error = badValue(invocation);
    if (!error.isEmpty()) {
        return usage(line, error);
    }
    // Reuses error, which badValue left empty, for the target's reason.
    const std::optional<ScaleConnection> target = connectionFromInvocation(invocation, &error);
    if (!target) {
        return usage(line, error);
    }
    if (name == u"module" && target->kind != ScaleConnection::Kind::Ethernet) {
        return usage(line, QStringLiteral("module needs --tcp or --udp"));
    }
    ScaleSession session;
    const CommandContext context{invocation, session, *timeoutMs};
    // A read opens the line itself, off the main thread, through the read pipeline.
    const int opened =
        name == u"read" ? session.prepare(*target, &error) : session.open(*target, &error);
    if (opened != ExitCode::kSuccess) {
        return fail(opened, error);
    }
    if (name == u"read") {
        return runRead(context);
    }
    if (name == u"info") {
        return runInfo(context);
    }
    if (name == u"weigh") {
        return runWeigh(context);
    }
    if (name == u"firmware") {
        return runFirmware(context);
    }
    if (name == u"module") {
        return runModule(context);
    }
    if (name == u"wifi") {
        return runWifi(context);
    }
    // Every command name not matched above goes to runAcknowledged.
    return runAcknowledged(context);
}

}  // namespace

// Writes to the --out path through ResultOutput; a failed write becomes kFailed with
// ResultOutput's own message.
int writeResult(const Invocation& invocation, const QByteArray& data) {
    QString error;
    if (!ResultOutput(invocation.value(QStringLiteral("out"))).write(data, &error)) {
        return fail(ExitCode::kFailed, error);
    }
    return ExitCode::kSuccess;
}

int runQelscale(const QStringList& arguments) {
    CommandLine line;
    switch (line.parse(arguments)) {
        case CommandLine::Outcome::Help:
            std::fputs(line.helpText().toLocal8Bit().constData(), stdout);
            return ExitCode::kSuccess;
        case CommandLine::Outcome::Version:
            std::fputs(CommandLine::versionText().toLocal8Bit().constData(), stdout);
            return ExitCode::kSuccess;
        case CommandLine::Outcome::UsageError:
            return usage(line, line.error());
        case CommandLine::Outcome::Run:
            break;
    }
    const Invocation& invocation = line.invocation();
    // ports is handled before runOnScale, so it needs no timeout, no target and no session.
    if (invocation.command->name == u"ports") {
        return runPorts(invocation);
    }
    return runOnScale(line, invocation);
}
