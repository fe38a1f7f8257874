// The model precision and the two kinds of arrays the decoder works with: Weight, a tensor read
// from a weight file and kept in the model precision (half precision stored as its 16 bits, so
// that it takes half the memory), and Tensor, a computed array. Both are dense and row-major.
// A Tensor always holds floats; in half precision every value is one a half can hold, as if
// stored as a half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::neural {

enum class Dtype : std::uint8_t { F32, F16 };

inline std::string_view dtype_name(Dtype dtype) {
  return dtype == Dtype::F16 ? "f16" : "f32";
}

// "[a, b, c]"
std::string shape_text(std::span<const std::uint64_t> shape);

struct Weight {
  std::vector<std::uint64_t> shape;
  Dtype dtype = Dtype::F32;
  std::vector<float> f32;         // the values when dtype is F32
  std::vector<std::uint16_t> f16; // the values' bits when dtype is F16

  std::size_t element_count() const { return dtype == Dtype::F16 ? f16.size() : f32.size(); }
  float at(std::size_t index) const;
};

struct Tensor {
  std::vector<std::size_t> shape;
  Dtype dtype = Dtype::F32;
  std::vector<float> values;
};

} // namespace kestrune::neural
