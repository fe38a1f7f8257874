#include "kestrune/base/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kestrune::base {
namespace {

std::atomic<FatalHook> fatal_hook{nullptr};

} // namespace

void set_fatal_hook(FatalHook hook) { fatal_hook.store(hook); }

void fatal(std::string_view message) {
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // Taken, not read: a hook that itself fails on the invariant must not run again.
  if (FatalHook hook = fatal_hook.exchange(nullptr)) {
    hook(message);
  }
  std::abort();
}

} // namespace kestrune::base
