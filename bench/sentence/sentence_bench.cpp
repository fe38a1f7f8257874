// Sentence building and segment ranking on inputs of about 30 letters, over the generated
// dictionary of 500,000 entries (mapped from its container) and a generated bigram model over
// a third of its words: the work behind every key of a long composition.
//
// - BM_BuildSentences/cold: an empty span cache, as for the first key after a commit.
// - BM_BuildSentences/warm: every span already cached, as when a query repeats.
// - BM_TypeByKey: the input typed letter by letter, each prefix parsed and ranked with the
//   keyboard-typo pass as the candidate query asks; the counter `per_key` is the mean time of
//   one key. With `/rescoring` six sentences are built, as while a neural model is installed.
#include "kestrune/core/engine/components/learner.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/core/engine/engine_weights.h"
#include "kestrune/core/engine/rescoring.h"
#include "kestrune/core/parser/fuzzy_pinyin.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/scoring/segment_ranking.h"
#include "kestrune/core/sentence/sentence_builder.h"
#include "kestrune/lm/bigram_model.h"

#include "bench/support/generated_dictionary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace kestrune;

const dictionary::Dictionary& mapped() {
  static const dictionary::Dictionary d = [] {
    auto mapped = dictionary::map_dictionary(bench::container_path());
    if (!mapped)
      std::abort();
    return std::move(*mapped);
  }();
  return d;
}

// Unigrams for every third distinct word of the dictionary, and pairs among them.
const core::NgramModel& model() {
  static const core::BigramNgramModel m = [] {
    std::mt19937 random(7);
    std::vector<std::string> words;
    std::unordered_set<std::string> seen;
    const std::string& text = bench::dictionary_text();
    std::size_t line = 0;
    for (std::size_t start = 0; start < text.size(); ++line) {
      const std::size_t end = text.find('\n', start);
      const std::string word = text.substr(start, text.find('\t', start) - start);
      if (line % 3 == 0 && seen.insert(word).second)
        words.push_back(word);
      start = end + 1;
    }
    std::string unigram;
    for (const std::string& word : words)
      unigram += word + "\t" + std::to_string(1 + random() % 20000) + "\n";
    std::string bigram;
    for (int i = 0; i < 400'000; ++i) {
      bigram += words[random() % words.size()] + "\t" + words[random() % words.size()] + "\t" +
                std::to_string(1 + random() % 500) + "\n";
    }
    auto parsed = lm::parse_language_model_tsv(unigram, bigram);
    if (!parsed)
      std::abort();
    return core::BigramNgramModel(std::move(*parsed));
  }();
  return m;
}

const std::vector<std::string> kInputs = {
    "womenyiqiqukanxiaomingdejiaren",  // wo men yi qi qu kan xiao ming de jia ren
    "shijianguanlishiyigehenzhongyao", // shi jian guan li shi yi ge hen zhong yao
    "zhongguorenminjiefangjundezhan",  // ends in an unfinished syllable
};

std::vector<core::SyllableVariants> positions_of(const std::string& input) {
  auto parsed = core::parse_pinyin(input);
  if (!parsed)
    std::abort();
  return core::fuzzy_alternatives(core::FuzzyRules{}, parsed->front());
}

const core::NoopLearner kLearner;

core::SentenceSources sources(const std::vector<const dictionary::Dictionary*>& dictionaries) {
  return core::SentenceSources{
      .dictionaries = dictionaries, .ngram_model = model(), .learner = kLearner};
}

void BM_BuildSentences(benchmark::State& state, bool warm) {
  const std::vector<const dictionary::Dictionary*> dictionaries{&mapped()};
  const std::string& input = kInputs[static_cast<std::size_t>(state.range(0))];
  const std::vector<core::SyllableVariants> positions = positions_of(input);
  core::SpanCache cache;
  core::build_sentences(sources(dictionaries), positions, false, 1, cache);
  std::size_t pieces = 0;
  for (auto _ : state) {
    if (!warm)
      cache.clear();
    auto sentences = core::build_sentences(sources(dictionaries), positions, false, 1, cache);
    pieces = sentences.empty() ? 0 : sentences.front().pieces.size();
    benchmark::DoNotOptimize(sentences);
  }
  state.counters["letters"] = static_cast<double>(input.size());
  state.counters["syllables"] = static_cast<double>(positions.size());
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK_CAPTURE(BM_BuildSentences, cold, false)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildSentences, warm, true)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_TypeByKey(benchmark::State& state, bool rescoring) {
  const std::vector<const dictionary::Dictionary*> dictionaries{&mapped()};
  const std::string& input = kInputs[static_cast<std::size_t>(state.range(0))];
  const core::FuzzyRules fuzzy;
  const core::EngineWeights weights;
  const core::History history;
  core::RescoreState rescore;
  core::SpanCache cache;
  for (auto _ : state) {
    // A new composition: the cache starts empty and fills key by key.
    cache.clear();
    for (std::size_t length = 1; length <= input.size(); ++length) {
      auto parsed = core::parse_pinyin(std::string_view(input).substr(0, length));
      if (!parsed)
        continue;
      const core::SegmentRankingSources ranking{
          .dictionaries = dictionaries,
          .fuzzy_rules = fuzzy,
          .full_pinyin = true,
          .learner = kLearner,
          .ngram_model = model(),
          .weights = weights,
          .sentence_window = std::numeric_limits<double>::infinity(),
          .neural_weight = 0.5,
          .context_chars = 64,
          .history = history,
          .rescore = rescoring ? &rescore : nullptr,
          .span_cache = cache,
      };
      auto ranked = core::rank_segment_candidates(ranking, parsed->front(), true, false);
      benchmark::DoNotOptimize(ranked);
      rescore.pending.clear();
    }
  }
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(input.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_TypeByKey, one_sentence, false)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypeByKey, rescoring, true)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
