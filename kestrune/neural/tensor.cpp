#include "kestrune/neural/tensor.h"

#include "kestrune/neural/internal/half.h"

namespace kestrune::neural {

std::string shape_text(std::span<const std::uint64_t> shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
  }
  return text + "]";
}

float Weight::at(std::size_t index) const {
  return dtype == Dtype::F16 ? internal::half_to_float(f16[index]) : f32[index];
}

} // namespace kestrune::neural
