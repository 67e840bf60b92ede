#pragma once

// Runs qelscaled as a child process for a test, as systemd or an integrator
// would: its log on a pipe, found ready by its "listening on" line, stopped
// by SIGTERM to its own pid.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class ServiceProcess {
public:
    // Starts qelscaled with `args` and waits up to 10 s for it to listen.
    explicit ServiceProcess(std::vector<std::string> args) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("qelscaled: cannot create a pipe");
        }
        std::vector<std::string> all{QELSCALED_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeFds[1], STDERR_FILENO);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeFds[1]);
        log_ = pipeFds[0];
        if (!WaitForLog("listening on http://", std::chrono::seconds(10))) {
            Stop();
            throw std::runtime_error("qelscaled did not start; it said: " + text_);
        }
        const std::size_t at = text_.find("listening on http://") + 20;
        const std::size_t end = text_.find('/', at);
        const std::string address = text_.substr(at, end - at);
        port_ = std::stoi(address.substr(address.rfind(':') + 1));
        host_ = address.substr(0, address.rfind(':'));
    }

    ~ServiceProcess() {
        Stop();
        if (log_ >= 0) {
            close(log_);
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int Port() const { return port_; }
    const std::string& Host() const { return host_; }
    int Pid() const { return pid_; }

    // Reads the log until `needle` shows up (anywhere since the start).
    bool WaitForLog(const std::string& needle, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (text_.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || log_ < 0) {
                return false;
            }
            pollfd waitFor{log_, POLLIN, 0};
            if (poll(&waitFor, 1, int(left.count())) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = read(log_, buffer, sizeof buffer);
            if (count <= 0) {
                return false;
            }
            text_.append(buffer, std::size_t(count));
        }
        return true;
    }
    // The log so far (after a WaitForLog).
    const std::string& Log() const { return text_; }

    bool Running() {
        Reap(false);
        return !exited_;
    }

    // SIGTERM; the exit status (or -1 when it had to be killed).
    int Stop() {
        if (pid_ <= 0 || !Running()) {
            return ExitCode();
        }
        kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (Running() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (Running()) {
            kill(pid_, SIGKILL);
            Reap(true);
            return -1;
        }
        return ExitCode();
    }

    int ExitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

    // Runs qelscaled to its end (refused options): exit code and its log.
    static int RunToEnd(std::vector<std::string> args, std::string* log) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            return -1;
        }
        std::vector<std::string> all{QELSCALED_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], STDERR_FILENO);
            dup2(pipeFds[1], STDOUT_FILENO);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t count;
        while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            log->append(buffer, std::size_t(count));
        }
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    void Reap(bool block) {
        if (pid_ <= 0 || exited_) {
            return;
        }
        if (waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) {
            exited_ = true;
        }
    }

    pid_t pid_ = -1;
    int log_ = -1;
    std::string text_;
    int port_ = 0;
    std::string host_;
    bool exited_ = false;
    int status_ = 0;
};
