// The COM ports the wine prefix maps to links in one folder: COMn opens
// whatever <folder>/vcom<n> points at. The broker hands the numbers out, one
// per pseudo-terminal, and points each link at its terminal.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace peerbroker {

class ComPortPool {
public:
    ComPortPool(std::string folder, int first, int count);

    // A free number whose link now points at `device`; 0 when all are taken.
    int Take(const std::string& device);
    // Removes the link and frees the number.
    void Give(int number);

private:
    std::string LinkPath(int number) const;

    const std::string folder_;
    const int first_;
    std::mutex mutex_;
    std::vector<bool> taken_;
    size_t next_ = 0;
};

}  // namespace peerbroker
