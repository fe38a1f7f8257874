// A model too large for the memory at hand: allocations from a size on fail on the test's
// thread, as they would for a real model on a small machine, and loading and scoring report a
// Model error instead of letting std::bad_alloc end the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "kestrune/neural/neural_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_model.h"

namespace {

// Allocations of this many bytes or more fail on this thread; the largest size_t disarms.
thread_local std::size_t refused_from = std::numeric_limits<std::size_t>::max();

} // namespace

// The whole test binary allocates through these; only an armed thread sees a failure.
void* operator new(std::size_t size) {
  if (size >= refused_from) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace kestrune::neural::allocation_failure_tests {
namespace {

namespace tiny = testing::tiny_model;

// The token embedding (4 000 × 16 floats, 250 KiB) is by far the largest allocation of a load.
const ModelConfig kConfig{
    .vocab_size = 4000, .n_layer = 1, .n_embd = 16, .n_head = 2, .context = 16};

std::vector<std::string> tokens() {
  std::u32string characters;
  for (char32_t c = 0x4E00; characters.size() + 3 < kConfig.vocab_size; ++c) {
    characters.push_back(c);
  }
  return tiny::tokens_for(characters);
}

class RefusedFrom {
public:
  explicit RefusedFrom(std::size_t bytes) { refused_from = bytes; }
  ~RefusedFrom() { refused_from = std::numeric_limits<std::size_t>::max(); }
  RefusedFrom(const RefusedFrom&) = delete;
  RefusedFrom& operator=(const RefusedFrom&) = delete;
};

TEST(AllocationFailure, ALoadThatRunsOutOfMemoryIsAModelError) {
  testing::TempDir dir;
  tiny::write_folder(dir / "model", tiny::config_json(kConfig), tiny::vocab_json(tokens()),
                     tiny::safetensors_bytes(tiny::decoder_tensors(kConfig, tiny::Fill::Random)));
  std::expected<std::unique_ptr<NeuralScorer>, NeuralError> loaded;
  {
    const RefusedFrom refused(128 * 1024);
    loaded = load_neural_model(dir / "model");
  }
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(to_string(loaded.error()), "model error: not enough memory to load the model");
  // With the memory back, the same files load.
  EXPECT_TRUE(load_neural_model(dir / "model").has_value());
}

TEST(AllocationFailure, AScoringThatRunsOutOfMemoryIsAModelError) {
  const auto scorer =
      tiny::make_scorer(kConfig, tokens(), tiny::decoder_tensors(kConfig, tiny::Fill::Random));
  const std::vector<std::string> texts(8, "一丁七");
  std::expected<std::vector<double>, NeuralError> scores;
  {
    // The output head's logits of every candidate row: 8 × 4 × 4 000 floats.
    const RefusedFrom refused(256 * 1024);
    scores = scorer->score("上下", texts);
  }
  ASSERT_FALSE(scores.has_value());
  EXPECT_EQ(to_string(scores.error()), "model error: not enough memory to score");
  EXPECT_TRUE(scorer->score("上下", texts).has_value());
}

} // namespace
} // namespace kestrune::neural::allocation_failure_tests
