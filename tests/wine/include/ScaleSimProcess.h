// The simulator (tools/scale-sim) as a process for a test, under wine. A
// Windows program cannot start it, so the peer broker runs it on the Linux
// side and relays what it prints; a pseudo-terminal it serves comes back as
// a COM port ("pty \\.\COM12"). The broker also runs the test's own Windows
// helper programs (a path ending in ".exe"), under wine. Same interface as
// tests/common/ScaleSimProcess.h, which the Linux build uses.
#pragma once

#include <chrono>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BrokerConnection.h"
#include "SimEndpoints.h"

class ScaleSimProcess : public SimEndpoints {
public:
    // Signal numbers as the simulator's side knows them (Linux).
    static constexpr int kHangUp = 1;
    static constexpr int kUser1 = 10;
    static constexpr int kKill = 9;
    static constexpr int kTerminate = 15;

    // The broker's own simulator.
    static std::string DefaultPath() { return "scale-sim"; }

    explicit ScaleSimProcess(std::vector<std::string> args)
        : ScaleSimProcess(DefaultPath(), std::move(args)) {}

    // `stderrPath`, when not empty, receives what the program writes to
    // stderr (the simulator's --trace of every byte, say), as it comes.
    ScaleSimProcess(std::string path, std::vector<std::string> args,
                    const std::string& stderrPath = "") {
        if (!stderrPath.empty()) {
            control_.SendLine("err-file " + stderrPath);
        }
        // The variables a test sets for the program it starts.
        for (const char* name : {"QELSCALE_DEBUG", "FTD2XX_STANDIN_CONFIG",
                                 "FTD2XX_STANDIN_DEVICES", "FTD2XX_STANDIN_LOG"}) {
            if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
                control_.SendLine(std::string("env ") + name + "=" + value);
            }
        }
        // Where a helper finds the D2XX stand-in: wine turns WINEPATH into
        // PATH, so the test's own WINEPATH comes under another name, a Linux
        // folder that the helper, started elsewhere, sees on drive Z:.
        if (const char* value = std::getenv("QEL_HELPER_WINEPATH"); value != nullptr) {
            control_.SendLine(std::string("env WINEPATH=Z:") + value);
        }
        std::string run = "run\t" + path;
        for (const std::string& arg : args) {
            run += "\t" + arg;
        }
        pid_ = std::atoi(control_.Ask(run).c_str() + 3);
        if (!ReadUntil("ready", std::chrono::seconds(20), &lines_)) {
            Stop();
            std::string shown;
            for (const std::string& line : lines_) {
                shown += " [" + line + "]";
            }
            throw std::runtime_error("scale-sim did not get ready (" + path +
                                     "); it printed:" + shown);
        }
    }

    ~ScaleSimProcess() { Stop(); }

    ScaleSimProcess(const ScaleSimProcess&) = delete;
    ScaleSimProcess& operator=(const ScaleSimProcess&) = delete;

    // Every line printed before "ready".
    const std::vector<std::string>& EndpointLines() const { return lines_; }
    // The process id on the Linux side.
    int Pid() const { return pid_; }

    // New records on top of the memory; waits for the line the simulator
    // prints when done ("records 43").
    bool AddRecordsAndWait(const std::string& line,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return SignalAndWait(kUser1, line, timeout);
    }
    // The records file read again.
    bool ReloadRecordsAndWait(const std::string& line,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return SignalAndWait(kHangUp, line, timeout);
    }

    bool SignalAndWait(int signal, const std::string& line,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        if (exited_) {
            return false;
        }
        control_.SendLine("signal " + std::to_string(signal));
        return WaitForOutput(line, timeout);
    }

    bool WaitForOutput(const std::string& line,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return ReadUntil(line, timeout, nullptr);
    }

    bool Running() {
        Pump(0);
        return !exited_;
    }

    bool WaitForExit(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!exited_ && std::chrono::steady_clock::now() < end) {
            Pump(50);
        }
        return exited_;
    }

    // The wait status after the process ended (as waitpid gives it), -1 before.
    int ExitStatus() const { return exited_ ? status_ : -1; }
    // The exit code of a process that ended by itself, -1 otherwise.
    int ExitCode() const { return exited_ && (status_ & 0x7f) == 0 ? (status_ >> 8) & 0xff : -1; }

    // SIGTERM, then SIGKILL if it has not ended within 3 s.
    void Stop() {
        if (exited_) {
            return;
        }
        control_.SendLine("signal " + std::to_string(kTerminate));
        if (!WaitForExit(std::chrono::seconds(3))) {
            control_.SendLine("signal " + std::to_string(kKill));
            WaitForExit(std::chrono::seconds(3));
        }
    }

private:
    // Takes one message from the broker within `timeoutMs`.
    void Pump(int timeoutMs) {
        if (exited_) {
            return;
        }
        std::optional<std::string> message = control_.ReadLine(timeoutMs);
        if (!message) {
            return;
        }
        if (message->starts_with("out ")) {
            output_.push_back(message->substr(4));
        } else if (message->starts_with("exit ")) {
            exited_ = true;
            status_ = std::atoi(message->c_str() + 5);
        }
    }

    bool ReadUntil(const std::string& wanted, std::chrono::milliseconds timeout,
                   std::vector<std::string>* skipped) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            while (!output_.empty()) {
                const std::string line = output_.front();
                output_.pop_front();
                if (line == wanted) {
                    return true;
                }
                if (skipped) {
                    skipped->push_back(line);
                    Remember(line);
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || exited_) {
                return false;
            }
            Pump(static_cast<int>(left.count()));
        }
    }

    qeltest::BrokerConnection control_;
    int pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::deque<std::string> output_;
    std::vector<std::string> lines_;
};
