// The weight reader: headers that lie about their length, offsets or shapes are errors, never
// reads outside the bytes; stored floats convert to either precision; half conversions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/neural/char_decoder.h"
#include "kestrune/neural/internal/half.h"
#include "kestrune/neural/safetensors.h"
#include "tests/support/tiny_model.h"

namespace kestrune::neural::safetensors_tests {

namespace tiny = testing::tiny_model;

// A file image: the header's length as eight bytes in the machine's own byte order, the header,
// then the data, 16 zero bytes unless given. Offsets in a header count from the start of that
// data.
std::string with_header(std::string header, std::string data = std::string(16, '\0')) {
  std::string bytes(8, '\0');
  const std::uint64_t length = header.size();
  std::memcpy(bytes.data(), &length, 8);
  return bytes + header + data;
}

std::expected<SafetensorsWeights, std::string> open_bytes(const std::string& bytes,
                                                          Dtype dtype = Dtype::F32) {
  auto mapping = base::MappedFile::copy_of(bytes);
  // The view is taken before the call: arguments are evaluated in no fixed order, so asking for it
  // beside the move could meet an emptied handle.
  const auto view = mapping->bytes();
  return open_safetensors(std::move(mapping), view, dtype);
}

// Each case must fail at opening, before a tensor is asked for, and with its own message, so that
// one check cannot stand in for another.
TEST(OpenSafetensors, RefusesHeadersThatDoNotFitTheBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // Eight 0xFF bytes are the length 2^64 - 1: adding the 8 bytes of the length field itself would
  // wrap to 7 and look small enough.
  std::string huge_length(8, '\xff');
  // Two shapes are chosen so that wrapped arithmetic would accept them: 2^32 × 2^32 wraps to 0
  // elements, which fits the empty range, and (2^61 + 1) × 8 bytes wraps to 8, which fits [0, 8].
  // The offsets near 2^64 are 2^64 - 4 and 2^64 - 1, so adding the start of the data to them would
  // wrap as well. In the last case x covers bytes 0 to 7 and y 4 to 11, while w merely touches y
  // at 12.
  const std::vector<Case> cases = {
      {"shorter than the length", "1234567", "safetensors header too small"},
      {"length past the end", with_header("{}").substr(0, 9), "runs past the end"},
      {"length of 2^64 - 1", huge_length + "{}", "runs past the end"},
      {"not JSON", with_header("{\"a\": "), "safetensors header: [json.exception.parse_error"},
      {"not UTF-8", with_header("{\"\xff\": 1}"), "not valid UTF-8"},
      {"not an object", with_header("[1, 2]"), "not a JSON object"},
      {"entry without offsets", with_header(R"({"t": {"dtype": "F32", "shape": [2]}})"),
       "invalid header entry of tensor t"},
      {"negative dimension",
       with_header(R"({"t": {"dtype": "F32", "shape": [-2], "data_offsets": [0, 8]}})"),
       "invalid header entry of tensor t"},
      {"unknown dtype",
       with_header(R"({"t": {"dtype": "F12", "shape": [2], "data_offsets": [0, 8]}})"),
       "unknown dtype F12 of tensor t"},
      {"data past the end",
       with_header(R"({"t": {"dtype": "F32", "shape": [8], "data_offsets": [0, 32]}})"),
       "the data of tensor t lies outside the file"},
      {"offsets reversed",
       with_header(R"({"t": {"dtype": "F32", "shape": [0], "data_offsets": [8, 4]}})"),
       "lies outside the file"},
      {"offset near 2^64",
       with_header(
           R"({"t": {"dtype": "F32", "shape": [1], "data_offsets": [18446744073709551612, 18446744073709551615]}})"),
       "lies outside the file"},
      {"bytes differ from the shape",
       with_header(R"({"t": {"dtype": "F32", "shape": [3], "data_offsets": [0, 8]}})"),
       "does not match its shape and dtype"},
      {"shape product overflows",
       with_header(
           R"({"t": {"dtype": "F32", "shape": [4294967296, 4294967296], "data_offsets": [0, 0]}})"),
       "the shape of tensor t overflows"},
      {"shape wraps to the data size",
       with_header(
           R"({"t": {"dtype": "F64", "shape": [2305843009213693953], "data_offsets": [0, 8]}})"),
       "overflows"},
      // Tensors never share bytes: a file cannot name more weights than it holds.
      {"two tensors over one range",
       with_header(R"({"b": {"dtype": "F32", "shape": [4], "data_offsets": [0, 16]}, )"
                   R"("a": {"dtype": "F32", "shape": [2, 2], "data_offsets": [0, 16]}})"),
       "the data of tensors a and b overlap"},
      {"a range inside another",
       with_header(R"({"x": {"dtype": "F32", "shape": [4], "data_offsets": [0, 16]}, )"
                   R"("y": {"dtype": "F16", "shape": [2], "data_offsets": [8, 12]}})"),
       "the data of tensors x and y overlap"},
      {"ranges that share one element",
       with_header(R"({"x": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]}, )"
                   R"("w": {"dtype": "F32", "shape": [1], "data_offsets": [12, 16]}, )"
                   R"("y": {"dtype": "F32", "shape": [2], "data_offsets": [4, 12]}})"),
       "the data of tensors x and y overlap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto weights = open_bytes(c.bytes);
    ASSERT_FALSE(weights.has_value());
    EXPECT_THAT(weights.error(), ::testing::HasSubstr(c.error));
  }
}

// b starts at byte 8, where a ends; e and f are empty ranges at byte 4, in the middle of a. An
// empty range holds no byte, so it overlaps nothing, and two of them may stand at one place. The
// header need not list tensors in the order of their offsets.
TEST(OpenSafetensors, AdjacentRangesAndEmptyTensorsDoNotOverlap) {
  auto weights =
      open_bytes(with_header(R"({"b": {"dtype": "F32", "shape": [2], "data_offsets": [8, 16]}, )"
                             R"("a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]}, )"
                             R"("e": {"dtype": "F32", "shape": [0], "data_offsets": [4, 4]}, )"
                             R"("f": {"dtype": "F32", "shape": [2, 0], "data_offsets": [4, 4]}})"));
  ASSERT_TRUE(weights.has_value()) << weights.error();
  EXPECT_EQ(weights->tensors().size(), 4u);
}

// The blanks after the closing brace count in the header length. __metadata__ is no tensor, hence
// a size of 1, and the data may leave bytes unused: t takes 2 × 3 = 6 bytes from offset 2 of the
// 16.
TEST(OpenSafetensors, MetadataAndPaddingBlanksAreAccepted) {
  auto weights = open_bytes(
      with_header(R"({"__metadata__": {"format": "pt"}, "t": {"dtype": "U8", "shape": [2, 3], )"
                  R"("data_offsets": [2, 8]}}    )"));
  ASSERT_TRUE(weights.has_value()) << weights.error();
  EXPECT_EQ(weights->tensors().size(), 1u);
  EXPECT_EQ(weights->tensors().at("t").shape, (std::vector<std::uint64_t>{2, 3}));
}

TEST(SafetensorsTensor, ConvertsStoredFloatsToTheModelPrecision) {
  const std::vector<double> values = {1.5, -0.25, 65504.0, 1e-7};
  for (const char* stored : {"F32", "F16", "BF16", "F64"}) {
    SCOPED_TRACE(stored);
    std::vector<tiny::NamedTensor> tensors = {{"pad", {1}, {0.0}, "U8"}, // unaligns what follows
                                              {"t", {2, 2}, {}, stored}};
    for (double v : values) {
      // The expectation below applies stored_value to the same numbers, so it starts from what the
      // file holds rather than from the list.
      tensors[1].values.push_back(tiny::stored_value(stored, v));
    }
    const std::string bytes = tiny::safetensors_bytes(tensors);
    for (Dtype dtype : {Dtype::F32, Dtype::F16}) {
      auto weights = open_bytes(bytes, dtype);
      ASSERT_TRUE(weights.has_value()) << weights.error();
      auto weight = weights->tensor("t", std::array<std::uint64_t, 2>{2, 2});
      ASSERT_TRUE(weight.has_value()) << weight.error();
      EXPECT_EQ(weight->dtype, dtype);
      ASSERT_EQ(weight->element_count(), 4u);
      for (std::size_t i = 0; i < 4; ++i) {
        const float as_float = static_cast<float>(tiny::stored_value(stored, values[i]));
        // For F16 the result is still compared as a float, rounded to a half. An F64 value passes
        // through float first, so it is rounded twice.
        const float expected = dtype == Dtype::F16 ? internal::round_to_half(as_float) : as_float;
        EXPECT_EQ(weight->at(i), expected) << i;
      }
    }
  }
}

// The shape must match in order and rank, not only in element count: [3, 2] and [6] both have the
// six elements of [2, 3] and are refused.
TEST(SafetensorsTensor, NamesTheTensorThatIsMissingMisshapenOrNotAFloat) {
  auto weights = open_bytes(tiny::safetensors_bytes(
      {{"w", {2, 3}, std::vector<double>(6, 1.0)}, {"ids", {2}, {0.0, 0.0}, "F32"}}));
  ASSERT_TRUE(weights.has_value());
  EXPECT_EQ(weights->tensor("x", std::array<std::uint64_t, 1>{2}).error(), "cannot find tensor x");
  EXPECT_EQ(weights->tensor("w", std::array<std::uint64_t, 2>{3, 2}).error(),
            "shape mismatch for w: expected [3, 2], found [2, 3]");
  EXPECT_EQ(weights->tensor("w", std::array<std::uint64_t, 1>{6}).error(),
            "shape mismatch for w: expected [6], found [2, 3]");

  // An integer tensor is no error at opening; it is refused only when asked for as a weight.
  auto integers =
      open_bytes(with_header(R"({"n": {"dtype": "I64", "shape": [2], "data_offsets": [0, 16]}})"));
  ASSERT_TRUE(integers.has_value());
  EXPECT_EQ(integers->tensor("n", std::array<std::uint64_t, 1>{2}).error(),
            "tensor n has dtype I64, not a floating-point type");
}

// The bytes read through a source, counted.
class CountingSource final : public base::ByteSource {
public:
  // inner_ looks into bytes_, the object's own copy, so bytes_ must be declared before it: members
  // are built in declaration order, whatever the order written here.
  explicit CountingSource(const std::string& bytes)
      : bytes_(bytes),
        inner_(nullptr,
               std::span(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size())) {}
  std::uint64_t size() const override { return inner_.size(); }
  std::expected<void, std::error_code> read_at(std::uint64_t offset,
                                               std::span<std::uint8_t> out) const override {
    // Counts the bytes asked for, before the read, so a failed read would count too.
    read_ += out.size();
    return inner_.read_at(offset, out);
  }
  std::uint64_t bytes_read() const { return read_; }

private:
  std::string bytes_;
  base::MemoryBytes inner_;
  // Mutable because read_at is const in the interface.
  mutable std::uint64_t read_ = 0;
};

// Opening reads the header alone and the decoder checks every shape before it converts any
// tensor, so that a model refused for its last tensor has read nothing past the header; one
// that loads reads each tensor's bytes once.
TEST(OpenSafetensors, ReadsTheHeaderAloneUntilATensorIsAskedFor) {
  const ModelConfig config{.vocab_size = 8, .n_layer = 2, .n_embd = 16, .n_head = 2, .context = 8};
  auto tensors = tiny::decoder_tensors(config, tiny::Fill::Random, 3);
  for (std::size_t i = 0; i < tensors.size(); i += 2) {
    tensors[i].dtype = "F16"; // both ways of reading: into the weight, and through a buffer
  }
  const std::string right = tiny::safetensors_bytes(tensors);
  std::uint64_t header_size = 0;
  // The first eight bytes of the file give the header's length, which both byte counts below are
  // measured against.
  std::memcpy(&header_size, right.data(), 8);
  // The extra value keeps the tensor's bytes in step with its new shape, so the file is well
  // formed and opens; only the decoder's expected shape can refuse it.
  tensors.back().shape = {config.n_embd + 1};
  tensors.back().values.push_back(0.0);

  const auto refused = std::make_shared<CountingSource>(tiny::safetensors_bytes(tensors));
  auto opened = open_safetensors(refused, Dtype::F32);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_FALSE(load_decoder_weights(*opened, config).has_value());
  // header_size was taken from the right file and serves for both: the sizes 16 and 17 take the
  // same room in the header. A tensor converted before the last shape was checked would raise the
  // count.
  EXPECT_EQ(refused->bytes_read(), 8 + header_size);

  const auto loads = std::make_shared<CountingSource>(right);
  auto weights = open_safetensors(loads, Dtype::F32);
  ASSERT_TRUE(weights.has_value()) << weights.error();
  EXPECT_EQ(loads->bytes_read(), 8 + header_size);
  auto decoder = load_decoder_weights(*weights, config);
  ASSERT_TRUE(decoder.has_value()) << decoder.error();
  // Exactly the file size: reading a tensor twice, or the header again, would exceed it.
  EXPECT_EQ(loads->bytes_read(), right.size());
  // The last tensor still carries the value added for the refused file, hence end() - 1.
  EXPECT_EQ(decoder->ln_f.bias.f32,
            std::vector<float>(tensors.back().values.begin(), tensors.back().values.end() - 1));
}

TEST(HalfConversion, RoundsToNearestEvenAndKeepsSpecialValues) {
  struct Case {
    float value;
    std::uint16_t bits;
  };
  // Halves just above 1 are 1/1024 apart, so 1 + 1/2048 lies midway between 0x3C00 and 0x3C01, and
  // 1 + 3/2048 midway between 0x3C01 and 0x3C02; the even pattern wins both times. 65520 is midway
  // between 65504, the largest finite half, and 65536.
  const std::vector<Case> cases = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},
      {65520.0f, 0x7C00},           // rounds up to infinity
      {1.0f + 1.0f / 2048, 0x3C00}, // a tie goes to the even neighbour
      {1.0f + 3.0f / 2048, 0x3C02}, // and here up
      {5.9604645e-8f, 0x0001},
      {6.1035156e-5f, 0x0400}, // the smallest subnormal and normal
      {2.9802322e-8f, 0x0000}, // half the smallest subnormal: even
      {1e-10f, 0x0000},
      {-10000.0f, 0xF0E2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(internal::float_to_half(c.value), c.bits);
  }
  // The counter is wider than 16 bits because a 16-bit one would wrap to 0 and never reach the
  // limit.
  for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
    const auto half = static_cast<std::uint16_t>(bits);
    const float value = internal::half_to_float(half);
    // A NaN equals nothing, itself included, so only its being a NaN is checked.
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(internal::half_to_float(internal::float_to_half(value))));
    } else {
      ASSERT_EQ(internal::float_to_half(value), half) << bits; // every half round-trips
    }
  }
  EXPECT_TRUE(std::isinf(
      internal::half_to_float(internal::float_to_half(std::numeric_limits<float>::infinity()))));
}

// The decoder's rounding of its results takes a short way: it must give the round trip's
// float bit for bit, here for every 997th float and every neighbour of every half.
TEST(HalfConversion, RoundingAFloatIsTheRoundTripThroughAHalf) {
  // Bits are compared, not values, so that -0 differs from 0 and a NaN can match. A failed ASSERT
  // leaves only this lambda; the loops go on.
  const auto expect_same = [](std::uint32_t bits) {
    const float value = std::bit_cast<float>(bits);
    const float slow = internal::half_to_float(internal::float_to_half(value));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(internal::round_to_half(value)),
              std::bit_cast<std::uint32_t>(slow))
        << std::hex << bits;
  };
  // 64 bits wide, since a 32-bit counter would wrap past 0xFFFFFFFF and the loop would not end.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 997) {
    expect_same(static_cast<std::uint32_t>(bits));
  }
  for (std::uint32_t half = 0; half < 0x10000; ++half) {
    const std::uint32_t bits =
        std::bit_cast<std::uint32_t>(internal::half_to_float(static_cast<std::uint16_t>(half)));
    // A float has 13 more fraction bits than a half, so normal halves lie 0x2000 apart as float
    // bits and 0x1000 is the midpoint. For bits = 0 the difference wraps to a NaN pattern, which
    // is a valid input too.
    for (const std::uint32_t offset : {0x1000u, 0x0FFFu, 0x1001u, 1u}) {
      expect_same(bits + offset); // the tie, both sides of it, the next float
      expect_same(bits - offset);
    }
  }
}

} // namespace kestrune::neural::safetensors_tests
