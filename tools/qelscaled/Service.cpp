/*
 * Parses options, installs signal handling, raises the file limit, then builds the fleet and HTTP
 * side and runs the event loop. On leaving runService, `http` is destroyed before `fleet`, and
 * both before `root`.
 */
#include "Service.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "ArchiveLocation.h"
#include "HttpLimits.h"
#include "HttpService.h"
#include "ScaleFleet.h"
#include "ServiceLog.h"
#include "ServiceOptions.h"

namespace {

int stopPipe[2] = {-1, -1};

// Only write, which is allowed in a signal handler. The real work happens in the event loop when
// the notifier reads the pipe.
void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that every line is closed and
// every archive write finished before the process ends.
bool catchStopSignals(QObject* parent) {
    if (::pipe(stopPipe) != 0) {
        return false;
    }
    // The notifier is parented to `parent`, so it lives as long as the caller's root object.
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent,
                     [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Every connection is a file: make room for as many as the service takes.
void raiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
        limit.rlim_cur < rlim_t(HttpLimits::kMaxConnections * 2 + 256)) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, HttpLimits::kMaxConnections * 2 + 256);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void logStart(const ServiceConfig& config, quint16 port) {
    // A copy holding only the address and the port the server actually listens on, so listenText
    // shows that port.
    ServiceConfig listening;
    listening.listenAddress = config.listenAddress;
    listening.listenPort = port;
    ServiceLog::write(QStringLiteral("listening on http://%1/ (%2), archive %3")
                          .arg(listening.listenText(),
                               config.token.isEmpty() ? QStringLiteral("no token")
                                                      : QStringLiteral("token required"),
                               ArchiveLocation::describe(config.archive)));
    for (const ScaleSettings& scale : config.scales) {
        ServiceLog::write(
            QStringLiteral("scale %1 on %2, collections: %3")
                .arg(scale.name, scale.connection.displayName(), scale.schedule.text()));
    }
}

}  // namespace

int runService(const QStringList& arguments) {
    ServiceOptions options;
    // Exit codes: 0 after help or version, 2 for a usage error, 1 when setup fails.
    switch (options.parse(arguments)) {
        case ServiceOptions::Outcome::Help:
            std::fputs(ServiceOptions::helpText().toLocal8Bit().constData(), stdout);
            return 0;
        case ServiceOptions::Outcome::Version:
            std::fputs(ServiceOptions::versionText().toLocal8Bit().constData(), stdout);
            return 0;
        case ServiceOptions::Outcome::UsageError:
            ServiceLog::write(options.error());
            std::fputs("Run 'qelscaled --help' for the options.\n", stderr);
            return 2;
        case ServiceOptions::Outcome::Run:
            break;
    }
    QObject root;
    // Signals are caught before anything opens lines or sockets, so a stop during startup still
    // ends through the event loop.
    if (!catchStopSignals(&root)) {
        ServiceLog::write(QStringLiteral("cannot watch for SIGTERM"));
        return 1;
    }
    raiseFileLimit();
    const ServiceConfig& config = options.config();
    ScaleFleet fleet(config);
    HttpService http(config, fleet);
    QString error;
    if (!http.listen(&error)) {
        ServiceLog::write(error);
        return 1;
    }
    logStart(config, http.port());
    const int status = QCoreApplication::exec();
    ServiceLog::write(QStringLiteral("stopping"));
    return status;
}
