// The candidate query: the composition turned into ranked candidates and everything the
// preedit needs. The dispatcher calls `query_snapshot` after every key that changes the
// composition; it also leaves a snapshot of what was shown in the engine for the input log.
//
//   auto result = query_snapshot(engine);
//   if (result) show(preedit_segments(*result), preedit_cursor(*result), result->candidates);
//
// The typed text is first sorted into a mode (English letters, an expression, a question,
// text that cannot be pinyin); pinyin is parsed (or decoded from double pinyin), possibly
// corrected, looked up in every dictionary and scored, and then the shortcut, whole-sentence
// and emoji stages add their candidates at fixed places.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/correction/preedit_segment.h"
#include "kestrune/core/correction/spelling_correction.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable_graph.h"
#include "kestrune/core/parser/syllable_variants.h"
#include "kestrune/core/scoring/candidate_scoring.h"
#include "kestrune/core/sentence/sentence.h"

namespace kestrune::core {

class Engine;

// The answer of one query.
struct QueryResult {
  // The ways the letters were read, best first; empty in the modes that do not parse; only the
  // corrected syllables when a correction was applied.
  std::vector<Segmentation> segmentations;
  std::vector<CandidateItem> candidates;
  // Letters shown as typed after the syllables.
  std::string tail;
  std::string composition_text;
  // The display pinyin of the keys after the cursor; empty with the cursor at the end.
  std::string after_cursor;
  std::optional<Correction> correction;
  std::uint64_t cursor = 0;
  bool double_pinyin = false;

  friend bool operator==(const QueryResult&, const QueryResult&) = default;
};

// Letters read as pinyin, with the trailing letters that could not be read.
struct ParsedInput {
  std::vector<Segmentation> segmentations;
  std::string rest;

  friend bool operator==(const ParsedInput&, const ParsedInput&) = default;
};

// Runs the query and keeps its snapshot in `last_query`; a failure leaves the snapshot as it
// was.
std::expected<QueryResult, PinyinError> query_snapshot(const Engine& engine);
// The query alone.
std::expected<QueryResult, PinyinError> query_candidates(const Engine& engine);
// The keys the query reads, as the learner keeps choices under them: the full-pinyin spelling
// of the composition up to the cursor, without "'".
std::string whole_input_keys(const Engine& engine);

// Typed keys as display pinyin: syllables joined with "'", unread letters after them.
std::string display_pinyin(std::uint8_t scheme, std::string_view keys);

// The segmentations of the longest prefix of `text` that parses, with the rest; the second
// form reads the whole text through the engine's memo of recent parses, the third takes its
// parse as given.
std::expected<ParsedInput, PinyinError> parse_longest_prefix(std::string_view text);
std::expected<ParsedInput, PinyinError> parse_longest_prefix(const Engine& engine,
                                                             std::string_view text);
std::expected<ParsedInput, PinyinError>
parse_longest_prefix(std::string_view text,
                     std::expected<std::vector<Segmentation>, PinyinError> parsed);

// The best sentence over every reading of `text` (keyboard typos tried on its first reading).
std::optional<Sentence> rank_first_segmentation(const Engine& engine, std::string_view text,
                                                bool keep_trailing);

// The sentence offered for the letters `readings` reads, before `words`, the dictionary's
// candidates in their order. A lone letter typed after them is the next word begun, and is read
// into a word the dictionary has over it (duibuq as 对不起), or as the character the model
// expects there (keyim as 可以吗) or likes better than the first of `words` over the same
// letters (柯以敏). Otherwise it is left out, and a first word that goes on past it (jin'tian't
// as 今天天气) keeps the first place.
std::optional<Sentence> whole_input_sentence(const Engine& engine, const SyllableGraph& readings,
                                             bool typo_pass, std::span<const CandidateItem> words);

// The whole-sentence candidate of the letters `readings` reads (whole_input_sentence); may
// remove the candidate it replaces.
std::optional<CandidateItem> sentence_candidate(const Engine& engine,
                                                std::vector<CandidateItem>& candidates,
                                                const SyllableGraph& readings, bool typo_pass);

// The best local sentence text for the syllables, or for every reading of some letters; empty
// without one.
std::string best_sentence_for_syllables(const Engine& engine,
                                        std::span<const PinyinSyllable> syllables);
std::string best_sentence_for_syllables(const Engine& engine, const SyllableGraph& readings);

// Every reading of `text`, parsed through the engine's memo of recent parses.
std::expected<SyllableGraph, PinyinError> letter_readings(const Engine& engine,
                                                          std::string_view text);

// Every reading of the letters that `parsed` read: the graph of the letters of `text` before
// its unread rest, or, when the letters were already read one way (`one_reading`: a typo
// correction or a double-pinyin decoding), that one segmentation. Empty without a segmentation.
SyllableGraph parsed_readings(const ParsedInput& parsed, std::string_view text, bool one_reading);

// Whether the syllables of `word` read the letters of `typed` one for one as typed: the same
// syllables, an unfinished one the beginning of its own.
bool reads_as_typed(std::span<const PinyinSyllable> typed, std::span<const std::string> word);

ParsedInput single_segmentation(Segmentation syllables, std::string rest);
std::string join_syllables(std::span<const PinyinSyllable> syllables, std::string_view separator);
// Each raw candidate as a Chinese candidate with its key's syllables.
std::vector<CandidateItem> dictionary_items(std::span<const RawCandidate> candidates);
std::vector<CandidateItem> english_word_items(std::span<const std::string> words);

// The fuzzy cost of a match whose key is `key`.
double variant_cost(std::span<const SyllableVariants> variants, bool any_variants,
                    std::string_view key);

// The preedit of a successful query, and the caret in it (in characters). The letters are
// split as the highlighted candidate reads them where its syllables spell them (the first
// candidate in the one-argument forms; none: as the first segmentation reads them).
std::vector<PreeditSegment> preedit_segments(const QueryResult& result);
std::uint64_t preedit_cursor(const QueryResult& result);
std::vector<PreeditSegment> preedit_segments(const QueryResult& result,
                                             const CandidateItem* highlighted);
std::uint64_t preedit_cursor(const QueryResult& result, const CandidateItem* highlighted);

} // namespace kestrune::core
