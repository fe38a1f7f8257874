// Loading a large folder-form model from the disk, and refusing one: two layers of width 2048
// (437 MB of 32-bit weights), written once per run into the temporary folder with zero weights,
// and the same model whose last tensor has another shape (ln_f.bias of 2049 values), which the
// loader refuses.
//
// - BM_LoadFolderModel/right: the whole load, into the decoder's own memory.
// - BM_LoadFolderModel/refused: the load up to its refusal.
//
// The figure that matters is the peak memory of one load, so run one case per process and read
// the peak there, e.g.
//   /usr/bin/time -v build/linux/bench/bench_neural --benchmark_filter=LoadFolderModel/refused
// ("Maximum resident set size"); the counter peak_mib is the same peak as the process reads it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/process_memory.h"
#include "kestrune/base/env.h"
#include "kestrune/neural/neural_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_model.h"

namespace {

using namespace kestrune;
namespace tiny = testing::tiny_model;

const neural::ModelConfig kLarge{
    .vocab_size = 4096, .n_layer = 2, .n_embd = 2048, .n_head = 16, .context = 256};

struct Shape {
  std::string name;
  std::vector<std::uint64_t> dims;
};

// The decoder's tensors in its order, named and shaped as tiny_model::decoder_tensors makes
// them, without their values (which would take eight bytes each here).
std::vector<Shape> decoder_shapes(const neural::ModelConfig& config) {
  const std::uint64_t e = config.n_embd;
  std::vector<Shape> shapes = {{"tok_emb.weight", {config.vocab_size, e}},
                               {"pos_emb.weight", {config.context, e}}};
  const auto linear = [&](const std::string& name, std::uint64_t in, std::uint64_t out) {
    shapes.push_back({name + ".weight", {out, in}});
    shapes.push_back({name + ".bias", {out}});
  };
  for (std::uint64_t i = 0; i < config.n_layer; ++i) {
    const std::string block = "blocks." + std::to_string(i) + ".";
    shapes.push_back({block + "ln1.weight", {e}});
    shapes.push_back({block + "ln1.bias", {e}});
    linear(block + "attn.qkv", e, 3 * e);
    linear(block + "attn.proj", e, e);
    shapes.push_back({block + "ln2.weight", {e}});
    shapes.push_back({block + "ln2.bias", {e}});
    linear(block + "mlp.fc", e, 4 * e);
    linear(block + "mlp.proj", 4 * e, e);
  }
  shapes.push_back({"ln_f.weight", {e}});
  shapes.push_back({"ln_f.bias", {e}});
  return shapes;
}

// model.safetensors streamed to the disk: F32 zeros, never the whole file in memory.
void write_safetensors(const std::filesystem::path& path, const std::vector<Shape>& shapes) {
  std::string header = "{";
  std::uint64_t offset = 0;
  for (const Shape& shape : shapes) {
    std::uint64_t bytes = 4;
    for (const std::uint64_t d : shape.dims) {
      bytes *= d;
    }
    header += (header.size() > 1 ? ",\"" : "\"") + shape.name +
              "\":{\"dtype\":\"F32\",\"shape\":" + tiny::shape_json(shape.dims) +
              ",\"data_offsets\":[" + std::to_string(offset) + "," +
              std::to_string(offset + bytes) + "]}";
    offset += bytes;
  }
  header += "}";
  std::ofstream out(path, std::ios::binary);
  char length[8];
  const std::uint64_t header_size = header.size();
  std::memcpy(length, &header_size, sizeof length);
  out.write(length, sizeof length);
  out << header;
  const std::vector<char> zeros(std::size_t{1} << 20, '\0');
  for (std::uint64_t left = offset; left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, zeros.size());
    out.write(zeros.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

struct LargeModels {
  testing::TempDir dir;
  std::filesystem::path right = dir / "right";
  std::filesystem::path refused = dir / "refused";

  LargeModels() {
    std::u32string characters;
    for (char32_t c = 0x4E00; characters.size() + 3 < kLarge.vocab_size; ++c) {
      characters.push_back(c);
    }
    const std::string config = tiny::config_json(kLarge);
    const std::string vocab = tiny::vocab_json(tiny::tokens_for(characters));
    auto shapes = decoder_shapes(kLarge);
    for (const auto& folder : {right, refused}) {
      tiny::write_folder(folder, config, vocab, "");
    }
    write_safetensors(right / "model.safetensors", shapes);
    shapes.back().dims = {kLarge.n_embd + 1};
    write_safetensors(refused / "model.safetensors", shapes);
  }
};

const LargeModels& large_models() {
  static const LargeModels models;
  return models;
}

void BM_LoadFolderModel(benchmark::State& state, bool refused) {
  const LargeModels& models = large_models();
  base::set_env(neural::kDtypeVariable, "f32");
  for (auto _ : state) {
    auto loaded = neural::load_neural_model(refused ? models.refused : models.right);
    if (loaded.has_value() == refused) {
      state.SkipWithError(loaded ? "the bad model loaded" : to_string(loaded.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["model_mib"] =
      static_cast<double>(std::filesystem::file_size(models.right / "model.safetensors")) /
      (1 << 20);
  state.counters["peak_mib"] = bench::process_memory().peak_mib;
}

BENCHMARK_CAPTURE(BM_LoadFolderModel, right, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadFolderModel, refused, true)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
