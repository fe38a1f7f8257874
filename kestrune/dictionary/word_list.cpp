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
  return a.key < b.key;
}

// Where an entry's texts lie in the list's block while it is being filled.
struct PendingEntry {
  std::size_t key_at = 0;
  std::size_t key_size = 0;
  std::size_t word_at = 0;
  std::size_t word_size = 0;
  std::uint32_t frequency = 0;
};

} // namespace

const WordEntry* WordList::find(std::string_view key) const {
  const auto found =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const WordEntry& entry, std::string_view k) { return entry.key < k; });
  return found != entries_.end() && found->key == key ? &*found : nullptr;
}

std::optional<std::string_view> WordList::word_for_key(std::string_view key) const {
  if (const WordEntry* entry = find(key)) {
    return entry->word;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> WordList::frequency(std::string_view key) const {
  if (const WordEntry* entry = find(key)) {
    return entry->frequency;
  }
  return std::nullopt;
}

std::expected<WordList, DictionaryError> parse_word_list(std::string_view text) {
  std::string texts;
  texts.reserve(text.size()); // about what the keys and words take
  std::vector<PendingEntry> pending;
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
    PendingEntry& entry = pending.emplace_back();
    entry.key_at = texts.size();
    entry.key_size = key.size();
    append_lower_ascii(texts, key);
    // Most words are their own lower-case key: then the key's bytes serve as the word too.
    if (std::string_view(texts).substr(entry.key_at) == word) {
      entry.word_at = entry.key_at;
    } else {
      entry.word_at = texts.size();
      texts.append(word);
    }
    entry.word_size = word.size();
    entry.frequency = frequency;
  }

  auto block = std::make_shared<const std::string>(std::move(texts));
  const std::string_view all = *block;
  std::vector<WordEntry> entries;
  entries.reserve(pending.size());
  for (const PendingEntry& p : pending) {
    entries.push_back(WordEntry{all.substr(p.key_at, p.key_size), all.substr(p.word_at, p.word_size),
                                p.frequency});
  }
  // A stable sort keeps lines of equal keys in file order, so the first line of a key wins.
  std::stable_sort(entries.begin(), entries.end(), key_less);
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const WordEntry& a, const WordEntry& b) { return a.key == b.key; }),
                entries.end());
  entries.shrink_to_fit();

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
                       [](const WordEntry& entry, std::string_view p) { return entry.key < p; });
  std::vector<const WordEntry*> taken;
  for (; it != entries.end() && it->key.starts_with(prefix); ++it) {
    if (it->key != prefix) {
      taken.push_back(&*it);
    }
  }
  // Keys are distinct, so this order is total and a partial sort gives the full sort's head.
  const auto best_first = [](const WordEntry* a, const WordEntry* b) {
    return a->frequency != b->frequency ? a->frequency > b->frequency : a->key < b->key;
  };
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(limit, taken.size()));
  std::partial_sort(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(count), taken.end(),
                    best_first);
  std::vector<std::string_view> words;
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    words.push_back(taken[i]->word);
  }
  return words;
}

} // namespace kestrune::dictionary
