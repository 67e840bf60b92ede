/*
 * Lowers the process's soft RLIMIT_FSIZE for the object's lifetime and ignores SIGXFSZ meanwhile.
 * The destructor restores the saved soft limit and the previous handler, but only when the
 * constructor's setrlimit succeeded.
 */
#include <sys/resource.h>

#include <csignal>

#include "FileSizeLimit.h"

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return;
    }
    savedLimit_ = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    // A write past the limit fails with EFBIG instead of killing the test.
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // When setrlimit fails, the old handler is put back at once and active_ stays false.
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!active_) {
        std::signal(SIGXFSZ, savedHandler_);
    }
}

FileSizeLimit::~FileSizeLimit() {
    if (!active_) {
        return;
    }
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(savedLimit_);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler_);
}
