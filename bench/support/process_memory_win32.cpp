#include "bench/support/process_memory.h"

namespace kestrune::bench {

// Not measured on Windows.
ProcessMemory process_memory(std::optional<int>) {
  return {};
}

} // namespace kestrune::bench
