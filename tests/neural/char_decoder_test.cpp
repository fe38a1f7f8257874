// The character decoder against a plain double-precision reference: random weights, the
// causal mask, the cached prefix, padding, the context limit, recorded states, half precision.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/neural/char_decoder.h"
#include "kestrune/neural/internal/half.h"
#include "tests/neural/reference_decoder.h"
#include "tests/support/tiny_model.h"

// Helpers in a namespace of this file's own, so that files built as one unit do not clash.
namespace kestrune::neural::char_decoder_tests {

namespace tiny = testing::tiny_model;

// Small enough to check by hand, yet with differing sizes so that swapped dimensions show up: 12 /
// 3 gives heads 4 wide, the MLP bias below holds 4 × 12 = 48 values, valid ids run from 0 to 10,
// and prefix plus row may take at most 10 positions.
const ModelConfig kConfig{.vocab_size = 11, .n_layer = 2, .n_embd = 12, .n_head = 3, .context = 10};

// Goes the way of a real load, through safetensors bytes in memory, so the tests exercise the
// parsing and the conversion to dtype as well as the decoder. The dtype asked for here is
// independent of the one the tensors were written in.
CharDecoder load(const std::vector<tiny::NamedTensor>& tensors, Dtype dtype = Dtype::F32,
                 const ModelConfig& config = kConfig) {
  auto mapping = base::MappedFile::copy_of(tiny::safetensors_bytes(tensors));
  // Taken before the call below moves the mapping away. Function arguments have no fixed
  // evaluation order, so calling bytes() inside that call could reach a mapping that had already
  // been moved from.
  const auto bytes = mapping->bytes();
  auto weights = open_safetensors(std::move(mapping), bytes, dtype);
  EXPECT_TRUE(weights.has_value()) << weights.error();
  auto decoder = load_decoder_weights(*weights, config);
  EXPECT_TRUE(decoder.has_value()) << decoder.error();
  return std::move(*decoder);
}

TokenIds row_of(std::vector<std::uint32_t> ids) {
  // Designated initializers run in the order written, so cols reads the size before ids is moved
  // into values.
  return TokenIds{.rows = 1, .cols = ids.size(), .values = std::move(ids)};
}

// Entry (b, t, v) of a B × T × V tensor.
float at(const Tensor& tensor, std::size_t b, std::size_t t, std::size_t v) {
  // Row-major, with the vocabulary varying fastest. In a 1 × 8 × 11 tensor, entry (0, 2, 5) is at
  // (0 × 8 + 2) × 11 + 5 = 27.
  return tensor.values[(b * tensor.shape[1] + t) * tensor.shape[2] + v];
}

// The arguments are the row length and the prefix length. Each position gets one mask row with a
// column per prefix position followed by the row's own positions, so (2, 2) gives two rows of
// four: the first hides just the last column, the second hides nothing.
TEST(BuildCausalMask, ZeroUpToTheOwnPositionThenTheMaskValue) {
  EXPECT_EQ(build_causal_mask(1, 0), std::vector<float>{0.0f});
  const float m = kMaskValue;
  EXPECT_EQ(build_causal_mask(2, 2), (std::vector<float>{0, 0, 0, m, 0, 0, 0, 0}));
  EXPECT_EQ(build_causal_mask(3, 0), (std::vector<float>{0, m, m, 0, 0, m, 0, 0, 0}));
  // The mask value is exactly representable as a half, so half precision masks with the same
  // number as full precision.
  EXPECT_EQ(internal::round_to_half(kMaskValue), kMaskValue);
}

// Compares each position's whole distribution, not just the last one, so an error in the mask or
// in the position embeddings shows at the t where it begins. The repeated id 3 at positions 3 and
// 4 can be told apart by position and preceding context alone.
TEST(DecoderLogProbs, RandomWeightsMatchTheDoubleReference) {
  const auto tensors = tiny::decoder_tensors(kConfig, tiny::Fill::Random, 11);
  const CharDecoder decoder = load(tensors);
  const testing::reference_decoder::Reference reference(kConfig, tensors);
  const std::vector<std::uint32_t> ids = {2, 5, 9, 3, 3, 10, 0, 7};
  auto log_probs = decoder_log_probs(decoder, row_of(ids), nullptr);
  ASSERT_TRUE(log_probs.has_value()) << log_probs.error();
  ASSERT_EQ(log_probs->shape, (std::vector<std::size_t>{1, ids.size(), 11}));
  EXPECT_EQ(log_probs->dtype, Dtype::F32);
  const auto expected = reference.log_probs(ids);
  for (std::size_t t = 0; t < ids.size(); ++t) {
    for (std::size_t v = 0; v < kConfig.vocab_size; ++v) {
      EXPECT_NEAR(at(*log_probs, 0, t, v), expected[t][v], 2e-4) << "t=" << t << " v=" << v;
    }
  }
}

// The smallest input: one position attending to itself under a 1 × 1 mask. With the last argument
// false, the result carries no recorded state.
TEST(DecoderForward, AOneIdRowWithoutPrefixIsTheDistributionAfterThatId) {
  const auto tensors = tiny::decoder_tensors(kConfig, tiny::Fill::Random, 3);
  const CharDecoder decoder = load(tensors);
  auto out = decoder_forward(decoder, row_of({2}), nullptr, false);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->logits.shape, (std::vector<std::size_t>{1, 1, 11}));
  EXPECT_FALSE(out->state.has_value());
  auto log_probs = decoder_log_probs(decoder, row_of({2}), nullptr);
  const auto expected = testing::reference_decoder::Reference(kConfig, tensors).log_probs({2});
  for (std::size_t v = 0; v < kConfig.vocab_size; ++v) {
    EXPECT_NEAR(at(*log_probs, 0, 0, v), expected[0][v], 2e-4);
  }
}

// A state recorded once from a single row must serve a batch of two. Each row is also run uncached
// as prefix plus row, 4 + 3 = 7 ids, and has to give the same logits; a wrong position offset or a
// mask that hides the prefix would break this.
TEST(DecoderForward, APrefixStateGivesTheLogitsOfTheWholeSequence) {
  const CharDecoder decoder = load(tiny::decoder_tensors(kConfig, tiny::Fill::Random, 5));
  const std::vector<std::uint32_t> prefix = {2, 4, 8, 6};
  const TokenIds rows{.rows = 2, .cols = 3, .values = {5, 9, 1, 7, 0, 0}};
  auto state = record_prefix_state(decoder, prefix);
  ASSERT_TRUE(state.has_value()) << state.error();
  auto cached = decoder_forward(decoder, rows, &*state, false);
  ASSERT_TRUE(cached.has_value()) << cached.error();
  for (std::size_t b = 0; b < rows.rows; ++b) {
    std::vector<std::uint32_t> whole = prefix;
    // Cuts row b out of the flat values: for b = 1, elements 3 to 5, which are 7, 0, 0.
    whole.insert(whole.end(), rows.values.begin() + static_cast<std::ptrdiff_t>(b * 3),
                 rows.values.begin() + static_cast<std::ptrdiff_t>(b * 3 + 3));
    auto plain = decoder_forward(decoder, row_of(whole), nullptr, false);
    ASSERT_TRUE(plain.has_value());
    for (std::size_t t = 0; t < 3; ++t) {
      for (std::size_t v = 0; v < kConfig.vocab_size; ++v) {
        // The cached output covers the new positions alone, so its t lines up with prefix.size() +
        // t of the full run: t = 0 with position 4.
        EXPECT_NEAR(at(cached->logits, b, t, v), at(plain->logits, 0, prefix.size() + t, v), 1e-4)
            << "row " << b << " t=" << t;
      }
    }
  }
}

// Padding needs no mask of its own as long as it comes last: the causal mask already hides later
// positions from earlier ones. Padding placed in front would be attended to and would shift the
// positions.
TEST(DecoderForward, PaddingAtTheEndLeavesEarlierPositionsAlone) {
  const CharDecoder decoder = load(tiny::decoder_tensors(kConfig, tiny::Fill::Random, 9));
  auto short_row = decoder_forward(decoder, row_of({2, 7, 3}), nullptr, false);
  auto padded = decoder_forward(decoder, row_of({2, 7, 3, 0, 0, 0}), nullptr, false);
  ASSERT_TRUE(short_row && padded);
  for (std::size_t t = 0; t < 3; ++t) {
    for (std::size_t v = 0; v < kConfig.vocab_size; ++v) {
      EXPECT_NEAR(at(padded->logits, 0, t, v), at(short_row->logits, 0, t, v), 1e-5);
    }
  }
}

// The limit counts the prefix as well as the row. After 4 recorded ids, 6 more reach exactly 10
// and pass, while 7 make 11 and are refused. Recording a prefix has the same limit, shown with
// eleven copies of id 3.
TEST(DecoderForward, PositionsMayFillTheContextButNotPassIt) {
  const CharDecoder decoder = load(tiny::decoder_tensors(kConfig, tiny::Fill::Random, 2));
  auto state = record_prefix_state(decoder, std::vector<std::uint32_t>{2, 3, 4, 5});
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(decoder_forward(decoder, row_of({1, 1, 1, 1, 1, 1}), &*state, false).has_value());
  auto beyond = decoder_forward(decoder, row_of({1, 1, 1, 1, 1, 1, 1}), &*state, false);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_THAT(beyond.error(), ::testing::HasSubstr("beyond the 10 rows of pos_emb"));
  EXPECT_FALSE(record_prefix_state(decoder, std::vector<std::uint32_t>(11, 3)).has_value());
}

TEST(DecoderForward, RejectsIdsOutsideTheVocabularyAndAForeignState) {
  const CharDecoder decoder = load(tiny::decoder_tensors(kConfig, tiny::Fill::Random, 2));
  // Id 11 equals the vocabulary size, so it is the first invalid one.
  auto outside = decoder_forward(decoder, row_of({2, 11}), nullptr, false);
  ASSERT_FALSE(outside.has_value());
  EXPECT_THAT(outside.error(), ::testing::HasSubstr("token id 11"));

  auto state = record_prefix_state(decoder, std::vector<std::uint32_t>{2, 3});
  ASSERT_TRUE(state.has_value());
  // Leaves keys for one block where the decoder has two, as a state from a shallower model would.
  state->keys.pop_back();
  EXPECT_FALSE(decoder_forward(decoder, row_of({4}), &*state, false).has_value());
}

// No ids give a valid state of length 0 with no tensors at all, so callers can't count on one
// entry per block there. Otherwise each of the two blocks has a key and a value tensor of batch 1,
// 3 heads, 5 positions and head width 12 / 3 = 4.
TEST(RecordPrefixState, HoldsEveryBlocksKeysAndValuesOfTheIds) {
  const CharDecoder decoder = load(tiny::decoder_tensors(kConfig, tiny::Fill::Random, 4));
  auto empty = record_prefix_state(decoder, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->len, 0u);
  EXPECT_TRUE(empty->keys.empty() && empty->values.empty());

  auto state = record_prefix_state(decoder, std::vector<std::uint32_t>{2, 6, 6, 9, 4});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->len, 5u);
  ASSERT_EQ(state->keys.size(), 2u);
  ASSERT_EQ(state->values.size(), 2u);
  for (const Tensor& tensor : state->keys) {
    EXPECT_EQ(tensor.shape, (std::vector<std::size_t>{1, 3, 5, 4}));
  }
  for (const Tensor& tensor : state->values) {
    EXPECT_EQ(tensor.shape, (std::vector<std::size_t>{1, 3, 5, 4}));
  }
}

// Half-precision results are kept in float storage, with each value rounded to one a half can
// hold. The log-probabilities are the exception: they come out as F32, since rounding them to half
// would be too coarse for a sum within 1e-5 of one.
TEST(DecoderLogProbs, HalfPrecisionStaysCloseAndSumsToOne) {
  const auto tensors = tiny::decoder_tensors(kConfig, tiny::Fill::Random, 8, 0.5, "F16");
  const CharDecoder half = load(tensors, Dtype::F16);
  const CharDecoder full = load(tensors, Dtype::F32);
  EXPECT_EQ(half.dtype, Dtype::F16);
  // Converted once at load: every weight already holds a value a half can hold.
  ASSERT_FALSE(half.tok_emb.f32.empty());
  for (float value : half.tok_emb.f32) {
    EXPECT_EQ(internal::round_to_half(value), value);
  }
  const std::vector<std::uint32_t> ids = {2, 5, 9, 3, 10, 7};
  auto logits = decoder_forward(half, row_of(ids), nullptr, false);
  ASSERT_TRUE(logits.has_value());
  EXPECT_EQ(logits->logits.dtype, Dtype::F16);
  for (float value : logits->logits.values) {
    EXPECT_EQ(internal::round_to_half(value), value);
  }
  auto from_half = decoder_log_probs(half, row_of(ids), nullptr);
  auto from_full = decoder_log_probs(full, row_of(ids), nullptr);
  ASSERT_TRUE(from_half && from_full);
  EXPECT_EQ(from_half->dtype, Dtype::F32);
  for (std::size_t t = 0; t < ids.size(); ++t) {
    double total = 0.0;
    for (std::size_t v = 0; v < kConfig.vocab_size; ++v) {
      total += std::exp(static_cast<double>(at(*from_half, 0, t, v)));
      // Far looser than the F32 tests, because weights and logits rounded to half drift from the
      // full-precision run.
      EXPECT_NEAR(at(*from_half, 0, t, v), at(*from_full, 0, t, v), 0.05);
    }
    EXPECT_NEAR(total, 1.0, 1e-5);
  }
}

// Targets are the input shifted by one: row 0 reads 5, 7, 9 and is scored on 7 and 9. Lengths 2
// and 1 say how many targets count in each row; positions past them yield 0.0, not the
// log-probability of padding id 0, so summing a row is unaffected by its padding.
TEST(DecoderTargetLogProbs, GathersWhatTheFullLogProbsHold) {
  const CharDecoder decoder = load(tiny::decoder_tensors(kConfig, tiny::Fill::Random, 6));
  auto state = record_prefix_state(decoder, std::vector<std::uint32_t>{2, 4});
  const TokenIds input{.rows = 2, .cols = 3, .values = {5, 7, 9, 5, 3, 0}};
  const TokenIds targets{.rows = 2, .cols = 3, .values = {7, 9, 0, 3, 0, 0}};
  const std::vector<std::size_t> lengths = {2, 1};
  auto full = decoder_log_probs(decoder, input, &*state);
  auto gathered = decoder_target_log_probs(decoder, input, &*state, targets, lengths);
  ASSERT_TRUE(full && gathered);
  const std::vector<float> expected = {
      at(*full, 0, 0, 7), at(*full, 0, 1, 9), 0.0f, at(*full, 1, 0, 3), 0.0f, 0.0f};
  // Exact equality, with no tolerance: gathering has to arrive at the very same floats as the full
  // computation.
  EXPECT_EQ(*gathered, expected);
}

struct WeightCase {
  const char* name;
  // Edits a complete tensor list before it is serialised. Being a plain function pointer, it
  // accepts lambdas without captures only.
  void (*change)(std::vector<tiny::NamedTensor>&);
  const char* error; // empty: loads
};

// A weight source that counts the tensors it converts.
class CountingSource final : public WeightSource {
public:
  // Keeps a reference, so the inner source must outlive this one.
  explicit CountingSource(const WeightSource& inner) : inner_(inner) {}
  Dtype dtype() const override { return inner_.dtype(); }
  std::expected<Weight, std::string> tensor(std::string_view name,
                                            std::span<const std::uint64_t> shape) const override {
    // Counted before forwarding, so a conversion that fails counts too.
    ++converted;
    return inner_.tensor(name, shape);
  }
  std::expected<void, std::string>
  check_tensor(std::string_view name, std::span<const std::uint64_t> shape) const override {
    // Deliberately not counted: checking a name and shape is the cheap step that should come
    // before any conversion.
    return inner_.check_tensor(name, shape);
  }
  // Mutable because tensor() is const in the interface.
  mutable std::size_t converted = 0;

private:
  const WeightSource& inner_;
};

// Loading goes in two passes, check everything and then convert, and the counter tells them apart:
// a failure must leave it at 0, even when the faulty tensor is the last one.
TEST(LoadDecoderWeights, ChecksEveryTensorItReadsAndIgnoresOthers) {
  const std::vector<WeightCase> cases = {
      {"complete", [](std::vector<tiny::NamedTensor>&) {}, ""},
      {"an untied head is ignored",
       [](std::vector<tiny::NamedTensor>& t) {
         t.push_back({"head.weight", {11, 12}, std::vector<double>(132, 0.25)});
       },
       ""},
      {"short MLP input bias",
       [](std::vector<tiny::NamedTensor>& t) {
         auto* bias = tiny::find_tensor(t, "blocks.1.mlp.fc.bias");
         // Shape and values shrink together, so the file itself stays consistent and the failure
         // comes from the expected shape.
         bias->shape = {47};
         bias->values.pop_back();
       },
       "shape mismatch for blocks.1.mlp.fc.bias: expected [48], found [47]"},
      {"no final norm bias", [](std::vector<tiny::NamedTensor>& t) { t.pop_back(); },
       "cannot find tensor ln_f.bias"},
      {"the first failure wins",
       [](std::vector<tiny::NamedTensor>& t) {
         // Two tensors are missing now, this one and ln_f.bias at the end; the error must name the
         // one checked earlier.
         tiny::find_tensor(t, "pos_emb.weight")->name = "position.weight";
         t.pop_back();
       },
       "cannot find tensor pos_emb.weight"},
  };
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto tensors = tiny::decoder_tensors(kConfig, tiny::Fill::Random, 1);
    c.change(tensors);
    auto mapping = base::MappedFile::copy_of(tiny::safetensors_bytes(tensors));
    const auto bytes = mapping->bytes();
    auto weights = open_safetensors(std::move(mapping), bytes, Dtype::F32);
    ASSERT_TRUE(weights.has_value()) << weights.error();
    const CountingSource counting(*weights);
    auto decoder = load_decoder_weights(counting, kConfig);
    if (*c.error == '\0') {
      ASSERT_TRUE(decoder.has_value()) << decoder.error();
      EXPECT_EQ(decoder->blocks.size(), 2u);
      // Compares addresses: the output head is the embedding itself, not a copy of it.
      EXPECT_EQ(&decoder->head(), &decoder->tok_emb);
      // 28 in all: the two embeddings, 12 tensors for each of the two blocks, and the weight and
      // bias of the final norm. The extra head.weight must not raise it.
      EXPECT_EQ(counting.converted, 2u + 2u * 12u + 2u);
    } else {
      ASSERT_FALSE(decoder.has_value());
      EXPECT_EQ(decoder.error(), c.error);
      EXPECT_EQ(counting.converted, 0u); // nothing converted before every tensor was found
    }
  }
}

// A configuration asking for far more layers than the file holds fails before any weight is
// converted or any block is made.
TEST(LoadDecoderWeights, MoreLayersThanTheFileHoldsAllocateNothing) {
  auto mapping = base::MappedFile::copy_of(
      tiny::safetensors_bytes(tiny::decoder_tensors(kConfig, tiny::Fill::Random, 1)));
  const auto bytes = mapping->bytes();
  auto weights = open_safetensors(std::move(mapping), bytes, Dtype::F32);
  ASSERT_TRUE(weights.has_value()) << weights.error();
  ModelConfig config = kConfig;
  // The 64-bit operand is needed, as shifting a plain int by 40 is undefined.
  config.n_layer = std::uint64_t{1} << 40;
  const CountingSource counting(*weights);
  auto decoder = load_decoder_weights(counting, config);
  ASSERT_FALSE(decoder.has_value());
  // Blocks 0 and 1 are in the file, so the check passes them and stops at the first tensor of the
  // third, long before 2^40 layers are walked.
  EXPECT_EQ(decoder.error(), "cannot find tensor blocks.2.ln1.weight");
  EXPECT_EQ(counting.converted, 0u);
}

} // namespace kestrune::neural::char_decoder_tests
