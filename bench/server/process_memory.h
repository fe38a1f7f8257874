// The process's resident memory, for the benchmarks' memory counters. Where the platform
// offers no reading, both figures are 0.
#pragma once

namespace kestrune::bench {

struct ProcessMemory {
  double resident_mib = 0; // resident now
  double peak_mib = 0;     // the most ever resident
};

ProcessMemory process_memory();

} // namespace kestrune::bench
