/*
 * Scans the kernel's status text for this process line by line and converts two fields to MiB.
 */
#include "bench/server/process_memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace kestrune::bench {

// /proc/self/status gives both in kB, as "VmRSS:    1234 kB".
ProcessMemory process_memory() {
  ProcessMemory memory;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      // The offset 6 skips the label; strtod passes over blanks and stops at the unit, so 2048 kB
      // gives 2.0.
      memory.resident_mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    } else if (line.starts_with("VmHWM:")) {
      memory.peak_mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
  }
  return memory;
}

} // namespace kestrune::bench
