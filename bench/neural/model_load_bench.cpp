// Loading a large model from the disk, and refusing one: two layers of width 2048 (437 MB of
// 32-bit weights), written once per run into the temporary folder with zero weights, as a
// folder and as a .zkm container, and the same model whose last tensor has another shape
// (ln_f.bias of 2049 values), which the loader refuses.
//
// - BM_LoadModel/<form>/right: the whole load, into the decoder's own memory.
// - BM_LoadModel/<form>/refused: the load up to its refusal.
//
// The figure that matters is the peak memory of one load, so run one case per process and read
// the peak there, e.g.
//   /usr/bin/time -v build/linux/bench/bench_neural --benchmark_filter='LoadModel/folder/refused'
// ("Maximum resident set size"); the counter peak_mib is the same peak as the process reads it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/support/process_memory.h"
#include "kestrune/base/env.h"
#include "kestrune/neural/neural_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_model.h"
#include "tools/container_writer/container_writer.h"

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

// The head of a safetensors file of F32 tensors (length and JSON header), and how many data
// bytes follow it.
std::pair<std::string, std::uint64_t> safetensors_head(const std::vector<Shape>& shapes) {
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
  std::string head(8, '\0');
  const std::uint64_t header_size = header.size();
  std::memcpy(head.data(), &header_size, sizeof header_size);
  return {head + header, offset};
}

void write_zeros(std::ofstream& out, std::uint64_t count) {
  const std::vector<char> zeros(std::size_t{1} << 20, '\0');
  while (count > 0) {
    const std::uint64_t n = std::min<std::uint64_t>(count, zeros.size());
    out.write(zeros.data(), static_cast<std::streamsize>(n));
    count -= n;
  }
}

// model.safetensors streamed to the disk with zero weights, never the whole file in memory.
void write_safetensors(const std::filesystem::path& path, const std::vector<Shape>& shapes) {
  const auto [head, data_size] = safetensors_head(shapes);
  std::ofstream out(path, std::ios::binary);
  out << head;
  write_zeros(out, data_size);
}

// The same as a .zkm container (META, CONF, VOCB, SAFT, laid out as the container writer lays
// them out), streamed likewise.
void write_container(const std::filesystem::path& path, const std::string& config,
                     const std::string& vocab, const std::vector<Shape>& shapes) {
  const auto [head, data_size] = safetensors_head(shapes);
  const std::string meta = tools::render_metadata({.name = "large"});
  const std::vector<std::pair<std::string_view, std::uint64_t>> sections = {
      {"META", meta.size()},
      {"CONF", config.size()},
      {"VOCB", vocab.size()},
      {"SAFT", head.size() + data_size}};
  const auto align8 = [](std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; };
  std::string top(format::kContainerMagic);
  const auto put = [&top](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      top.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  };
  put(format::kContainerVersion, 2);
  put(static_cast<std::uint16_t>(format::ContainerKind::Model), 2);
  put(sections.size(), 4);
  top.append(16, '\0');
  std::uint64_t offset = align8(format::kHeaderSize + format::kSectionEntrySize * sections.size());
  for (const auto& [tag, size] : sections) {
    put(format::section_tag(tag).value, 4);
    put(0, 4);
    put(offset, 8);
    put(size, 8);
    offset = align8(offset + size);
  }
  std::ofstream out(path, std::ios::binary);
  for (const std::string* text : {&meta, &config, &vocab}) {
    top.resize(align8(top.size()), '\0');
    top += *text;
  }
  top.resize(align8(top.size()), '\0');
  out << top << head;
  write_zeros(out, data_size);
}

// The model of one case, written at its first use: only what a run asks for is written.
std::filesystem::path large_model(bool container, bool refused) {
  static const testing::TempDir dir;
  const std::filesystem::path folder =
      dir / (std::string(refused ? "refused" : "right") + (container ? "-zkm" : ""));
  const std::filesystem::path path = container ? folder / "model.zkm" : folder;
  if (std::filesystem::exists(folder)) {
    return path;
  }
  std::u32string characters;
  for (char32_t c = 0x4E00; characters.size() + 3 < kLarge.vocab_size; ++c) {
    characters.push_back(c);
  }
  const std::string config = tiny::config_json(kLarge);
  const std::string vocab = tiny::vocab_json(tiny::tokens_for(characters));
  auto shapes = decoder_shapes(kLarge);
  if (refused) {
    shapes.back().dims = {kLarge.n_embd + 1};
  }
  std::filesystem::create_directories(folder);
  if (container) {
    write_container(path, config, vocab, shapes);
  } else {
    tiny::write_folder(folder, config, vocab, "");
    write_safetensors(folder / "model.safetensors", shapes);
  }
  return path;
}

void BM_LoadModel(benchmark::State& state, bool container, bool refused) {
  const std::filesystem::path path = large_model(container, refused);
  base::set_env(neural::kDtypeVariable, "f32");
  for (auto _ : state) {
    auto loaded = neural::load_neural_model(path);
    if (loaded.has_value() == refused) {
      state.SkipWithError(loaded ? "the bad model loaded" : to_string(loaded.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["model_mib"] = static_cast<double>(std::filesystem::file_size(
                                    container ? path : path / "model.safetensors")) /
                                (1 << 20);
  state.counters["peak_mib"] = bench::process_memory().peak_mib;
}

BENCHMARK_CAPTURE(BM_LoadModel, folder / right, false, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadModel, folder / refused, false, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadModel, container / right, true, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadModel, container / refused, true, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
