// The temporary files that saves killed half-way (a crash, a kill during the idle save) left in
// the user folder. Nothing else ever removes them, so the server clears them at start, once the
// folder's lock is its own and no save of another server can be under way there.
//
//   if (folder_lock) remove_stale_temp_files(*user_folder);
#pragma once

#include <cstddef>
#include <filesystem>

namespace kestrune::server {

// Removes the temporary files of the folder's own files, but those of config.toml, which the
// settings program may be writing at this moment; returns how many went. A file that cannot be
// removed, or a folder that cannot be listed, is left as it is.
std::size_t remove_stale_temp_files(const std::filesystem::path& folder);

} // namespace kestrune::server
