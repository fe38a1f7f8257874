// The per-user folder of the programs (config.toml, learning files, logs, imported
// dictionaries, the protection key): %APPDATA%\Kestrune on Windows. The Linux build takes
// $APPDATA/Kestrune when APPDATA is set (tests set it), else $XDG_CONFIG_HOME/Kestrune, else
// ~/.config/Kestrune. Computed afresh on every call; the folder is not created.
#pragma once

#include <filesystem>
#include <optional>

namespace kestrune::platform {

// nullopt when no folder can be named (on Windows: APPDATA not set).
std::optional<std::filesystem::path> user_folder();

} // namespace kestrune::platform
