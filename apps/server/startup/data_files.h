// The start-up's choice of installed data files: which dictionary, glossaries, word list, emoji
// tables and language model the engine is assembled from, made once before the first
// assembly. The environment overrides (KESTRUNE_DICT, KESTRUNE_GLOSSARY) are passed in, so the
// choice itself reads no variable.
//
//   AssemblySpec spec = choose_data_files({.data_root = root, .user_folder = user, ...});
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "apps/server/assembly/assembly.h"
#include "kestrune/core/candidate/language.h"
#include "kestrune/platform/config.h"

namespace kestrune::server {

struct DataFileInputs {
  std::filesystem::path data_root;
  std::optional<std::filesystem::path> user_folder;
  core::Language learning_language = core::Language::English;
  platform::DictionariesConfig dictionaries;
  bool input_log = true;
  std::optional<std::string> dictionary_override; // KESTRUNE_DICT, taken unchanged
  std::optional<std::string> glossary_override;   // KESTRUNE_GLOSSARY
};

// The sample dictionary that the fallback assembly uses: assets/sample/dict.tsv.
std::filesystem::path sample_dictionary_path(const std::filesystem::path& data_root);

AssemblySpec choose_data_files(const DataFileInputs& inputs);

// The folder of the user's imported dictionaries (the assembly creates it).
std::optional<std::filesystem::path>
user_dictionaries_folder(const std::optional<std::filesystem::path>& user_folder);

// The input log, input-log.jsonl in the user folder.
std::optional<std::filesystem::path>
input_log_file(const std::optional<std::filesystem::path>& user_folder);

} // namespace kestrune::server
