/*
 * Asks statx for the birth time and converts its seconds and nanoseconds to a system_clock time.
 */
#include "apps/server/startup/internal/file_birth_time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrune::server::internal {

std::optional<std::chrono::system_clock::time_point>
file_birth_time(const std::filesystem::path& path) {
  struct statx info {};
  // The call can succeed without supplying a birth time, so the returned mask is tested as well.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 ||
      (info.stx_mask & STATX_BTIME) == 0) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const auto since_epoch = seconds(info.stx_btime.tv_sec) + nanoseconds(info.stx_btime.tv_nsec);
  return system_clock::time_point(duration_cast<system_clock::duration>(since_epoch));
}

} // namespace kestrune::server::internal
