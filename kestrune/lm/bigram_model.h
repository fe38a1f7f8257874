// The bigram language model: the natural-log score of a word after the word before it, an
// interpolation of the word's unigram probability and its bigram probability after the
// previous word, with the sentence-start word "<s>" standing in when there is none. Built from
// a LanguageModel container (map_language_model) or from two text files of word counts and
// word-pair counts (load_language_model_tsv); both forms have the same shape and answer alike.
//
//   auto model = lm::map_language_model(root / "data/generated/lm.zk");
//   model->transition_score(std::nullopt, "我");   // after the sentence start
//   model->transition_score("我", "们");
//
// The engine wraps it as its NgramModel: transition_score is that interface's one operation.
#pragma once

#include "kestrune/format/container.h"
#include "kestrune/format/section_view.h"
#include "kestrune/lm/bigram_records.h"
#include "kestrune/lm/language_model_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrune::lm {

inline constexpr std::string_view kSentenceStart = "<s>";

// Weight of the bigram term; the unigram term gets the double nearest to 1 - 0.8.
inline constexpr double kBigramWeight = 0.8;
inline constexpr double kUnigramWeight = 0.19999999999999996;
static_assert(kUnigramWeight == 1.0 - kBigramWeight);

class BigramModel {
public:
  // ln of the probability of `word` after `previous` (none: the sentence start). None only
  // when the model does not know the word; an unknown previous word, a model without "<s>" or
  // a context counted 0 times gives the plain unigram score. Allocates nothing.
  std::optional<double> transition_score(std::optional<std::string_view> previous,
                                         std::string_view word) const;

  // The id of the word, through the hash index.
  std::optional<std::uint32_t> find_word(std::string_view text) const;

  // transition_score of words already resolved to ids (find_word): `word` is an id of this
  // model; `context` is the id of the previous word, or of "<s>" (start_id) at a sentence
  // start, or none when that context is unknown (the plain unigram score then). What
  // transition_score computes after its two lookups, so the engine can resolve a word once
  // and score it after many contexts. Allocates nothing and hashes nothing.
  double transition_score_ids(std::optional<std::uint32_t> context, std::uint32_t word) const;

  std::uint64_t word_count() const { return entries_.size(); }
  std::uint64_t bigram_count() const { return successors_.size(); }

  const format::TextView& words() const { return words_; }
  const format::TableView<WordRecord>& entries() const { return entries_; }
  const format::TableView<std::uint32_t>& hash() const { return hash_; }
  const format::TableView<std::uint32_t>& offsets() const { return offsets_; }
  const format::TableView<SuccessorRecord>& successors() const { return successors_; }
  // Present only in the mapped form.
  const std::optional<format::Metadata>& metadata() const { return metadata_; }
  // The id of "<s>", when the model has it.
  std::optional<std::uint32_t> start_id() const { return start_id_; }
  // Sum of the counts of every word but "<s>", at least 1.
  double total() const { return total_; }

private:
  friend std::expected<BigramModel, LanguageModelError>
  parse_language_model_tsv(std::string_view unigram, std::string_view bigram);
  friend std::expected<BigramModel, LanguageModelError>
  map_language_model(const std::filesystem::path& path);

  BigramModel(format::TextView words, format::TableView<WordRecord> entries,
              format::TableView<std::uint32_t> hash, format::TableView<std::uint32_t> offsets,
              format::TableView<SuccessorRecord> successors,
              std::optional<format::Metadata> metadata);

  // Fills start_id and total; run once by both loaders.
  void prepare_totals();

  format::TextView words_;
  format::TableView<WordRecord> entries_;
  format::TableView<std::uint32_t> hash_;
  format::TableView<std::uint32_t> offsets_;
  format::TableView<SuccessorRecord> successors_;
  std::optional<format::Metadata> metadata_;
  std::optional<std::uint32_t> start_id_;
  double total_ = 1.0;
};

// Reads both files whole as UTF-8 (failure: Io), then parse_language_model_tsv.
std::expected<BigramModel, LanguageModelError>
load_language_model_tsv(const std::filesystem::path& unigram_path,
                        const std::filesystem::path& bigram_path);

// Builds the model from the unigram text (word TAB count) and the bigram text (word TAB word
// TAB count). The first bad line fails with BadLine; bigram lines naming a word that the
// unigram text lacks are skipped.
std::expected<BigramModel, LanguageModelError> parse_language_model_tsv(std::string_view unigram,
                                                                        std::string_view bigram);

// Maps a LanguageModel container and checks that its tables fit together: Format when the
// container is refused, Corrupt when a record points outside or the index does not match.
std::expected<BigramModel, LanguageModelError>
map_language_model(const std::filesystem::path& path);

} // namespace kestrune::lm
