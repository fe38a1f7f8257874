// English words among the candidates, from the learner's personal English words and the
// installed word list (personal first wherever both are searched):
//
//   english_word_search(lists, "Hel", engine, 18);   // {"Hello", "Help", ...} in English mode
//   english_extra_candidates(engine, candidates, doubtful);  // the word the pinyin letters spell
//   english_tail_split(engine, "nihaoworld");        // pinyin head "nihao", English "world"
//
// The query decides whether a tail split beats reading all the letters as pinyin;
// `english_tail_candidates` then places the combined and whole-input sentence candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable_graph.h"
#include "kestrune/dictionary/word_list.h"

namespace kestrune::core {

class Engine;

// Letters that are a pinyin head followed by an English word.
struct EnglishTailSplit {
  std::string word;              // as stored in the word list
  std::uint64_t head_length = 0; // bytes of the pinyin head
  double score = 0.0;            // the English word's score, from its frequency
  bool whole_parses = false;     // the whole text also parses as pinyin
  // Pinyin reads the word's letters with bare initials: two or more at its end, or, for an
  // acronym, one with more of its letters after it (kan'n'ba for kan and NBA).
  bool whole_reads_initials = false;

  friend bool operator==(const EnglishTailSplit&, const EnglishTailSplit&) = default;
};

struct WordCandidate {
  std::string_view word; // borrowed from a list
  std::uint32_t frequency = 0;
};

// The learner's personal list, then the installed one, each only when present.
std::vector<const dictionary::WordList*> english_sources(const Engine& engine);

// English-mode candidates for `typed`: the exact word, completions, then near spellings (one
// edit away), each group ranked by learned use and frequency, in the case the user typed.
std::vector<std::string> english_word_search(std::span<const dictionary::WordList* const> lists,
                                             std::string_view typed, const Engine& engine,
                                             std::uint64_t limit);

// In pinyin input: the English word the letters spell exactly and, when the letters read
// poorly as pinyin, up to three completions.
void english_extra_candidates(const Engine& engine, std::vector<CandidateItem>& candidates,
                              bool pinyin_doubtful);

// Full-pinyin letters of at least 4 bytes read as a pinyin head and an English word; the
// longest English tail wins.
std::optional<EnglishTailSplit> english_tail_split(const Engine& engine, std::string_view typed);

// The split of `typed` with an English tail of `k` bytes, when that tail is a word.
std::optional<EnglishTailSplit> try_english_tail(std::string_view typed,
                                                 std::span<const dictionary::WordList* const> lists,
                                                 const dictionary::WordList* personal,
                                                 bool whole_parses, std::size_t k);

// Places the whole-input sentence candidate and, for a chosen tail split, the head's sentence
// followed by the English word.
// `readings` are every reading of the letters the query parsed (only the pinyin head when it
// chose a tail split); none when nothing was parsed.
void english_tail_candidates(const Engine& engine, std::vector<CandidateItem>& candidates,
                             const SyllableGraph* readings, bool typo_pass,
                             const std::optional<EnglishTailSplit>& split, bool tail_chosen);

// A listed acronym of three or more letters typed alone (ppt, gps), which pinyin reads only as
// bare initials, goes on the first page: first, over a sentence of the words its letters
// abbreviate (股票是), but behind a single word they abbreviate (泡泡糖) or the word the user chose
// for them more often.
void place_typed_acronym(const Engine& engine, std::vector<CandidateItem>& candidates);

// An English word's score, the log of its chance in running text, from its list frequency (1000
// × log10 of its count per billion words); frequencies of 3000 and below, a word seen about once,
// give the floor.
double english_word_score(std::uint32_t frequency);

// Capitals (and digits) only, at least two of them: TV, PDF, MP3.
bool is_acronym(std::string_view word);

// `word` in the case of `typed`: Hel gives Hello, HEL gives HELLO, hel the word as stored.
std::string apply_typed_case(std::string_view word, std::string_view typed);

// One substituted, inserted or deleted byte, or two adjacent bytes swapped (or equal).
bool within_one_edit(std::string_view a, std::string_view b);

} // namespace kestrune::core
