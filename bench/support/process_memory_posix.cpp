#include "bench/support/process_memory.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace kestrune::bench {
namespace {

// "Name:    1234 kB" as MiB.
double kib_field(const std::string& line, std::string_view name) {
  return std::strtod(line.c_str() + name.size(), nullptr) / 1024.0;
}

} // namespace

ProcessMemory process_memory(std::optional<int> pid) {
  const std::string folder = pid ? "/proc/" + std::to_string(*pid) : std::string("/proc/self");
  ProcessMemory memory;
  std::ifstream status(folder + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      memory.resident_mib = kib_field(line, "VmRSS:");
    } else if (line.starts_with("VmHWM:")) {
      memory.peak_mib = kib_field(line, "VmHWM:");
    } else if (line.starts_with("RssAnon:")) {
      memory.private_mib = kib_field(line, "RssAnon:");
    }
  }
  // smaps: per mapping a header line ("start-end perms offset dev inode path") and then its
  // fields ("Rss:  12 kB"); a header's first blank comes before any colon, a field's after.
  std::ifstream smaps(folder + "/smaps");
  bool data_mapping = false;
  while (std::getline(smaps, line)) {
    const bool header = line.find(' ') < line.find(':');
    if (header) {
      data_mapping = line.ends_with(".zk");
    } else if (data_mapping && line.starts_with("Rss:")) {
      memory.mapped_data_mib += kib_field(line, "Rss:");
    }
  }
  return memory;
}

} // namespace kestrune::bench
