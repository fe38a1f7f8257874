// The weight source of a model: a reader of the safetensors format (an 8-byte little-endian
// header length, a JSON header naming each tensor's dtype, shape and byte range, then the
// data), over a file read in place or bytes in memory. Every length, offset and shape product
// is checked in 64-bit arithmetic that cannot wrap, and no two tensors may share a byte, so a
// corrupt or hostile file is an error, never a read outside the bytes nor a load larger than
// the file. Opening reads the header alone; each tensor's bytes are read when it is asked for,
// so a model refused for its header or its shapes has cost no more than its header.
//
//   auto weights = open_safetensors(*base::ReadOnlyFile::open(path), Dtype::F32);
//   auto tok_emb = weights->tensor("tok_emb.weight", std::array<std::uint64_t, 2>{V, E});
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrune/base/mapped_file.h"
#include "kestrune/base/read_only_file.h"
#include "kestrune/neural/tensor.h"

namespace kestrune::neural {

// Gives named tensors converted to one precision and checked against the shape asked for.
class WeightSource {
public:
  virtual ~WeightSource() = default;
  virtual Dtype dtype() const = 0;
  // The error text names the tensor: missing, another shape, or not a floating-point type.
  virtual std::expected<Weight, std::string> tensor(std::string_view name,
                                                    std::span<const std::uint64_t> shape) const = 0;
  // The same checks as `tensor`, without converting (or allocating) anything.
  virtual std::expected<void, std::string>
  check_tensor(std::string_view name, std::span<const std::uint64_t> shape) const = 0;
};

// The element types a safetensors header may name; only the floating-point ones convert.
enum class StoredDtype : std::uint8_t {
  Bool,
  U8,
  I8,
  F8E5M2,
  F8E4M3,
  I16,
  U16,
  F16,
  BF16,
  I32,
  U32,
  F32,
  F64,
  I64,
  U64
};

struct StoredTensor {
  StoredDtype dtype = StoredDtype::F32;
  std::vector<std::uint64_t> shape;
  std::uint64_t begin = 0; // byte range inside the data, after the header
  std::uint64_t end = 0;
};

class SafetensorsWeights final : public WeightSource {
public:
  Dtype dtype() const override { return dtype_; }
  std::expected<Weight, std::string> tensor(std::string_view name,
                                            std::span<const std::uint64_t> shape) const override;
  std::expected<void, std::string>
  check_tensor(std::string_view name, std::span<const std::uint64_t> shape) const override;

  const std::unordered_map<std::string, StoredTensor>& tensors() const { return tensors_; }

private:
  friend std::expected<SafetensorsWeights, std::string>
      open_safetensors(std::shared_ptr<const base::ByteSource>, Dtype);
  SafetensorsWeights(std::shared_ptr<const base::ByteSource> source, std::uint64_t data_offset,
                     std::unordered_map<std::string, StoredTensor> tensors, Dtype dtype)
      : source_(std::move(source)), data_offset_(data_offset), tensors_(std::move(tensors)),
        dtype_(dtype) {}

  std::expected<const StoredTensor*, std::string> find(std::string_view name,
                                                       std::span<const std::uint64_t> shape) const;

  std::shared_ptr<const base::ByteSource> source_;
  std::uint64_t data_offset_; // where the data begins in the source: after the header
  std::unordered_map<std::string, StoredTensor> tensors_;
  Dtype dtype_;
};

// Reads and checks the header of the safetensors file that `source` holds, for tensors
// converted to `dtype`. The error says what is malformed or could not be read.
std::expected<SafetensorsWeights, std::string>
open_safetensors(std::shared_ptr<const base::ByteSource> source, Dtype dtype);

// The same over `bytes` in memory (which `owner` keeps alive: a whole file read, or a container
// section).
std::expected<SafetensorsWeights, std::string>
open_safetensors(std::shared_ptr<const base::MappedFile> owner, std::span<const std::uint8_t> bytes,
                 Dtype dtype);

} // namespace kestrune::neural
