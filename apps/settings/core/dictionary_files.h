// The user's imported dictionaries: the folder "dicts" beside config.toml, import by copy
// through the file-open dialog, and removal by moving a file into "dicts/removed". Neither
// touches [dictionaries]: the server loads what the folder holds at its next start or at the
// next change of that section.
#pragma once

#include "apps/settings/core/services.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrune::settings {

struct Settings;

inline constexpr std::string_view kImportDialogTitle = "导入词库";

// The filters of the import dialog, in order.
std::array<FileFilter, 2> import_dialog_filters();

// The imported-dictionaries folder; none without a user folder.
std::optional<std::filesystem::path> imported_dictionaries_folder(const Settings& settings);

// Asks for one file and copies it into the folder under its own name, replacing a file of
// that name. A file that already is that file stays as it is. Failures are lines on standard
// error.
void import_dictionary(const Settings& settings, UpdateContext& context);

// Moves the listed dictionary `name` into the removed folder, replacing a file of that name
// there. Nothing is deleted; an unknown name does nothing.
void remove_imported_dictionary(const Settings& settings, UpdateContext& context,
                                std::string_view name);

} // namespace kestrune::settings
