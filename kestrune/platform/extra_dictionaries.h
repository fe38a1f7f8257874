// Extra dictionaries: the pinyin dictionaries the engine searches besides its main one. They
// come from two folders: the installed domain dictionaries (data/generated/dicts under the data
// root), of which only those named in [dictionaries] `domains` are loaded, and the user's
// imported dictionaries (the dicts folder beside config.toml), all loaded except those named in
// `disabled`. Names are file stems, compared exactly.
//
//   auto extra = platform::load_extra_dictionaries(installed, user_dicts, config.dictionaries);
//
// Nothing fails as a whole: a folder that cannot be listed gives nothing, and a file that
// cannot be loaded is skipped with a warning. Every call lists and loads afresh.
#pragma once

#include "kestrune/dictionary/dictionary.h"
#include "kestrune/platform/dictionaries_config.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::platform {

// A dictionary file of a folder: `name` is the file name without its extension.
struct DictionaryFile {
  std::string name;
  std::filesystem::path path;

  friend bool operator==(const DictionaryFile&, const DictionaryFile&) = default;
};

// The entries of `folder` (not of its subfolders) ending exactly in ".zk" or ".tsv" whose
// stem is valid Unicode, sorted by name (UTF-8 bytes), ".zk" before ".tsv"; of two entries
// with one name only the first is kept, so law.zk hides law.tsv. Entries are not checked to
// be files. A folder that cannot be listed gives an empty list.
std::vector<DictionaryFile> list_dictionary_files(const std::filesystem::path& folder);

// The installed dictionaries named in `domains`, in name order, then the user's dictionaries
// not named in `disabled`, in name order. A folder that is not given is skipped.
std::vector<dictionary::Dictionary>
load_extra_dictionaries(const std::optional<std::filesystem::path>& installed_folder,
                        const std::optional<std::filesystem::path>& user_folder,
                        const DictionariesConfig& config);

// One dictionary file: a container when the file begins with the container magic, else
// tab-separated text, whatever its extension. Logs what was loaded, or a warning and nullopt.
std::optional<dictionary::Dictionary> load_extra_dictionary(std::string_view name,
                                                            const std::filesystem::path& path);

} // namespace kestrune::platform
