// The tables of the frequency learner, as it holds them in memory and as the writers of its
// files take them. Hashed maps are searched with string views, without allocating; the writers
// sort what they write.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/ngram/personal_ngram.h"

namespace kestrune::learning {

// The third field of a user-english.tsv row whose word was learned in English mode only.
inline constexpr std::string_view kEnglishModeOnlyMark = "英文模式";

// Stands in the input choices for "the user kept the typed letters".
inline constexpr std::string_view kRawInputWord = "<raw>";
// Stands in the input choices for "no word picked for its keys leads in these keys' sentences".
inline constexpr std::string_view kDeclinedLeadWord = "<nolead>";

// word -> times chosen (user.tsv)
using ChoiceCounts = core::TextMap<std::uint32_t>;
// input string -> word -> count (user-choices.tsv); typed -> intended -> count (user-typos.tsv)
using NestedCounts = core::TextMap<core::TextMap<std::uint32_t>>;
// word -> its pinyin, syllables joined by single spaces (user-words.tsv)
using UserWords = std::map<std::string, std::string, std::less<>>;

struct EnglishWord {
  std::string written; // the form first recorded (or read last from the file)
  std::uint32_t count = 0;
  // Learned only from what was typed in English mode: pinyin input does not offer it, since
  // letters typed there were never meant as pinyin.
  bool english_mode_only = false;

  friend bool operator==(const EnglishWord&, const EnglishWord&) = default;
};
// the word with ASCII letters lower-cased -> its record (user-english.tsv, where a word learned
// in English mode only has the third field kEnglishModeOnlyMark)
using EnglishWords = std::map<std::string, EnglishWord, std::less<>>;

// One transition that commits of a sentence recorded: `word` after `previous` and `earlier`
// (each "<s>" when there was none), `count` times in all.
struct TaughtPair {
  std::string earlier;
  std::string previous;
  std::string word;
  std::uint32_t count = 0;

  friend bool operator==(const TaughtPair&, const TaughtPair&) = default;
};
// What commits of one sentence as a whole taught: what deleting the sentence takes back, and
// the record that it was committed at all.
struct SentenceRecord {
  std::vector<TaughtPair> pairs;
  // When it was last committed, on the learner's own count: the bound drops the sentences
  // committed least recently. The file keeps the order, not the number.
  std::uint64_t last_committed = 0;

  friend bool operator==(const SentenceRecord&, const SentenceRecord&) = default;
};
// sentence -> its record (user-sentences.tsv, least recently committed first)
using SentenceRecords = std::map<std::string, SentenceRecord, std::less<>>;

// The number of (outer, inner) pairs of a nested table.
std::uint64_t nested_pair_count(const NestedCounts& table);

} // namespace kestrune::learning
