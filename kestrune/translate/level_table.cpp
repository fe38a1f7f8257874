/*
 * Reads a word-level table from text and finds the level of a word in it. Parsing turns each level
 * name into an index and stores that index under the lower-cased word; lookup lower-cases its word
 * the same way, so both sides must keep using full_lowercase. check_level_table repeats only the
 * test that can make a parse fail.
 */
#include "kestrune/translate/level_table.h"

#include <algorithm>

#include "kestrune/base/lines.h"
#include "kestrune/translate/internal/lowercase.h"

namespace kestrune::translate {
namespace {

constexpr std::string_view kLevelHeader = "# levels\t";

// Empty pieces are kept: "A1\t" gives "A1" and "", and an empty text gives one empty piece.
std::vector<std::string> split_tabs(std::string_view text) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t tab = text.find('\t');
    pieces.emplace_back(text.substr(0, tab));
    if (tab == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(tab + 1);
  }
}

bool is_data_line(std::string_view line) {
  return !line.empty() && line.front() != '#';
}

std::optional<std::size_t> find_word(const LevelTable& table, const std::string& key) {
  const auto it = table.words.find(key);
  if (it == table.words.end()) {
    return std::nullopt;
  }
  return it->second;
}

} // namespace

std::expected<LevelTable, TranslateError> parse_level_table(std::string_view text) {
  LevelTable table;
  // Tens of thousands of words, read at start-up: the map is sized once instead of rehashed.
  table.words.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  for (const base::Line& line : base::Lines(text)) {
    // Tested before is_data_line, which would skip the header as a '#' line.
    if (line.text.starts_with(kLevelHeader)) {
      // Words read before the header keep their indices: the header belongs first.
      table.levels = split_tabs(line.text.substr(kLevelHeader.size()));
      // level_words runs parallel to levels, so the two must change length together.
      table.level_words.assign(table.levels.size(), 0);
      continue;
    }
    if (!is_data_line(line.text)) {
      continue;
    }
    const std::size_t tab = line.text.find('\t');
    if (tab == std::string_view::npos) {
      return std::unexpected(TranslateError::parse(line.number, kExpectedWordTabLevel));
    }
    const std::string_view level = line.text.substr(tab + 1);
    auto found = std::find(table.levels.begin(), table.levels.end(), level);
    // Taken before emplace_back, which can invalidate found. For an unknown name it equals the old
    // size, which is the new level's index: with A1 and A2 known, B1 gets 2.
    const auto index = static_cast<std::size_t>(found - table.levels.begin());
    if (found == table.levels.end()) {
      table.levels.emplace_back(level);
      table.level_words.push_back(0);
    }
    // After "apple" at A1 and then "APPLE" at B1, the word maps to B1 but is still counted once,
    // under A1.
    const auto [entry, inserted] =
        table.words.insert_or_assign(internal::full_lowercase(line.text.substr(0, tab)), index);
    if (inserted) {
      ++table.level_words[index];
    }
  }
  return table;
}

std::expected<void, TranslateError> check_level_table(std::string_view text) {
  for (const base::Line& line : base::Lines(text)) {
    // The level header starts with '#', so it is no data line.
    if (is_data_line(line.text) && line.text.find('\t') == std::string_view::npos) {
      return std::unexpected(TranslateError::parse(line.number, kExpectedWordTabLevel));
    }
  }
  return {};
}

std::optional<std::size_t> level_of_word(const LevelTable& table, std::string_view word) {
  if (table.words.empty()) {
    return std::nullopt;
  }
  // The word as given is tried first, so a listed word that itself ends in one of the suffixes is
  // found unchanged.
  const std::string key = internal::full_lowercase(word);
  if (auto found = find_word(table, key)) {
    return found;
  }
  // Japanese inflection: a verb with する, an adjective with な or だ, listed without it.
  std::string_view stem = key;
  // Sizes are in bytes, three per kana in UTF-8: "勉強する" drops 6 of its 12 bytes and leaves "勉強".
  // At most one suffix is removed.
  if (stem.size() >= 6 && stem.ends_with("する")) {
    stem.remove_suffix(6);
  } else if (stem.size() >= 3 && (stem.ends_with("な") || stem.ends_with("だ"))) {
    stem.remove_suffix(3);
  } else {
    return std::nullopt;
  }
  return find_word(table, std::string(stem));
}

} // namespace kestrune::translate
