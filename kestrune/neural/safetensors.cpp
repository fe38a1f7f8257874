/*
 * Reads weights from a safetensors source: an 8-byte length, a JSON header, then the tensor data.
 * open_safetensors checks the header and each tensor's range up front without reading tensor data,
 * and refuses ranges that overlap. The resulting SafetensorsWeights keeps the source and the table
 * of tensors; check_tensor and tensor both go through find, and tensor then reads one tensor and
 * converts it to floats. The conversion relies on the range checks made at opening, so a new way
 * to build the table must make them too.
 */
#include "kestrune/neural/safetensors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "kestrune/base/text.h"
#include "kestrune/neural/internal/half.h"

namespace kestrune::neural {

namespace {

using Json = nlohmann::json;

// More than any model of ours needs; a larger length is a corrupt file, not a model.
constexpr std::uint64_t kMaxHeaderBytes = 100'000'000;

// size is the bytes of one element; the range check and the reads both count with it.
struct DtypeName {
  std::string_view name;
  StoredDtype dtype;
  std::uint64_t size;
};

// Also lists types the decoder cannot use, so a file with, say, an I64 tensor still opens; find
// refuses such a tensor when it is asked for by name. A type's size here must match the width that
// stored_to_float reads.
constexpr std::array<DtypeName, 15> kDtypes = {{
    {"BOOL", StoredDtype::Bool, 1},
    {"U8", StoredDtype::U8, 1},
    {"I8", StoredDtype::I8, 1},
    {"F8_E5M2", StoredDtype::F8E5M2, 1},
    {"F8_E4M3", StoredDtype::F8E4M3, 1},
    {"I16", StoredDtype::I16, 2},
    {"U16", StoredDtype::U16, 2},
    {"F16", StoredDtype::F16, 2},
    {"BF16", StoredDtype::BF16, 2},
    {"I32", StoredDtype::I32, 4},
    {"U32", StoredDtype::U32, 4},
    {"F32", StoredDtype::F32, 4},
    {"F64", StoredDtype::F64, 8},
    {"I64", StoredDtype::I64, 8},
    {"U64", StoredDtype::U64, 8},
}};

const DtypeName* find_dtype(std::string_view name) {
  for (const DtypeName& entry : kDtypes) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

// The inverse of find_dtype. Tensors in the table got their dtype from kDtypes, so the loop finds
// them; the fallback is there for a value that has no entry.
const DtypeName& dtype_entry(StoredDtype dtype) {
  for (const DtypeName& entry : kDtypes) {
    if (entry.dtype == dtype) {
      return entry;
    }
  }
  return kDtypes.front();
}

// Takes integers alone: 4.0 is refused as a float and -1 as negative. An integer too large for 64
// bits is parsed by the library as a float, so it is refused as well.
std::optional<std::uint64_t> unsigned_value(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::expected<StoredTensor, std::string> read_entry(const std::string& name, const Json& entry,
                                                    std::uint64_t data_size) {
  const std::string bad = "invalid header entry of tensor " + name;
  if (!entry.is_object()) {
    return std::unexpected(bad);
  }
  const auto dtype = entry.find("dtype");
  const auto shape = entry.find("shape");
  const auto offsets = entry.find("data_offsets");
  // The types are checked before the values are read, since get_ref throws on a wrong type and no
  // try surrounds this function.
  if (dtype == entry.end() || !dtype->is_string() || shape == entry.end() || !shape->is_array() ||
      offsets == entry.end() || !offsets->is_array() || offsets->size() != 2) {
    return std::unexpected(bad);
  }
  const DtypeName* stored = find_dtype(dtype->get_ref<const std::string&>());
  if (stored == nullptr) {
    return std::unexpected("unknown dtype " + dtype->get<std::string>() + " of tensor " + name);
  }
  StoredTensor tensor{.dtype = stored->dtype};
  // Starts at the element size and is multiplied by each dimension: F32 with shape [2, 3] gives 4,
  // 8, 24. An empty shape is a scalar of one element, and a zero dimension gives 0 bytes, which
  // needs begin equal to end.
  std::uint64_t bytes = stored->size;
  for (const Json& dimension : *shape) {
    const auto value = unsigned_value(dimension);
    if (!value) {
      return std::unexpected(bad);
    }
    // Checked at each step, because a product that wrapped could match a small data range and let
    // a huge shape through.
    if (__builtin_mul_overflow(bytes, *value, &bytes)) {
      return std::unexpected("the shape of tensor " + name + " overflows");
    }
    tensor.shape.push_back(*value);
  }
  const auto begin = unsigned_value((*offsets)[0]);
  const auto end = unsigned_value((*offsets)[1]);
  if (!begin || !end) {
    return std::unexpected(bad);
  }
  // Offsets count from the end of the header, and end may equal data_size. begin is compared with
  // end first, so the subtraction below cannot wrap.
  if (*begin > *end || *end > data_size) {
    return std::unexpected("the data of tensor " + name + " lies outside the file");
  }
  if (*end - *begin != bytes) {
    return std::unexpected("the data of tensor " + name + " does not match its shape and dtype");
  }
  tensor.begin = *begin;
  tensor.end = *end;
  return tensor;
}

// Two tensors whose non-empty byte ranges share a byte (the first such pair by offset), or none.
// With every range disjoint and inside the data, all tensors together hold no more bytes than
// the file: what a load converts is bounded by the file's size, however many tensors or layers
// a header names.
std::optional<std::pair<std::string, std::string>>
overlapping_tensors(const std::unordered_map<std::string, StoredTensor>& tensors) {
  std::vector<std::pair<const std::string*, const StoredTensor*>> ranges;
  ranges.reserve(tensors.size());
  for (const auto& [name, tensor] : tensors) {
    // An empty range shares no byte with another, even when its offset lies inside one, so it is
    // left out.
    if (tensor.begin < tensor.end) {
      ranges.emplace_back(&name, &tensor);
    }
  }
  // By start, then by name, so that the pair reported does not depend on the map's order.
  std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) {
    return a.second->begin != b.second->begin ? a.second->begin < b.second->begin
                                              : *a.first < *b.first;
  });
  std::uint64_t reach = 0; // the furthest end so far
  const std::string* reaching = nullptr;
  for (const auto& [name, tensor] : ranges) {
    // Strictly less, so ranges that just touch pass: [0, 16) then [16, 32) is fine, while [0, 16)
    // then [8, 24) is reported. Since the ranges are sorted by start, comparing with the furthest
    // end so far is enough and no pairwise search is needed.
    if (reaching != nullptr && tensor->begin < reach) {
      return std::pair(*reaching, *name);
    }
    if (tensor->end > reach) {
      reach = tensor->end;
      reaching = name;
    }
  }
  return std::nullopt;
}

// Copies the bytes in the machine's own order, which fits the little-endian values of the format
// on a little-endian machine.
template <class Stored> Stored load_le(const std::uint8_t* at) {
  Stored value;
  std::memcpy(&value, at, sizeof value); // the data of a tensor need not be aligned
  return value;
}

// Reads as many bytes as the type is wide, so `at` must have that many left. The default case
// reads four bytes as a float, which is right for F32 alone; find keeps integer and 8-bit types
// from getting this far.
float stored_to_float(StoredDtype dtype, const std::uint8_t* at) {
  switch (dtype) {
  case StoredDtype::F16:
    return internal::half_to_float(load_le<std::uint16_t>(at));
  case StoredDtype::BF16:
    return internal::bfloat16_to_float(load_le<std::uint16_t>(at));
  case StoredDtype::F64:
    return static_cast<float>(load_le<double>(at));
  default:
    return load_le<float>(at);
  }
}

} // namespace

std::expected<SafetensorsWeights, std::string>
open_safetensors(std::shared_ptr<const base::ByteSource> source, Dtype dtype) {
  const std::uint64_t size = source->size();
  // Must come first: size - 8 below would wrap for a shorter source.
  if (size < 8) {
    return std::unexpected(std::string("safetensors header too small"));
  }
  std::array<std::uint8_t, 8> length{};
  if (auto read = source->read_at(0, length); !read) {
    return std::unexpected("cannot read the safetensors header: " + read.error().message());
  }
  const auto header_size = load_le<std::uint64_t>(length.data());
  // Written as a subtraction because 8 + header_size could wrap for a corrupt length. For a source
  // of 100 bytes a length of 92 passes, leaving no data, and 93 is refused.
  if (header_size > size - 8) {
    return std::unexpected("safetensors header length " + std::to_string(header_size) +
                           " runs past the end of the " + std::to_string(size) + " bytes");
  }
  // Both limits are tested before the header's memory is allocated, so a corrupt length cannot ask
  // for an enormous string.
  if (header_size > kMaxHeaderBytes) {
    return std::unexpected(std::string("safetensors header too large"));
  }
  std::string header(static_cast<std::size_t>(header_size), '\0');
  if (auto read = source->read_at(
          8, std::span(reinterpret_cast<std::uint8_t*>(header.data()), header.size()));
      !read) {
    return std::unexpected("cannot read the safetensors header: " + read.error().message());
  }
  if (!base::is_valid_utf8(header)) {
    return std::unexpected(std::string("safetensors header is not valid UTF-8"));
  }
  Json document;
  try {
    // A header of length 0 fails here too, since empty text is not valid JSON.
    document = Json::parse(header);
  } catch (const Json::exception& error) {
    return std::unexpected("safetensors header: " + std::string(error.what()));
  }
  if (!document.is_object()) {
    return std::unexpected(std::string("safetensors header is not a JSON object"));
  }
  const std::uint64_t data_offset = 8 + header_size;
  std::unordered_map<std::string, StoredTensor> tensors;
  for (const auto& [name, entry] : document.items()) {
    // This key holds notes about the file, not a tensor, and read_entry would refuse it for having
    // no dtype.
    if (name == "__metadata__") {
      continue;
    }
    // The size passed is that of the data after the header, the base the offsets are relative to.
    auto tensor = read_entry(name, entry, size - data_offset);
    if (!tensor) {
      return std::unexpected(std::move(tensor.error()));
    }
    tensors.emplace(name, std::move(*tensor));
  }
  if (auto overlap = overlapping_tensors(tensors)) {
    return std::unexpected("the data of tensors " + overlap->first + " and " + overlap->second +
                           " overlap");
  }
  // Keeps the source alive in the result, since tensor data is read later, on request.
  return SafetensorsWeights(std::move(source), data_offset, std::move(tensors), dtype);
}

std::expected<SafetensorsWeights, std::string>
open_safetensors(std::shared_ptr<const base::MappedFile> owner, std::span<const std::uint8_t> bytes,
                 Dtype dtype) {
  // Passes the mapping along with its bytes as their owner, because the tensors are read after
  // this call has returned.
  return open_safetensors(std::make_shared<const base::MemoryBytes>(std::move(owner), bytes),
                          dtype);
}

std::expected<const StoredTensor*, std::string>
SafetensorsWeights::find(std::string_view name, std::span<const std::uint64_t> shape) const {
  const auto found = tensors_.find(std::string(name));
  if (found == tensors_.end()) {
    return std::unexpected("cannot find tensor " + std::string(name));
  }
  const StoredTensor& stored = found->second;
  // Compares the number of dimensions as well as their values, so [6] does not match [2, 3]
  // although both hold six elements.
  if (!std::equal(stored.shape.begin(), stored.shape.end(), shape.begin(), shape.end())) {
    return std::unexpected("shape mismatch for " + std::string(name) + ": expected " +
                           shape_text(shape) + ", found " + shape_text(stored.shape));
  }
  if (stored.dtype != StoredDtype::F16 && stored.dtype != StoredDtype::BF16 &&
      stored.dtype != StoredDtype::F32 && stored.dtype != StoredDtype::F64) {
    return std::unexpected("tensor " + std::string(name) + " has dtype " +
                           std::string(dtype_entry(stored.dtype).name) +
                           ", not a floating-point type");
  }
  // Points into tensors_, so it is valid no longer than this object and its table.
  return &stored;
}

// Makes the same checks as tensor but reads no data and allocates no weight, so shapes can be
// tested cheaply before a load.
std::expected<void, std::string>
SafetensorsWeights::check_tensor(std::string_view name,
                                 std::span<const std::uint64_t> shape) const {
  auto found = find(name, shape);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  return {};
}

// Memory is asked for here by the tensor's element count, and running out throws;
// load_neural_model turns that into an error.
std::expected<Weight, std::string>
SafetensorsWeights::tensor(std::string_view name, std::span<const std::uint64_t> shape) const {
  auto found = find(name, shape);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  const StoredTensor& stored = **found;
  const std::uint64_t size = dtype_entry(stored.dtype).size;
  // The header check made end - begin = count × element size, inside the data.
  const std::size_t count = static_cast<std::size_t>((stored.end - stored.begin) / size);
  const std::uint64_t begin = data_offset_ + stored.begin;
  const auto unreadable = [&](const std::error_code& error) {
    return std::unexpected("cannot read tensor " + std::string(name) + ": " + error.message());
  };
  // The values are held as 32-bit floats for either dtype; F16 rounds each to what half precision
  // can hold but does not shrink this vector.
  Weight weight{.shape = stored.shape, .dtype = dtype_, .f32 = std::vector<float>(count)};
  if (stored.dtype == StoredDtype::F32) {
    // Stored as the decoder keeps it: read straight into the weight, with no copy between.
    auto* into = reinterpret_cast<std::uint8_t*>(weight.f32.data());
    // count * sizeof(float) equals end - begin for F32, so the read fills the vector exactly. The
    // bytes are used as they lie, in the machine's own order.
    if (auto read = source_->read_at(begin, std::span(into, count * sizeof(float))); !read) {
      return unreadable(read.error());
    }
    if (dtype_ == Dtype::F16) {
      for (float& value : weight.f32) {
        value = internal::round_to_half(value);
      }
    }
    return weight;
  }
  // Other types go through a bounded buffer, a whole number of values at a time.
  constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  // For F16 a chunk holds 524,288 values, so 600,000 values take two reads, of 524,288 and 75,712.
  // Each element size in use divides the chunk size, so no value is split between reads.
  const std::size_t per_chunk = kChunkBytes / static_cast<std::size_t>(size);
  // Sized for the smaller of the tensor and one chunk, so a small tensor does not cost a full
  // buffer; with no elements the loop below does not run.
  std::vector<std::uint8_t> chunk(std::min(count, per_chunk) * static_cast<std::size_t>(size));
  for (std::size_t first = 0; first < count; first += per_chunk) {
    const std::size_t n = std::min(count - first, per_chunk);
    const std::span<std::uint8_t> bytes(chunk.data(), n * static_cast<std::size_t>(size));
    // first counts values, not bytes, hence the factor: the second F16 read starts 1,048,576 bytes
    // after begin.
    if (auto read = source_->read_at(begin + first * size, bytes); !read) {
      return unreadable(read.error());
    }
    const std::uint8_t* at = chunk.data();
    // i indexes the whole weight while at walks the chunk, which is refilled from its start on
    // each round.
    for (std::size_t i = first; i < first + n; ++i, at += size) {
      const float value = stored_to_float(stored.dtype, at);
      weight.f32[i] = dtype_ == Dtype::F16 ? internal::round_to_half(value) : value;
    }
  }
  return weight;
}

} // namespace kestrune::neural
