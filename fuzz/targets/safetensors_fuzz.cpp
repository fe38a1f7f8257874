// The safetensors reader on any bytes, for both precisions: a file it accepts lists tensors
// whose bytes never overlap, gives every tensor at the shape it states, converted without a
// read outside the bytes, and refuses the tensor at any other shape.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "kestrune/base/mapped_file.h"
#include "kestrune/neural/safetensors.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto mapping = base::MappedFile::copy_of(std::span<const std::uint8_t>(data, size));
  for (const neural::Dtype dtype : {neural::Dtype::F32, neural::Dtype::F16}) {
    auto weights = neural::open_safetensors(mapping, mapping->bytes(), dtype);
    if (!weights) {
      continue;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& [name, stored] : weights->tensors()) {
      if (stored.begin > stored.end || stored.end > size) {
        std::abort(); // a range the reader should have refused
      }
      if (stored.begin < stored.end) {
        ranges.emplace_back(stored.begin, stored.end);
      }
      auto weight = weights->tensor(name, stored.shape);
      if (weight) {
        std::uint64_t count = 1;
        for (const std::uint64_t extent : stored.shape) {
          count *= extent; // cannot wrap: the reader checked the product against the bytes
        }
        if (weight->element_count() != count) {
          std::abort();
        }
      }
      std::vector<std::uint64_t> other = stored.shape;
      other.push_back(2);
      if (weights->tensor(name, other)) {
        std::abort(); // a tensor given at a shape it does not have
      }
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      if (ranges[i].first < ranges[i - 1].second) {
        std::abort(); // two tensors over the same bytes
      }
    }
    (void)weights->tensor("tok_emb.weight", std::vector<std::uint64_t>{8, 8});
  }
  return 0;
}
