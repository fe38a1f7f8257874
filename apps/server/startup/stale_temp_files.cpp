/*
 * Lists the folder once, collects regular files whose names mark them as temporary, then deletes
 * them and logs the count if any went.
 */
#include "apps/server/startup/stale_temp_files.h"

#include <string>
#include <system_error>
#include <vector>

#include "kestrune/base/file_io.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"

namespace kestrune::server {

namespace {

constexpr std::string_view kTarget = "kestrune_server";
// Written by the settings program too, which may be saving it while the server starts.
constexpr std::string_view kSharedFile = "config.toml";

} // namespace

std::size_t remove_stale_temp_files(const std::filesystem::path& folder) {
  std::error_code error;
  // Collected first, so that nothing is deleted while the folder is still being iterated.
  std::vector<std::filesystem::path> stale;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = base::path_to_utf8(it->path().filename());
    const auto target = base::temp_file_target(name);
    // An error from the type check skips only this entry: increment() resets the code before the
    // loop tests it.
    if (target && *target != kSharedFile && it->is_regular_file(error)) {
      stale.push_back(it->path());
    }
  }
  std::size_t removed = 0;
  for (const std::filesystem::path& path : stale) {
    // Returns false for a file that failed to go or was already gone, so neither is counted.
    if (std::filesystem::remove(path, error)) {
      ++removed;
    }
  }
  if (removed != 0) {
    base::log_info(kTarget, "清掉了上次没存完的临时文件",
                   {{"files", static_cast<std::uint64_t>(removed)}});
  }
  return removed;
}

} // namespace kestrune::server
