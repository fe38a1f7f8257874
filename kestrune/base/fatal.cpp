#include "kestrune/base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace kestrune::base {

void fatal(std::string_view message) {
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

} // namespace kestrune::base
