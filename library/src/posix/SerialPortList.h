// The POSIX port list reads the kernel's tty class; tests point it at a
// folder of their own.
#pragma once

#include <string>
#include <vector>

namespace qel {

// ListSerialPorts over `classDir` (normally /sys/class/tty), naming each
// port in `devDir` (normally /dev).
std::vector<std::string> ListSerialPortsIn(const std::string& classDir, const std::string& devDir);

}  // namespace qel
