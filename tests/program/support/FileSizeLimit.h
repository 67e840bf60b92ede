#pragma once

#include <QtGlobal>

// While it lives, this process may not write a file past `bytes`: a longer
// write fails part-way, as on a full disk, whoever runs the test. Where the
// system has no such limit for a process (Windows), active() is false and
// nothing changes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    bool active_ = false;
    quint64 savedLimit_ = 0;
    void (*savedHandler_)(int) = nullptr;
};
