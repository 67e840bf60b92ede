#pragma once

// A program the test runs as a child process, as a script or systemd would:
// started with its own arguments (and extra environment), its output read
// back through a pipe, stopped by its own pid, never outliving the test.
// Plain C++ and POSIX, usable from any test. ScaleSimProcess, the service's
// ServiceProcess and qelscale's RunTool all start their programs here.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qeltest {

// The test's own environment with `added` ("NAME=value") put over it.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string pair = *entry;
        const std::string name = pair.substr(0, pair.find('=') + 1);
        bool replaced = false;
        for (const std::string& wanted : added) {
            replaced = replaced || wanted.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            result.push_back(pair);
        }
    }
    result.insert(result.end(), added.begin(), added.end());
    return result;
}

// Forks and runs `path` with `args`. In the child, standard output and error
// become `stdoutFd` and `stderrFd` (-1: the test's own), the environment gets
// `environment` on top, and the child gets SIGTERM when the test dies. The
// pid, or -1 when fork failed.
inline pid_t SpawnChild(const std::string& path, const std::vector<std::string>& args, int stdoutFd,
                        int stderrFd, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> pairs = EnvironmentWith(environment);
    std::vector<char*> envp;
    for (std::string& pair : pairs) {
        envp.push_back(pair.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (stdoutFd >= 0) {
            dup2(stdoutFd, STDOUT_FILENO);
        }
        if (stderrFd >= 0) {
            dup2(stderrFd, STDERR_FILENO);
        }
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

class ChildProcess {
public:
    struct Options {
        // Which of the child's streams go into the pipe that Read* reads.
        bool captureStdout = true;
        bool captureStderr = false;
        // Standard error into this file instead (when not empty and not captured).
        std::string stderrFile;
        // "NAME=value" pairs added to the child's environment.
        std::vector<std::string> environment;
    };

    // Throws std::runtime_error when the child cannot be started.
    ChildProcess(const std::string& path, const std::vector<std::string>& args,
                 const Options& options) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error(path + ": cannot create a pipe");
        }
        const int errorFile =
            options.stderrFile.empty()
                ? -1
                : open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int stderrFd = options.captureStderr ? pipeFds[1] : errorFile;
        pid_ = SpawnChild(path, args, options.captureStdout ? pipeFds[1] : -1, stderrFd,
                          options.environment);
        close(pipeFds[1]);
        if (errorFile >= 0) {
            close(errorFile);
        }
        output_ = pipeFds[0];
        if (pid_ < 0) {
            throw std::runtime_error(path + ": fork failed");
        }
    }

    ~ChildProcess() {
        Stop(std::chrono::seconds(3));
        if (output_ >= 0) {
            close(output_);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Everything read from the child so far; callers may consume from its front.
    std::string& Received() { return received_; }

    // Reads the child's output into Received() until `done()` holds. False
    // when `limit` passed first or the child closed its output.
    template <typename Done>
    bool ReadUntil(Done done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || output_ < 0) {
                return false;
            }
            pollfd waitFor{output_, POLLIN, 0};
            if (poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = read(output_, buffer, sizeof buffer);
            if (count <= 0) {
                return false;
            }
            received_.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }

    bool Running() const {
        Reap(false);
        return pid_ > 0 && !exited_;
    }

    bool WaitForExit(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Running()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // SIGTERM, then SIGKILL when it has not ended within `grace`. True when
    // it ended by itself (or had already ended).
    bool Stop(std::chrono::milliseconds grace) {
        if (!Running()) {
            return true;
        }
        kill(pid_, SIGTERM);
        if (WaitForExit(grace)) {
            return true;
        }
        kill(pid_, SIGKILL);
        Reap(true);
        return false;
    }

    // The wait status (see waitpid) after the child ended, -1 before.
    int WaitStatus() const { return exited_ ? status_ : -1; }
    // The exit code of a child that exited, else -1.
    int ExitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

    // Runs a program to its end: its exit code (-1 when it did not exit
    // within `limit` and was killed) and what it wrote to the captured streams.
    static int RunToEnd(const std::string& path, const std::vector<std::string>& args,
                        const Options& options, std::string* output,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        ChildProcess child(path, args, options);
        child.ReadUntil([] { return false; }, limit);  // to the end of its output
        if (!child.WaitForExit(limit)) {
            child.Stop(std::chrono::milliseconds(0));
        }
        if (output != nullptr) {
            *output = child.received_;
        }
        return child.ExitCode();
    }

private:
    void Reap(bool block) const {
        if (pid_ <= 0 || exited_) {
            return;
        }
        int status = 0;
        const pid_t result = waitpid(pid_, &status, block ? 0 : WNOHANG);
        if (result == pid_) {
            exited_ = true;
            status_ = status;
        } else if (result < 0 && errno == ECHILD) {
            exited_ = true;  // reaped elsewhere; nothing left to wait for
        }
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string received_;
    mutable bool exited_ = false;
    mutable int status_ = 0;
};

}  // namespace qeltest
