/*
 * Turns the start-up inputs into the AssemblySpec that the engine is built from. For the
 * dictionary the order is override, generated file, sample; the English glossary falls back from
 * generated file to asset, and the other optional parts stay unset when nothing is found. The two
 * user-folder helpers pass an absent folder on as an absent path.
 */
#include "apps/server/startup/data_files.h"

#include <system_error>

#include "kestrune/base/path.h"
#include "kestrune/learning/input_log.h"

namespace kestrune::server {
namespace {

// The error_code overload makes a missing or unreadable path count as no folder instead of
// throwing.
bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

} // namespace

std::filesystem::path sample_dictionary_path(const std::filesystem::path& data_root) {
  return data_root / "assets" / "sample" / "dict.tsv";
}

std::optional<std::filesystem::path>
user_dictionaries_folder(const std::optional<std::filesystem::path>& user_folder) {
  if (!user_folder) {
    return std::nullopt;
  }
  return *user_folder / "dicts";
}

std::optional<std::filesystem::path>
input_log_file(const std::optional<std::filesystem::path>& user_folder) {
  if (!user_folder) {
    return std::nullopt;
  }
  return *user_folder / learning::kInputLogFile;
}

AssemblySpec choose_data_files(const DataFileInputs& inputs) {
  const std::filesystem::path& root = inputs.data_root;
  const std::filesystem::path generated = root / "data" / "generated";
  AssemblySpec spec;

  // The override is not tested for existence here, unlike the glossary override below, so a wrong
  // path reaches the assembly as given.
  if (inputs.dictionary_override) {
    spec.dictionary = base::path_from_utf8(*inputs.dictionary_override);
  } else if (auto zk = generated_file_if_exists(root, "dict.zk")) {
    spec.dictionary = std::move(*zk);
  } else {
    spec.dictionary = sample_dictionary_path(root);
  }

  spec.emoji_tables = emoji_table_paths(root);
  spec.dictionaries = inputs.dictionaries;

  spec.english_glossary = generated_file_if_exists(root, "glossary-zh.zk");
  if (!spec.english_glossary) {
    spec.english_glossary = asset_file_if_exists(root, "glossary/glossary-zh.tsv");
  }
  // The word list has no asset to fall back on: without the generated file it stays unset.
  spec.english_words = generated_file_if_exists(root, "english.tsv");
  if (const auto dicts = generated / "dicts"; is_folder(dicts)) {
    spec.installed_dictionaries = dicts;
  }
  spec.level_tables = root / "assets" / "levels";
  spec.user_folder = inputs.user_folder;
  spec.learning_language = inputs.learning_language;

  // Whichever rule names the glossary, it is used only when it names a file.
  if (inputs.glossary_override) {
    spec.glossary = file_if_exists(base::path_from_utf8(*inputs.glossary_override));
  } else {
    spec.glossary = glossary_path_for_language(root, inputs.learning_language);
  }

  spec.language_model = choose_language_model_files(generated);
  spec.input_log = inputs.input_log;
  return spec;
}

} // namespace kestrune::server
