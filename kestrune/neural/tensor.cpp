/*
 * Joins the dimensions with commas inside brackets: {2, 3} gives "[2, 3]" and an empty shape "[]".
 */
#include "kestrune/neural/tensor.h"

namespace kestrune::neural {

std::string shape_text(std::span<const std::uint64_t> shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
  }
  return text + "]";
}

} // namespace kestrune::neural
