// Generations of the files the server rewrites (the six learning files, usage.tsv,
// user-vocab.tsv and config.toml), for the test that kills their writer at random moments:
// each generation has its own content, names its number in every file, and is written through
// the writers the server uses. kestrune_crash_writer writes them one after another; the test
// tells each file's generation from its text and compares it with that generation's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/learning/learning_files.h"
#include "kestrune/learning/usage_stats.h"
#include "kestrune/learning/vocabulary_book.h"

namespace kestrune::test_support::generations {

inline constexpr std::array<std::string_view, 9> kFiles = {
    learning::kChoiceCountsFile, learning::kUserWordsFile,  learning::kNgramFile,
    learning::kInputChoicesFile, learning::kEnglishFile,    learning::kTyposFile,
    learning::kUsageFile,        learning::kVocabularyFile, "config.toml",
};

// A user word every generation holds (user-words.tsv), which the sample dictionary lacks.
inline constexpr std::string_view kUserWord = "岚舟";
inline constexpr std::string_view kUserWordLetters = "lanzhou";

struct Generation {
  std::int64_t x = 0; // config.toml's [status_bar] x
  learning::ChoiceCounts choices;
  learning::UserWords words;
  std::string ngram;
  learning::NestedCounts input_choices;
  learning::EnglishWords english;
  learning::NestedCounts typos;
  learning::UsageDays usage;
  learning::VocabularyEntries vocabulary;
};

Generation make_generation(std::uint64_t g);

// Writes every file in the order of kFiles, config.toml through the one-key rewrite.
void write_generation(const std::filesystem::path& folder, const Generation& generation);

// The generation that a text of kFiles[file] names, if it names one.
std::optional<std::uint64_t> generation_of(std::size_t file, const std::string& text);

} // namespace kestrune::test_support::generations
