// The character vocabulary of a model: vocab.json (or a container's VOCB section), one JSON
// object {"tokens": [strings]} whose positions are the token ids. Ids 0, 1 and 2 are reserved
// (padding, unknown character, the boundary that opens every context); from id 3 on each
// string is exactly one character.
//
//   auto vocab = parse_vocab_json(bytes, path);     // or read_vocab_file(path)
//   std::vector<std::uint32_t> ids = encode_text("我想", *vocab);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrune/neural/neural_error.h"

namespace kestrune::neural {

inline constexpr std::uint32_t kPaddingId = 0;
inline constexpr std::uint32_t kUnknownId = 1;
inline constexpr std::uint32_t kBoundaryId = 2;

struct Vocab {
  // Every string from index 3 on; of a character listed twice the later index wins.
  std::unordered_map<char32_t, std::uint32_t> map;
  // The number of strings, the reserved ones included.
  std::uint64_t size = 0;

  // The character's id, or kUnknownId.
  std::uint32_t id_of(char32_t character) const {
    const auto found = map.find(character);
    return found == map.end() ? kUnknownId : found->second;
  }
};

// Json (naming `path`) for JSON that is not a VocabFile; Corrupt kVocabTokenNotSingle for a
// string from index 3 on that is empty or longer than one character. Strict: a duplicated
// "tokens" key or trailing text is an error. A one-element array holding the array of strings
// is accepted as well.
std::expected<Vocab, NeuralError> parse_vocab_json(std::string_view bytes,
                                                   const std::filesystem::path& path);

// Io (naming `path`) when the file cannot be read as UTF-8 text, else parse_vocab_json.
std::expected<Vocab, NeuralError> read_vocab_file(const std::filesystem::path& path);

// The ids of the text's characters (Unicode scalar values), unknown ones as kUnknownId.
std::vector<std::uint32_t> encode_text(std::string_view text, const Vocab& vocab);

} // namespace kestrune::neural
