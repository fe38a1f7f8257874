// The neural rescorer at the size of the shipped model (data/generated/model/kestrune-char.zkm,
// see assets/DATA.md), with seeded random weights of that shape, or the model itself when
// KESTRUNE_BENCH_MODEL names its file (KESTRUNE_BENCH_SIZES="V,L,E,H,N" tries other sizes): one
// re-ranking call as the worker makes it, 20 whole-sentence candidates of 12 characters after a
// context of 24.
//
// - BM_ScoreCandidates/cached: the context's prefix already in the cache, as for every call of
//   one composition after the first.
// - BM_ScoreCandidates/fresh: a new context each call, so the prefix runs too.
// - BM_DecoderLogProbs: the plain forward pass and full log-softmax over the same batch.
// Each in 32-bit and half precision (/f32, /f16). One thread, as the worker runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kestrune/base/env.h"
#include "kestrune/neural/neural_model.h"
#include "tests/support/tiny_model.h"

namespace {

using namespace kestrune;
namespace tiny = testing::tiny_model;

// The shipped model's sizes (tools/model/train_model.py).
const neural::ModelConfig kShipped{
    .vocab_size = 4000, .n_layer = 4, .n_embd = 96, .n_head = 4, .context = 64};

constexpr std::size_t kCandidates = 20;
constexpr std::size_t kCandidateChars = 12;
constexpr std::size_t kContextChars = 24;

std::unique_ptr<neural::NeuralScorer> make_scorer(neural::Dtype dtype) {
  if (const auto path = base::get_env("KESTRUNE_BENCH_MODEL")) {
    base::set_env(neural::kDtypeVariable, dtype == neural::Dtype::F16 ? "f16" : "f32");
    auto loaded = neural::load_neural_model(*path);
    if (!loaded) {
      std::fprintf(stderr, "%s\n", neural::to_string(loaded.error()).c_str());
      std::abort();
    }
    return std::move(*loaded);
  }
  neural::ModelConfig config = kShipped;
  if (const auto sizes = base::get_env("KESTRUNE_BENCH_SIZES")) { // "V,L,E,H,N", to try others
    auto parsed = neural::parse_model_config("[" + *sizes + "]");
    if (!parsed) {
      std::fprintf(stderr, "KESTRUNE_BENCH_SIZES: %s\n", parsed.error().c_str());
      std::abort();
    }
    config = *parsed;
  }
  std::u32string characters;
  for (char32_t c = 0x4E00; characters.size() + 3 < config.vocab_size; ++c) {
    characters.push_back(c);
  }
  return tiny::make_scorer(config, tiny::tokens_for(characters),
                           tiny::decoder_tensors(config, tiny::Fill::Random, 1, 0.1), dtype);
}

neural::NeuralScorer& scorer(neural::Dtype dtype) {
  static auto f32 = make_scorer(neural::Dtype::F32);
  static auto f16 = make_scorer(neural::Dtype::F16);
  return dtype == neural::Dtype::F16 ? *f16 : *f32;
}

std::string random_text(std::mt19937& random, std::size_t length) {
  std::uniform_int_distribution<char32_t> pick(0x4E00, 0x4E00 + 3000);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += base::to_utf8(pick(random));
  }
  return text;
}

std::vector<std::string> candidates(std::mt19937& random) {
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < kCandidates; ++k) {
    texts.push_back(random_text(random, kCandidateChars));
  }
  return texts;
}

void BM_ScoreCandidates(benchmark::State& state, neural::Dtype dtype, bool fresh) {
  neural::NeuralScorer& model = scorer(dtype);
  std::mt19937 random(3);
  const std::vector<std::string> texts = candidates(random);
  std::string context = random_text(random, kContextChars);
  (void)model.score(context, texts);
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      context = random_text(random, kContextChars);
      state.ResumeTiming();
    }
    auto scores = model.score(context, texts);
    if (!scores) {
      state.SkipWithError(neural::to_string(scores.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(scores->data());
  }
}

void BM_DecoderLogProbs(benchmark::State& state, neural::Dtype dtype) {
  const neural::CharDecoder& decoder = scorer(dtype).decoder();
  std::mt19937 random(5);
  std::uniform_int_distribution<std::uint32_t> pick(
      3, static_cast<std::uint32_t>(decoder.config.vocab_size - 1));
  neural::TokenIds ids{.rows = kCandidates, .cols = kCandidateChars + 1};
  for (std::size_t i = 0; i < ids.rows * ids.cols; ++i) {
    ids.values.push_back(pick(random));
  }
  for (auto _ : state) {
    auto log_probs = neural::decoder_log_probs(decoder, ids, nullptr);
    benchmark::DoNotOptimize(log_probs->values.data());
  }
}

BENCHMARK_CAPTURE(BM_ScoreCandidates, cached / f32, neural::Dtype::F32, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreCandidates, fresh / f32, neural::Dtype::F32, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreCandidates, cached / f16, neural::Dtype::F16, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecoderLogProbs, f32, neural::Dtype::F32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecoderLogProbs, f16, neural::Dtype::F16)->Unit(benchmark::kMillisecond);

} // namespace
