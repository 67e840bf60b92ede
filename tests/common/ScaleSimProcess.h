#pragma once

// Runs the scale simulator (tools/scale-sim) as a child process for a test: starts it,
// waits for its endpoints, and stops it again. Plain C++ and POSIX, usable from any test.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"

class ScaleSimProcess {
public:
    static std::string DefaultPath() {
#ifdef SCALE_SIM_PATH
        return SCALE_SIM_PATH;
#else
        return "scale-sim";
#endif
    }

    // Starts the simulator with these arguments and waits up to 10 s for its "ready" line.
    // Throws std::runtime_error when it does not get ready (its reason is on stderr).
    explicit ScaleSimProcess(std::vector<std::string> args)
        : ScaleSimProcess(DefaultPath(), std::move(args)) {}

    // `stderrPath`, when not empty, receives what the simulator writes to stderr (its
    // --trace of every byte, say) instead of the test's own stderr. `readyWait`: a memory of
    // a million records takes a busy machine longer than the usual wait to generate.
    ScaleSimProcess(std::string path, std::vector<std::string> args, std::string stderrPath = "",
                    std::chrono::seconds readyWait = std::chrono::seconds(10)) {
        qeltest::ChildProcess::Options options;
        options.stderrFile = stderrPath;
        process_ = std::make_unique<qeltest::ChildProcess>(path, args, options);
        // The pipe stays open: the simulator reports later changes on its stdout
        // (WaitForOutput).
        const bool ready = ReadUntil("ready", readyWait, &lines_);
        if (!ready) {
            Stop();
            std::string shown;
            for (const std::string& line : lines_) {
                shown += " [" + line + "]";
            }
            throw std::runtime_error("scale-sim did not get ready (" + path +
                                     "); it printed:" + shown);
        }
    }

    ~ScaleSimProcess() {
        Stop();
    }

    ScaleSimProcess(const ScaleSimProcess&) = delete;
    ScaleSimProcess& operator=(const ScaleSimProcess&) = delete;

    const std::string& PtyPath() const {
        return pty_;
    }
    std::string TcpAddress() const {
        return HostOf(tcp_);
    }
    int TcpPort() const {
        return PortOf(tcp_);
    }
    std::string UdpAddress() const {
        return HostOf(udp_);
    }
    int UdpPort() const {
        return PortOf(udp_);
    }
    std::string TibboAddress() const {
        return HostOf(tibbo_);
    }
    // Every line printed before "ready".
    const std::vector<std::string>& EndpointLines() const {
        return lines_;
    }

    int Pid() const {
        return process_->Pid();
    }

    // Sends `signal` to the simulator (SIGUSR1: new records on top; SIGHUP: the records
    // file again) and waits up to `timeout` for the line it prints when done, such as
    // "records 12". False when that line does not come.
    bool SignalAndWait(int signal, const std::string& line,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return Running() && kill(Pid(), signal) == 0 && WaitForOutput(line, timeout);
    }

    // Waits for the simulator to print `line` on its stdout after "ready".
    bool WaitForOutput(const std::string& line,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return ReadUntil(line, timeout, nullptr);
    }

    bool Running() const {
        return process_->Running();
    }

    // Waits for the simulator to end by itself (after --drop-after on a terminal, say).
    bool WaitForExit(std::chrono::milliseconds timeout) const {
        return process_->WaitForExit(timeout);
    }

    // The wait status after the process ended (see waitpid), -1 before.
    int ExitStatus() const {
        return process_->WaitStatus();
    }

    // SIGTERM, then SIGKILL if it has not ended within 3 s.
    void Stop() {
        process_->Stop(std::chrono::seconds(3));
    }

    // Runs the simulator to its end (for --help or refused options): its exit code and
    // what it printed on stdout.
    static int RunToEnd(std::vector<std::string> args, std::string* output = nullptr,
                        std::string path = DefaultPath()) {
        return qeltest::ChildProcess::RunToEnd(path, args, {}, output);
    }

private:
    // Reads stdout lines until `wanted`; the lines before it go to `skipped` (and are
    // taken as endpoints) when given.
    bool ReadUntil(const std::string& wanted, std::chrono::milliseconds timeout,
                   std::vector<std::string>* skipped) {
        std::string& pending = process_->Received();
        bool found = false;
        auto takeLines = [&] {
            std::size_t newline;
            while (!found && (newline = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                found = line == wanted;
                if (!found && skipped) {
                    skipped->push_back(line);
                    Remember(line);
                }
            }
            return found;
        };
        return process_->ReadUntil(takeLines, timeout);
    }

    void Remember(const std::string& line) {
        const std::size_t space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "pty") {
            pty_ = value;
        } else if (kind == "tcp") {
            tcp_ = value;
        } else if (kind == "udp") {
            udp_ = value;
        } else if (kind == "tibbo") {
            tibbo_ = value;
        }
    }

    static std::string HostOf(const std::string& endpoint) {
        return endpoint.substr(0, endpoint.rfind(':'));
    }

    static int PortOf(const std::string& endpoint) {
        const std::size_t colon = endpoint.rfind(':');
        if (colon == std::string::npos) {
            return 0;
        }
        int port = 0;
        for (std::size_t i = colon + 1; i < endpoint.size(); ++i) {
            port = port * 10 + (endpoint[i] - '0');
        }
        return port;
    }

    std::unique_ptr<qeltest::ChildProcess> process_;
    std::vector<std::string> lines_;
    std::string pty_;
    std::string tcp_;
    std::string udp_;
    std::string tibbo_;
};
