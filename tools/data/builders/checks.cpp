/*
 * Validates table texts and condenses each into a summary, or returns the reason for refusal as
 * the error string. The word list and dictionary checks hand the text to the dictionary parsers
 * and add a refusal of empty results; the emoji and level checks walk the lines themselves and
 * stop at the first bad one. The checks share no state, and the views they collect point into the
 * caller's text, so it must stay alive during the call.
 */
#include "tools/data/builders/checks.h"

#include "kestrune/base/lines.h"
#include "kestrune/base/text.h"
#include "kestrune/dictionary/dictionary.h"
#include "kestrune/dictionary/word_list.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace kestrune::tools::data {

namespace {

std::string line_error(std::size_t line, std::string_view message) {
  return "line " + std::to_string(line) + ": " + std::string(message);
}

// Keeps empty pieces: "a,,b" split at ',' gives three, and an empty text gives one empty piece.
// For the last piece end is npos, and substr clamps the oversized length to the rest of the text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) {
      return pieces;
    }
    start = end + 1;
  }
}

} // namespace

std::expected<std::string, std::string> check_word_list(std::string_view text) {
  auto list = dictionary::parse_word_list(text);
  if (!list) {
    return std::unexpected(dictionary::to_string(list.error()));
  }
  if (list->size() == 0) {
    return std::unexpected("the word list is empty");
  }
  return std::to_string(list->size()) + " words";
}

std::expected<std::string, std::string> check_emoji_table(std::string_view text) {
  // Lines with the same key merge and repeated emoji collapse, so "k" with "x y" and later "k"
  // with "x" count as 1 key and 2 emoji. That is why the emoji are totalled only after the loop.
  std::map<std::string_view, std::set<std::string_view>> table;
  std::size_t emoji = 0;
  for (const base::Line& line : base::Lines(text)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    if (trimmed.empty() || trimmed.front() == '#') {
      continue;
    }
    const auto tab = trimmed.find('\t');
    if (tab == std::string_view::npos) {
      return std::unexpected("emoji table line " + std::to_string(line.number) +
                             ": malformed entry");
    }
    // After the trim a TAB is always followed by at least one emoji.
    auto& list = table[trimmed.substr(0, tab)];
    for (std::string_view piece : split(trimmed.substr(tab + 1), ' ')) {
      // Consecutive spaces produce empty pieces, which must not count as emoji.
      if (!piece.empty()) {
        list.insert(piece);
      }
    }
  }
  for (const auto& [key, list] : table) {
    emoji += list.size();
  }
  if (table.empty()) {
    return std::unexpected("the emoji table is empty");
  }
  return std::to_string(table.size()) + " keys, " + std::to_string(emoji) + " emoji";
}

std::expected<std::string, std::string> check_level_table(std::string_view text) {
  constexpr std::string_view kHeader = "# levels\t";
  std::vector<std::string_view> levels;
  std::map<std::string_view, std::size_t> counts;
  std::set<std::string> words;
  for (const base::Line& line : base::Lines(text)) {
    // Has to come before the '#' test below, which would otherwise skip the header as a comment.
    if (line.text.starts_with(kHeader)) {
      levels = split(line.text.substr(kHeader.size()), '\t');
      continue;
    }
    if (line.text.empty() || line.text.front() == '#') {
      continue;
    }
    const auto tab = line.text.find('\t');
    if (tab == std::string_view::npos) {
      return std::unexpected(line_error(line.number, "expected `word\\tlevel`"));
    }
    // Everything after the first TAB is the level, untrimmed, so a third column is refused: header
    // levels are split at TABs and cannot contain one. Without a header before it, a data line is
    // refused too.
    const std::string_view level = line.text.substr(tab + 1);
    if (std::find(levels.begin(), levels.end(), level) == levels.end()) {
      return std::unexpected(line_error(line.number, "level \"" + std::string(level) +
                                                         "\" is not in the level header"));
    }
    // Only the first line of a word is counted, so the level counts add up to the number of
    // distinct words.
    if (words.insert(std::string(line.text.substr(0, tab))).second) {
      ++counts[level];
    }
  }
  if (words.empty()) {
    return std::unexpected("the level table is empty");
  }
  std::string summary = std::to_string(words.size()) + " words:";
  // Walks the header order, not the map's sorted order; counts[level] yields 0 for a level without
  // words. With levels A1 and A2 and the lines cat A1, dog A1, cat A2, the result is "2 words: A1
  // 2 A2 0".
  for (std::string_view level : levels) {
    summary += " " + std::string(level) + " " + std::to_string(counts[level]);
  }
  return summary;
}

std::expected<std::string, std::string> check_dictionary_text(std::string_view text) {
  auto parsed = dictionary::parse_dictionary_tsv(text);
  if (!parsed) {
    return std::unexpected(dictionary::to_string(parsed.error()));
  }
  // A text can parse without yielding an entry, so emptiness is tested separately.
  if (parsed->entry_count() == 0) {
    return std::unexpected("the dictionary is empty");
  }
  return std::to_string(parsed->entry_count()) + " entries under " +
         std::to_string(parsed->index().size()) + " keys";
}

} // namespace kestrune::tools::data
