// The memory of a process as the benchmarks report it. `private_mib` is what the process holds
// for itself (heap, stacks, its own copies: what Windows' Task Manager shows as the private
// working set); `mapped_data_mib` is the resident part of the mapped installed data (the .zk
// containers), counted apart because those pages belong to the page cache and are shared;
// `resident_mib` is everything resident, the program's code and libraries included. Where the
// platform offers no reading, every figure is 0.
#pragma once

#include <optional>

namespace kestrune::bench {

struct ProcessMemory {
  double resident_mib = 0;    // resident now
  double peak_mib = 0;        // the most ever resident
  double private_mib = 0;     // resident and anonymous
  double mapped_data_mib = 0; // resident pages of mapped .zk files
};

// The memory of process `pid`, or of this process when none is given.
ProcessMemory process_memory(std::optional<int> pid = std::nullopt);

} // namespace kestrune::bench
