// Per-key cost of reading full pinyin: parse_pinyin on 30-letter inputs (the whole composition
// is re-parsed after every key), and the single-edit search of spelling correction.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "kestrune/core/correction/spelling_correction.h"
#include "kestrune/core/parser/pinyin_parser.h"

namespace {

using kestrune::core::parse_pinyin;
using kestrune::core::spelling_corrections;

constexpr std::array<std::string_view, 5> kThirtyLetters = {
    "shangwuliangdianzhongkaihuitao",          // a sentence, syllable boundaries unambiguous
    "xianxianxianxianxianxianxianxi",          // every xian also reads xi'an
    "zhonghuarenmingongheguowansuiy",          // ending in a bare initial
    "xi'an'chang'an'zhong'guo'ren'min'shi'de", // ten apostrophe-separated parts
    "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhh",          // bare initials only
};

void BM_ParsePinyin(benchmark::State& state) {
  const std::string_view text = kThirtyLetters[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(text));
  // The syllable trie is built once per process; keep that out of the timing.
  benchmark::DoNotOptimize(parse_pinyin(text));
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_pinyin(text));
  }
}
BENCHMARK(BM_ParsePinyin)->DenseRange(0, kThirtyLetters.size() - 1)->Unit(benchmark::kMicrosecond);

void BM_SpellingCorrections(benchmark::State& state) {
  // 24 letters, the longest text corrected: about 1,300 single edits.
  constexpr std::string_view text = "zhongguorenminhoagongheg";
  benchmark::DoNotOptimize(spelling_corrections(text));
  for (auto _ : state) {
    benchmark::DoNotOptimize(spelling_corrections(text));
  }
}
BENCHMARK(BM_SpellingCorrections)->Unit(benchmark::kMicrosecond);

} // namespace
