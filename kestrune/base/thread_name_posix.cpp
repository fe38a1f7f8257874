#include "kestrune/base/thread_name.h"

#include <pthread.h>
#include <string>

namespace kestrune::base {

std::string_view platform_thread_name(std::string_view name) {
  // Linux keeps 15 bytes; cut there without splitting a UTF-8 sequence.
  constexpr std::size_t kLimit = 15;
  if (name.size() <= kLimit) {
    return name;
  }
  std::size_t end = kLimit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
    --end;
  }
  return name.substr(0, end);
}

void set_current_thread_name(std::string_view name) {
  ::pthread_setname_np(::pthread_self(), std::string(platform_thread_name(name)).c_str());
}

} // namespace kestrune::base
