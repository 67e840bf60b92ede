#pragma once

// Runs qelscaled as a child process for a test, as systemd or an integrator
// would: its log on a pipe, found ready by its "listening on" line, stopped
// by SIGTERM to its own pid.

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"

class ServiceProcess {
public:
    // Starts qelscaled with `args` (and `environment`, "NAME=value" pairs
    // added to the test's) and waits up to 10 s for it to listen.
    explicit ServiceProcess(const std::vector<std::string>& args,
                            const std::vector<std::string>& environment = {})
        : process_(QELSCALED_PATH, args, LogOnly(environment)) {
        if (!WaitForLog("listening on http://", std::chrono::seconds(10))) {
            Stop();
            throw std::runtime_error("qelscaled did not start; it said: " + Log());
        }
        const std::string& log = Log();
        const std::size_t at = log.find("listening on http://") + 20;
        const std::string address = log.substr(at, log.find('/', at) - at);
        port_ = std::stoi(address.substr(address.rfind(':') + 1));
        host_ = address.substr(0, address.rfind(':'));
    }

    int Port() const { return port_; }
    const std::string& Host() const { return host_; }
    int Pid() const { return process_.Pid(); }

    // Reads the log until `needle` shows up (anywhere since the start).
    bool WaitForLog(const std::string& needle, std::chrono::milliseconds limit) {
        return process_.ReadUntil(
            [&] { return process_.Received().find(needle) != std::string::npos; }, limit);
    }
    // The log so far (after a WaitForLog).
    const std::string& Log() { return process_.Received(); }

    bool Running() const { return process_.Running(); }

    // SIGTERM; the exit status (or -1 when it had to be killed).
    int Stop() { return process_.Stop(std::chrono::seconds(15)) ? process_.ExitCode() : -1; }

    int ExitCode() const { return process_.ExitCode(); }

    // Runs qelscaled to its end (refused options): exit code and its log
    // (standard output and error).
    static int RunToEnd(const std::vector<std::string>& args, std::string* log,
                        const std::vector<std::string>& environment = {}) {
        qeltest::ChildProcess::Options options;
        options.captureStderr = true;
        options.environment = environment;
        std::string output;
        const int code = qeltest::ChildProcess::RunToEnd(QELSCALED_PATH, args, options, &output);
        log->append(output);
        return code;
    }

private:
    static qeltest::ChildProcess::Options LogOnly(const std::vector<std::string>& environment) {
        qeltest::ChildProcess::Options options;
        options.captureStdout = false;
        options.captureStderr = true;
        options.environment = environment;
        return options;
    }

    qeltest::ChildProcess process_;
    int port_ = 0;
    std::string host_;
};
