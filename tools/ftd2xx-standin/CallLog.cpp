#include "CallLog.h"

#include <cstdio>
#include <cstdlib>

namespace ftstandin {

// The variable is read at every call so that one process can point
// consecutive tests at logs of their own.
void LogLine(const std::string& line) {
    const char* path = std::getenv("FTD2XX_STANDIN_LOG");
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::FILE* file = std::fopen(path, "ab");
    if (file == nullptr) {
        return;
    }
    // One write of one short line in append mode lands whole.
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace ftstandin
