#include "ProcessSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "FileDescriptor.h"

namespace peerbroker {
namespace {

constexpr auto kStopGrace = std::chrono::seconds(3);
constexpr auto kDrainTime = std::chrono::seconds(1);

std::vector<std::string> SplitTabs(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, '\t')) {
        parts.push_back(part);
    }
    return parts;
}

// "C:\users\x\a.bin" as the Linux side sees it: wine keeps a link for each
// drive in the prefix's dosdevices folder. Other text stays as it is.
std::string UnixPathOf(const std::string& text) {
    const char* prefix = std::getenv("WINEPREFIX");
    const bool windowsPath = text.size() >= 3 &&
                             std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                             (text[2] == '\\' || text[2] == '/');
    if (!windowsPath || prefix == nullptr) {
        return text;
    }
    std::string path = std::string(prefix) + "/dosdevices/" +
                       static_cast<char>(std::tolower(static_cast<unsigned char>(text[0]))) + ":";
    for (size_t i = 2; i < text.size(); ++i) {
        path += text[i] == '\\' ? '/' : text[i];
    }
    return path;
}

}  // namespace

ProcessSession::ProcessSession(ControlChannel& control, ComPortPool& ports,
                               const Programs& programs)
    : control_(control), ports_(ports), programs_(programs) {}

ProcessSession::~ProcessSession() {
    Stop();
    CloseIfOpen(out_);
    for (int com : coms_) {
        ports_.Give(com);
    }
}

void ProcessSession::Run(const std::string& first) {
    std::optional<std::string> line = first;
    while (line && (line->starts_with("env ") || line->starts_with("err-file "))) {
        if (line->starts_with("env ")) {
            environment_.push_back(line->substr(4));
        } else {
            errFile_ = UnixPathOf(line->substr(9));
        }
        line = control_.WaitLine(10000);
    }
    if (!line || !line->starts_with("run\t")) {
        control_.Send("error expected env or run");
        return;
    }
    if (!Start(SplitTabs(line->substr(4)))) {
        control_.Send("error cannot start the program");
        return;
    }
    control_.Send("ok " + std::to_string(pid_));
    while (Pass()) {
    }
}

bool ProcessSession::Start(const std::vector<std::string>& command) {
    if (command.empty()) {
        return false;
    }
    std::vector<std::string> argv;
    if (command[0] == "scale-sim") {
        // The simulator is a Linux program: the test's paths become Linux ones.
        argv.push_back(programs_.scaleSim);
        for (size_t i = 1; i < command.size(); ++i) {
            argv.push_back(UnixPathOf(command[i]));
        }
    } else if (command[0].ends_with(".exe")) {
        argv = {programs_.wine, command[0]};
        argv.insert(argv.end(), command.begin() + 1, command.end());
    } else {
        return false;  // nothing else runs here
    }
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    // Standard error straight into the test's file, as it comes; without one
    // into the broker's log.
    const int err = errFile_.empty()
                        ? -1
                        : ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (err >= 0) {
            ::dup2(err, STDERR_FILENO);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the broker
        for (const std::string& entry : environment_) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (err >= 0) {
        ::close(err);
    }
    out_ = out[0];
    return pid_ > 0;
}

// One pass: the program's output, the test's requests, the program's end.
// False when the test has gone.
bool ProcessSession::Pass() {
    pollfd ends[2] = {{control_.Socket(), POLLIN, 0}, {out_, POLLIN, 0}};
    if (::poll(ends, out_ >= 0 ? 2 : 1, 50) < 0 && errno != EINTR) {
        return false;
    }
    if (out_ >= 0 && ends[1].revents != 0) {
        Forward();
    }
    const bool wasRunning = !exited_;
    Reap(false);
    if (wasRunning && exited_) {
        // Everything it printed comes before its end. A process it left
        // behind (wine's helpers) may hold the pipe: wait for it briefly.
        Drain();
        control_.Send("exit " + std::to_string(status_));
    }
    if (ends[0].revents != 0) {
        if (!control_.Fill()) {
            return false;
        }
        while (std::optional<std::string> line = control_.NextLine()) {
            if (line->starts_with("signal ") && !exited_) {
                ::kill(pid_, std::atoi(line->c_str() + 7));
            }
        }
    }
    return true;
}

void ProcessSession::Drain() {
    const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
    while (out_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{out_, POLLIN, 0};
        if (::poll(&waiting, 1, 100) > 0) {
            Forward();
        }
    }
    if (!outPending_.empty()) {
        ForwardLine(outPending_);
        outPending_.clear();
    }
}

// Reads what the program printed and passes on each whole line.
void ProcessSession::Forward() {
    char buffer[4096];
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got > 0) {
        outPending_.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        CloseIfOpen(out_);
    }
    size_t end;
    while ((end = outPending_.find('\n')) != std::string::npos) {
        ForwardLine(outPending_.substr(0, end));
        outPending_.erase(0, end + 1);
    }
}

// A Windows program ends its lines with CR LF.
void ProcessSession::ForwardLine(std::string line) {
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    if (line.starts_with("pty ")) {
        const int com = ports_.Take(line.substr(4));
        coms_.push_back(com);
        control_.Send("out pty \\\\.\\COM" + std::to_string(com));
        return;
    }
    control_.Send("out " + line);
}

void ProcessSession::Reap(bool wait) {
    if (pid_ <= 0 || exited_) {
        return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, wait ? 0 : WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
    }
}

// SIGTERM, then SIGKILL if it has not ended in time.
void ProcessSession::Stop() {
    if (pid_ <= 0 || exited_) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    while (!exited_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Reap(false);
    }
    if (!exited_) {
        ::kill(pid_, SIGKILL);
        Reap(true);
    }
}

}  // namespace peerbroker
