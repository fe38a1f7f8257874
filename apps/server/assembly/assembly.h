// Engine assembly: which installed data files and user files the server uses, in which order
// of preference (AssemblySpec, chosen once by the start-up), and assemble_engine, which loads
// them all and installs them into a new Engine. An AssemblyError makes the start-up try once
// more with the sample dictionary.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kestrune/base/clock.h"
#include "kestrune/core/candidate/language.h"
#include "kestrune/core/emoji/emoji_table.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/dictionary/dictionary.h"
#include "kestrune/dictionary/dictionary_error.h"
#include "kestrune/lm/language_model_error.h"
#include "kestrune/platform/dictionaries_config.h"
#include "kestrune/translate/translate_error.h"

namespace kestrune::server {

struct NoLanguageModel {
  friend bool operator==(const NoLanguageModel&, const NoLanguageModel&) = default;
};
struct LanguageModelContainer {
  std::filesystem::path path;
  friend bool operator==(const LanguageModelContainer&, const LanguageModelContainer&) = default;
};
struct LanguageModelTextPair {
  std::filesystem::path unigram;
  std::filesystem::path bigram;
  friend bool operator==(const LanguageModelTextPair&, const LanguageModelTextPair&) = default;
};
using LanguageModelChoice =
    std::variant<NoLanguageModel, LanguageModelContainer, LanguageModelTextPair>;

struct AssemblySpec {
  std::filesystem::path dictionary;
  std::vector<std::filesystem::path> emoji_tables;
  platform::DictionariesConfig dictionaries;
  std::optional<std::filesystem::path> english_glossary; // English-to-Chinese
  std::optional<std::filesystem::path> english_words;
  std::optional<std::filesystem::path> installed_dictionaries;
  std::optional<std::filesystem::path> level_tables;
  std::optional<std::filesystem::path> user_folder;
  core::Language learning_language = core::Language::English;
  std::optional<std::filesystem::path> glossary; // of the learning language
  LanguageModelChoice language_model;
  bool input_log = true;
};

struct AssemblyError {
  enum class Kind : std::uint8_t { Dictionary = 0, Glossary = 1, LanguageModel = 2 };
  Kind kind = Kind::Dictionary;
  std::variant<dictionary::DictionaryError, translate::TranslateError, lm::LanguageModelError>
      error;
};

// "load dictionary: {}", "load glossary: {}", "load language model: {}".
std::string to_string(const AssemblyError& error);

// `path` when it names a regular file (links followed), else none.
std::optional<std::filesystem::path> file_if_exists(std::filesystem::path path);

// root/data/generated/name and root/assets/name (`name` relative, with '/'), when a file.
std::optional<std::filesystem::path> generated_file_if_exists(const std::filesystem::path& root,
                                                              std::string_view name);
std::optional<std::filesystem::path> asset_file_if_exists(const std::filesystem::path& root,
                                                          std::string_view name);
// data/generated/glossary-CODE.zk, else assets/glossary/glossary-CODE.tsv, when a file.
std::optional<std::filesystem::path> glossary_path_for_language(const std::filesystem::path& root,
                                                                core::Language language);
// assets/emoji/emoji-zh.tsv, then assets/emoji/emoji-en.tsv, those that are files.
std::vector<std::filesystem::path> emoji_table_paths(const std::filesystem::path& root);
// lm.zk when a file, else lm-unigram.tsv with lm-bigram.tsv when both are, else none.
LanguageModelChoice choose_language_model_files(const std::filesystem::path& generated_folder);

// A container (told by its magic) is mapped, anything else read as UTF-8 text and parsed; a
// folder fails as a read error.
std::expected<dictionary::Dictionary, dictionary::DictionaryError>
load_dictionary_path(const std::filesystem::path& path);

// The failure to read an emoji table: the system's error text, or, for a malformed line,
// "emoji table line {n}: malformed entry" (kind InvalidData).
struct EmojiFileError {
  enum class Kind : std::uint8_t { Io, InvalidData };
  Kind kind = Kind::Io;
  std::string detail;

  friend bool operator==(const EmojiFileError&, const EmojiFileError&) = default;
};

std::string to_string(const EmojiFileError& error);

// Reads one emoji table whole as UTF-8 text and parses it.
std::expected<core::EmojiTable, EmojiFileError>
read_and_parse_file(const std::filesystem::path& path);

// Loads every file `spec` names and installs it into a new engine (see assembly.cpp for the
// order). `clock` times the engine's compositions and dates the user records; it must outlive
// the engine.
std::expected<core::Engine, AssemblyError>
assemble_engine(const AssemblySpec& spec, const base::Clock& clock = base::default_clock());

} // namespace kestrune::server
