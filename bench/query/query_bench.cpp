// The candidate query as the server runs it after every key: 30-letter inputs typed letter by
// letter into an engine over the generated dictionary of 500,000 entries (mapped from its
// container) and a generated bigram model over a third of its words.
//
// - BM_TypeAndQuery: one whole input, a query after each key; the counter `per_key` is the
//   mean time of one key (type + query), `max_key` the slowest key of the last run.
// - BM_RepeatQuery: the query again with nothing changed, as for paging and polls.
// The counter `rss_mib` is the resident memory after the engine was assembled (Linux only;
// 0 elsewhere).
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/lm/bigram_model.h"

#include "bench/support/generated_dictionary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace kestrune;

// Unigrams for every third distinct word of the dictionary, and pairs among them.
lm::BigramModel generated_model() {
  std::mt19937 random(7);
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  const std::string& text = bench::dictionary_text();
  std::size_t line = 0;
  for (std::size_t start = 0; start < text.size(); ++line) {
    const std::size_t end = text.find('\n', start);
    const std::string word = text.substr(start, text.find('\t', start) - start);
    if (line % 3 == 0 && seen.insert(word).second) {
      words.push_back(word);
    }
    start = end + 1;
  }
  std::string unigram;
  for (const std::string& word : words) {
    unigram += word + "\t" + std::to_string(1 + random() % 20000) + "\n";
  }
  std::string bigram;
  for (int i = 0; i < 400'000; ++i) {
    bigram += words[random() % words.size()] + "\t" + words[random() % words.size()] + "\t" +
              std::to_string(1 + random() % 500) + "\n";
  }
  auto parsed = lm::parse_language_model_tsv(unigram, bigram);
  if (!parsed) {
    std::abort();
  }
  return std::move(*parsed);
}

double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
  }
  return 0.0;
}

struct Assembled {
  core::Engine engine;
  double rss_mib;
};

Assembled& assembled() {
  static Assembled a = [] {
    auto mapped = dictionary::map_dictionary(bench::container_path());
    if (!mapped) {
      std::abort();
    }
    core::Engine engine =
        core::new_engine(std::move(*mapped))
            .with_ngram_model(std::make_unique<core::BigramNgramModel>(generated_model()));
    const double rss = resident_mib();
    return Assembled{std::move(engine), rss};
  }();
  return a;
}

const std::vector<std::string> kInputs = {
    "womenyiqiqukanxiaomingdejiaren", "shijianguanlishiyigehenzhongyao",
    "zhongguorenminjiefangjundezhan", // ends in an unfinished syllable
};

void BM_TypeAndQuery(benchmark::State& state) {
  Assembled& a = assembled();
  const std::string& input = kInputs[static_cast<std::size_t>(state.range(0))];
  std::chrono::nanoseconds slowest{0};
  for (auto _ : state) {
    a.engine.clear_composition();
    slowest = std::chrono::nanoseconds{0};
    for (char key : input) {
      const auto start = std::chrono::steady_clock::now();
      a.engine.type_letter(static_cast<unsigned char>(key));
      auto result = core::query_snapshot(a.engine);
      benchmark::DoNotOptimize(result);
      slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - start));
    }
  }
  state.counters["per_key"] =
      benchmark::Counter(static_cast<double>(state.iterations() * input.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["max_key_ms"] = static_cast<double>(slowest.count()) / 1e6;
  state.counters["rss_mib"] = a.rss_mib;
}
BENCHMARK(BM_TypeAndQuery)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_RepeatQuery(benchmark::State& state) {
  Assembled& a = assembled();
  a.engine.clear_composition();
  for (char key : kInputs[0]) {
    a.engine.type_letter(static_cast<unsigned char>(key));
  }
  benchmark::DoNotOptimize(core::query_snapshot(a.engine));
  for (auto _ : state) {
    auto result = core::query_snapshot(a.engine);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RepeatQuery)->Unit(benchmark::kMillisecond);

} // namespace
