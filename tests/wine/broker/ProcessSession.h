// A program for one test, run on this side: the simulator, or a Windows
// program of the test's own run under wine. The session reports what the
// program prints and when it ends, and signals or stops it on request.
//
// The test sends "env NAME=VALUE" lines for the program's environment and
// "err-file PATH" for a file to take the program's standard error, then
// "run" followed by the program and its arguments, each after a TAB
// ("scale-sim" stands for the simulator the broker was given; a path ending
// in ".exe" runs under wine; the simulator's arguments that are Windows
// paths, "C:\\...", become the Linux paths of the same files). The broker
// answers "ok <pid>", then sends "out
// <line>" for each line on the program's standard output (a "pty <path>"
// line of the simulator names its terminal as "pty \\.\COM<n>" instead)
// and "exit <status>" (the wait status) when it has ended. "signal <n>" sends it signal n; the
// program is stopped when the test closes the connection.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ComPortPool.h"
#include "ControlChannel.h"

namespace peerbroker {

struct Programs {
    std::string scaleSim;  // the simulator's path
    std::string wine;      // the wine loader, for .exe programs
};

class ProcessSession {
public:
    ProcessSession(ControlChannel& control, ComPortPool& ports, const Programs& programs);
    ~ProcessSession();
    ProcessSession(const ProcessSession&) = delete;
    ProcessSession& operator=(const ProcessSession&) = delete;

    // `first` is the client's first line.
    void Run(const std::string& first);

private:
    bool Start(const std::vector<std::string>& command);
    bool Pass();
    void Forward();
    void Drain();
    void ForwardLine(std::string line);
    void Reap(bool wait);
    void Stop();

    ControlChannel& control_;
    ComPortPool& ports_;
    const Programs programs_;
    std::vector<std::string> environment_;
    std::string errFile_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    int out_ = -1;
    std::string outPending_;
    std::vector<int> coms_;
};

}  // namespace peerbroker
