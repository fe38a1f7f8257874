#include "kestrune/dictionary/word_list.h"

#include "kestrune/base/lines.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/dictionary/internal/tab_fields.h"

#include <algorithm>

namespace kestrune::dictionary {
namespace {

constexpr std::string_view kLogTarget = "kestrune_dictionary::word_list";

void append_lower_ascii(std::string& out, std::string_view text) {
  for (char c : text) {
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
}

bool key_less(const WordEntry& a, const WordEntry& b) {
  return a.key() < b.key();
}

} // namespace

const WordEntry* WordList::find(std::string_view key) const {
  const auto found =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const WordEntry& entry, std::string_view k) { return entry.key() < k; });
  return found != entries_.end() && found->key() == key ? &*found : nullptr;
}

std::optional<std::string_view> WordList::word_for_key(std::string_view key) const {
  if (const WordEntry* entry = find(key)) {
    return entry->word();
  }
  return std::nullopt;
}

std::optional<std::uint32_t> WordList::frequency(std::string_view key) const {
  if (const WordEntry* entry = find(key)) {
    return entry->frequency();
  }
  return std::nullopt;
}

std::expected<WordList, DictionaryError> parse_word_list(std::string_view text) {
  // A line's key and word are each no longer than the line, so the block never grows past
  // this and the entries can point into it as it fills; only what is written becomes resident.
  auto block = std::make_shared<std::string>();
  block->reserve(2 * text.size());
  std::vector<WordEntry> entries;
  entries.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  for (const base::Line& line : base::Lines(text)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    if (internal::is_skipped_line(trimmed)) {
      continue;
    }
    const auto fields = internal::split_tab_fields<3>(trimmed);
    const std::string_view word = fields.field[0];
    if (word.empty()) {
      return std::unexpected(DictionaryError::parse(line.number, kMissingWord));
    }
    const std::string_view key = fields.has(1) && !fields.field[1].empty() ? fields.field[1] : word;
    std::uint32_t frequency = 0;
    if (fields.has(2)) {
      const auto parsed = base::parse_u32(base::trim_white_space(fields.field[2]));
      if (!parsed) {
        return std::unexpected(DictionaryError::parse(line.number, kBadFrequency));
      }
      frequency = *parsed;
    }
    const std::size_t key_at = block->size();
    append_lower_ascii(*block, key);
    const std::string_view stored_key = std::string_view(*block).substr(key_at);
    std::string_view stored_word = stored_key;
    // Most words are their own lower-case key: then the key's bytes serve as the word too.
    // Otherwise the word follows the key, where the entry looks for it.
    if (stored_key != word) {
      const std::size_t word_at = block->size();
      block->append(word);
      stored_word = std::string_view(*block).substr(word_at);
    }
    entries.push_back(WordEntry{stored_key, stored_word, frequency});
  }

  // A stable sort keeps lines of equal keys in file order, so the first line of a key wins.
  std::stable_sort(entries.begin(), entries.end(), key_less);
  entries.erase(
      std::unique(entries.begin(), entries.end(),
                  [](const WordEntry& a, const WordEntry& b) { return a.key() == b.key(); }),
      entries.end());

  base::log_debug(kLogTarget, "英文词表加载完成", {{"words", entries.size()}});
  return WordList(std::move(block), std::move(entries));
}

std::vector<std::string_view> word_prefix_range(const WordList& list, std::string_view prefix,
                                                std::uint64_t limit) {
  if (prefix.empty() || limit == 0) {
    return {};
  }
  const std::span<const WordEntry> entries = list.entries();
  auto it =
      std::lower_bound(entries.begin(), entries.end(), prefix,
                       [](const WordEntry& entry, std::string_view p) { return entry.key() < p; });
  std::vector<const WordEntry*> taken;
  for (; it != entries.end() && it->key().starts_with(prefix); ++it) {
    if (it->key() != prefix) {
      taken.push_back(&*it);
    }
  }
  // Keys are distinct, so this order is total and a partial sort gives the full sort's head.
  const auto best_first = [](const WordEntry* a, const WordEntry* b) {
    return a->frequency() != b->frequency() ? a->frequency() > b->frequency() : a->key() < b->key();
  };
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(limit, taken.size()));
  std::partial_sort(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(count), taken.end(),
                    best_first);
  std::vector<std::string_view> words;
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    words.push_back(taken[i]->word());
  }
  return words;
}

} // namespace kestrune::dictionary
