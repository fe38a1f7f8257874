// The model precision and the two kinds of arrays the decoder works with: Weight, a tensor read
// from a weight file and converted to the model precision once, when it is loaded, and Tensor,
// a computed array. Both are dense and row-major and hold 32-bit floats; in half precision every
// value is one a half can hold, as if stored as a half. Half-precision weights are kept as
// floats rather than as their 16 bits so that no call converts them again: they take the
// memory of 32-bit ones.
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
  std::vector<float> f32; // the values, rounded to halves when dtype is F16

  std::size_t element_count() const { return f32.size(); }
  float at(std::size_t index) const { return f32[index]; }
};

struct Tensor {
  std::vector<std::size_t> shape;
  Dtype dtype = Dtype::F32;
  std::vector<float> values;
};

} // namespace kestrune::neural
