#pragma once

// Runs the scale simulator (tools/scale-sim) as a child process for a test: starts it,
// waits for its endpoints, and stops it again. Plain C++ and POSIX, usable from any test.

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SimEndpoints.h"

class ScaleSimProcess : public SimEndpoints {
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
                    std::chrono::seconds readyWait = std::chrono::seconds(10))
        : child_(path, args, OutputAndErrorsTo(stderrPath)) {
        // Its stdout stays open: the simulator reports later changes there (WaitForOutput).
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

    ScaleSimProcess(const ScaleSimProcess&) = delete;
    ScaleSimProcess& operator=(const ScaleSimProcess&) = delete;

    // Every line printed before "ready".
    const std::vector<std::string>& EndpointLines() const {
        return lines_;
    }

    int Pid() const {
        return child_.Pid();
    }

    // Sends `signal` to the simulator (SIGUSR1: new records on top; SIGHUP: the records
    // file again) and waits up to `timeout` for the line it prints when done, such as
    // "records 12". False when that line does not come.
    bool SignalAndWait(int signal, const std::string& line,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return Pid() > 0 && kill(Pid(), signal) == 0 && WaitForOutput(line, timeout);
    }

    // New records on top of the memory (SIGUSR1); waits for the line the
    // simulator prints when done ("records 43").
    bool AddRecordsAndWait(const std::string& line,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return SignalAndWait(SIGUSR1, line, timeout);
    }
    // The records file read again (SIGHUP).
    bool ReloadRecordsAndWait(const std::string& line,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return SignalAndWait(SIGHUP, line, timeout);
    }

    // Waits for the simulator to print `line` on its stdout after "ready".
    bool WaitForOutput(const std::string& line,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return ReadUntil(line, timeout, nullptr);
    }

    bool Running() const {
        return child_.Running();
    }

    // Waits for the simulator to end by itself (after --drop-after on a terminal, say).
    bool WaitForExit(std::chrono::milliseconds timeout) const {
        return child_.WaitForExit(timeout);
    }

    // The wait status after the process ended (see waitpid), -1 before.
    int ExitStatus() const {
        return child_.WaitStatus();
    }
    // The exit code of a process that ended by itself, -1 otherwise.
    int ExitCode() const {
        return child_.ExitCode();
    }

    // SIGTERM, then SIGKILL if it has not ended within 3 s.
    void Stop() {
        child_.Stop(std::chrono::seconds(3));
    }

    // Runs the simulator to its end (for --help or refused options): its exit code and
    // what it printed on stdout.
    static int RunToEnd(std::vector<std::string> args, std::string* output = nullptr,
                        std::string path = DefaultPath()) {
        return qeltest::ChildProcess::RunToEnd(path, args, {}, output);
    }

private:
    static qeltest::ChildProcess::Options OutputAndErrorsTo(const std::string& stderrPath) {
        qeltest::ChildProcess::Options options;
        options.stderrFile = stderrPath;
        return options;
    }

    // Reads stdout lines until `wanted`; the lines before it go to `skipped` (and are
    // taken as endpoints) when given.
    bool ReadUntil(const std::string& wanted, std::chrono::milliseconds timeout,
                   std::vector<std::string>* skipped) {
        bool found = false;
        const auto takeLines = [&] {
            std::string& pending = child_.Received();
            std::size_t newline;
            while (!found && (newline = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                if (line == wanted) {
                    found = true;
                } else if (skipped) {
                    skipped->push_back(line);
                    Remember(line);
                }
            }
            return found;
        };
        // False when the time ran out or the simulator ended before printing the line.
        return child_.ReadUntil(takeLines, timeout);
    }

    qeltest::ChildProcess child_;
    std::vector<std::string> lines_;
};
