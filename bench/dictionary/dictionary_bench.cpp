// Opening and looking up a dictionary of about 500,000 entries, in both forms: a container
// written with the container writer (mapped and validated on open) and the same data as text
// (parsed into owned arenas). The data are generated: real pinyin syllables, words of one to
// four CJK characters, skewed frequencies (bench/support/generated_dictionary.h).
#include "kestrune/dictionary/dictionary.h"

#include "bench/support/generated_dictionary.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kestrune;
using dictionary::Dictionary;
using dictionary::SyllableAlternative;
using Positions = std::vector<std::vector<SyllableAlternative>>;

using bench::container_path;
using bench::dictionary_text;

const Dictionary& mapped() {
  static const Dictionary d = *dictionary::map_dictionary(container_path());
  return d;
}

const Dictionary& parsed() {
  static const Dictionary d = *dictionary::parse_dictionary_tsv(dictionary_text());
  return d;
}

void BM_MapDictionary(benchmark::State& state) {
  const auto& path = container_path();
  for (auto _ : state) {
    auto d = dictionary::map_dictionary(path);
    benchmark::DoNotOptimize(d);
  }
  state.counters["entries"] = static_cast<double>(mapped().entry_count());
}
BENCHMARK(BM_MapDictionary)->Unit(benchmark::kMillisecond);

void BM_ParseDictionaryTsv(benchmark::State& state) {
  const std::string& text = dictionary_text();
  for (auto _ : state) {
    auto d = dictionary::parse_dictionary_tsv(text);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDictionaryTsv)->Unit(benchmark::kMillisecond);

struct Query {
  const char* name;
  Positions positions;
  bool exact_only;
};

const std::vector<Query>& queries() {
  static const std::vector<Query> q = {
      // One letter typed: every key that begins with it.
      {"z*", {{{"z", false}}}, false},
      // ni h: a complete syllable and an unfinished one.
      {"ni h*", {{{"ni", true}}, {{"h", false}}}, false},
      // zhong guo r with fuzzy alternatives.
      {"zh|z-ong guo r*",
       {{{"zhong", true}, {"zong", true}}, {{"guo", true}}, {{"r", false}}},
       false},
      // A whole parsed input of four syllables.
      {"shi jian guan li",
       {{{"shi", true}}, {{"jian", true}}, {{"guan", true}}, {{"li", true}}},
       false},
      // Sentence building: a two-syllable span, exact keys only.
      {"span zhi dao =", {{{"zhi", true}, {"zi", true}}, {{"dao", true}}}, true},
      // Shorter leading run, unfinished last syllable, exact only.
      {"span x* y* =", {{{"x", false}}, {{"y", false}}}, true},
  };
  return q;
}

void BM_Lookup(benchmark::State& state, const Dictionary& (*form)(), std::size_t query) {
  const Dictionary& d = form();
  const Query& q = queries()[query];
  std::size_t matches = 0;
  for (auto _ : state) {
    auto result = d.lookup_alternatives(q.positions, q.exact_only);
    matches = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["matches"] = static_cast<double>(matches);
}

void BM_LookupSyllables(benchmark::State& state) {
  const Dictionary& d = mapped();
  const std::vector<std::string_view> syllables = {"zhong", "guo"};
  for (auto _ : state) {
    auto result = d.lookup_syllables(std::span<const std::string_view>(syllables), false);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LookupSyllables)->Unit(benchmark::kMicrosecond);

void BM_LookupFlagged(benchmark::State& state) {
  const Dictionary& d = mapped();
  const std::vector<SyllableAlternative> one = {{"shi", true}};
  for (auto _ : state) {
    auto result = d.lookup_flagged(one);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LookupFlagged)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const bool registered = [] {
  for (std::size_t i = 0; i < queries().size(); ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Lookup/mapped/") + queries()[i].name).c_str(),
                                 BM_Lookup, &mapped, i)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_Lookup/text/") + queries()[i].name).c_str(),
                                 BM_Lookup, &parsed, i)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

} // namespace
