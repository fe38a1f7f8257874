/*
 * Builds a map from words to emoji out of text and weaves those emoji into a candidate list.
 * Parsing and merging both fill the map through one add routine, which drops repeats and keeps
 * first-seen order, so lookups need no check of their own. Insertion reads the map and copies the
 * strings out, so the finished candidates do not point into the table.
 */
#include "kestrune/core/emoji/emoji_table.h"

#include <algorithm>
#include <iterator>

#include "kestrune/base/lines.h"
#include "kestrune/base/text.h"

namespace kestrune::core {

namespace {

constexpr std::size_t kMaxSources = 5;
constexpr std::size_t kMaxPerSource = 2;
constexpr std::size_t kMaxEmoji = 3;

bool stands_for_emoji(CandidateKind kind) {
  return kind == CandidateKind::Chinese || kind == CandidateKind::English ||
         kind == CandidateKind::Sentence;
}

} // namespace

// The span points into the key's vector, so a later add to the same key may leave it dangling.
std::span<const std::string> EmojiTable::lookup(std::string_view key) const {
  const auto found = entries_.find(key);
  if (found == entries_.end()) {
    return {};
  }
  return found->second;
}

void EmojiTable::add(std::string_view key, std::string_view emoji) {
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    found = entries_.emplace(std::string(key), std::vector<std::string>{}).first;
  }
  std::vector<std::string>& list = found->second;
  // Lists hold a handful of emoji: a scan is cheaper than a set per key.
  if (std::find(list.begin(), list.end(), emoji) == list.end()) {
    list.emplace_back(emoji);
  }
}

std::string to_string(const EmojiParseError& error) {
  return "emoji table line " + std::to_string(error.line) + ": malformed entry";
}

std::expected<EmojiTable, EmojiParseError> parse_emoji_tsv(std::string_view text) {
  EmojiTable table;
  for (const base::Line& line : base::Lines(text)) {
    const std::string_view content = base::trim_white_space(line.text);
    if (content.empty() || content.front() == '#') {
      continue;
    }
    const std::size_t tab = content.find('\t');
    if (tab == std::string_view::npos) {
      return std::unexpected(EmojiParseError{line.number});
    }
    const std::string_view key = content.substr(0, tab);
    std::string_view list = content.substr(tab + 1);
    while (!list.empty()) {
      const std::size_t space = list.find(' ');
      const std::string_view piece = list.substr(0, space);
      // Repeated spaces give empty pieces; a key whose list holds nothing else gets no entry from
      // this line.
      if (!piece.empty()) {
        table.add(key, piece);
      }
      // Without this break npos + 1 would wrap to 0, nothing would be removed and the loop would
      // not end.
      if (space == std::string_view::npos) {
        break;
      }
      list.remove_prefix(space + 1);
    }
  }
  return table;
}

void build_emoji_table(EmojiTable& table, EmojiTable parsed) {
  for (auto& [key, emoji] : parsed.entries_) {
    for (const std::string& one : emoji) {
      table.add(key, one);
    }
  }
}

void insert_emoji_candidates(const EmojiTable& table, std::vector<CandidateItem>& candidates) {
  std::size_t sources = 0;
  std::size_t inserted = 0;
  std::size_t i = 0;
  while (i < candidates.size() && sources < kMaxSources && inserted < kMaxEmoji) {
    if (!stands_for_emoji(candidates[i].kind)) {
      ++i;
      continue;
    }
    // Counted before the lookup, so a word without emoji uses up one of the five sources too.
    ++sources;
    const CandidateItem& source = candidates[i];
    const std::span<const std::string> emoji = table.lookup(
        source.kind == CandidateKind::English ? base::ascii_lower(source.text) : source.text);
    // If two sources have two emoji each, the first gives 2 and the second min(2, 2, 3 - 2) = 1,
    // which ends the loop.
    const std::size_t take = std::min({emoji.size(), kMaxPerSource, kMaxEmoji - inserted});
    std::vector<CandidateItem> added;
    added.reserve(take);
    for (const std::string& one : emoji.first(take)) {
      added.push_back(CandidateItem{.text = one,
                                    .kind = CandidateKind::Emoji,
                                    .syllables = source.syllables,
                                    .reading = source.text,
                                    .translation = std::nullopt});
    }
    // Inserting may move the list's elements, so `source` must not be used from here on.
    candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    inserted += take;
    i += 1 + take;
  }
}

} // namespace kestrune::core
