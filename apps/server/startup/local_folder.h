// The per-user local folder in which the text-service component writes its log:
// %LOCALAPPDATA%\Kestrune on Windows. The Linux stand-in takes $LOCALAPPDATA/Kestrune when
// LOCALAPPDATA is set, else $XDG_STATE_HOME/Kestrune, else ~/.local/state/Kestrune.
#pragma once

#include <filesystem>
#include <optional>

namespace kestrune::server {

// None when no folder can be named (on Windows: LOCALAPPDATA not set). Not created here.
std::optional<std::filesystem::path> component_local_folder();

} // namespace kestrune::server
