#include "bench/server/process_memory.h"

namespace kestrune::bench {

// Not measured on Windows.
ProcessMemory process_memory() {
  return {};
}

} // namespace kestrune::bench
