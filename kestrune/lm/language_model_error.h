// LanguageModelError: the error of the bigram language model's loaders, with the fixed display
// texts that the engine assembly embeds in "load language model: {}".
#pragma once

#include "kestrune/format/container.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::lm {

// The fixed file names of BadLine, whatever paths were read.
inline constexpr std::string_view kUnigramFileName = "lm-unigram.tsv";
inline constexpr std::string_view kBigramFileName = "lm-bigram.tsv";

// Messages of LanguageModelError::Kind::BadLine.
inline constexpr std::string_view kExpectedUnigram = "expected word<TAB>count";
inline constexpr std::string_view kExpectedBigram = "expected word<TAB>word<TAB>count";
inline constexpr std::string_view kCountNotNumber = "count is not a number";
inline constexpr std::string_view kWordTooLong = "word too long";
// A text beyond the u32 offsets and ids of the records.
inline constexpr std::string_view kModelTooLarge = "language model too large";

// Messages of LanguageModelError::Kind::Corrupt.
inline constexpr std::string_view kWordOutsideArena = "word entry points outside the arena";
inline constexpr std::string_view kHashMismatch = "hash index does not match the word table";
inline constexpr std::string_view kOffsetsInconsistent = "CSR offsets are inconsistent";
inline constexpr std::string_view kSuccessorOutside = "successor points outside the word table";

struct LanguageModelError {
  enum class Kind {
    Io,      // a text file could not be read or is not UTF-8
    BadLine, // a bad line of a text file
    Format,  // the container itself was refused
    Corrupt, // the container's records do not fit together
  };

  Kind kind = Kind::Io;
  std::string detail;               // Io: the error text; BadLine, Corrupt: the fixed message
  std::string file;                 // BadLine: kUnigramFileName or kBigramFileName
  std::uint64_t line = 0;           // BadLine: 1-based line number
  format::ContainerError container; // Format

  static LanguageModelError io(std::string text) { return make(Kind::Io, std::move(text)); }
  static LanguageModelError bad_line(std::string_view file, std::string_view message,
                                     std::uint64_t line) {
    LanguageModelError e = make(Kind::BadLine, std::string(message));
    e.file = std::string(file);
    e.line = line;
    return e;
  }
  static LanguageModelError format_error(format::ContainerError error) {
    LanguageModelError e = make(Kind::Format);
    e.container = std::move(error);
    return e;
  }
  static LanguageModelError corrupt(std::string_view message) {
    return make(Kind::Corrupt, std::string(message));
  }

  friend bool operator==(const LanguageModelError&, const LanguageModelError&) = default;

private:
  static LanguageModelError make(Kind kind, std::string detail = {}) {
    LanguageModelError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
  }
};

// "io error: {}", "bad line {} in {}: {}", "language model file: {}",
// "corrupt language model file: {}".
std::string language_model_error_text(const LanguageModelError& error);
inline std::string to_string(const LanguageModelError& error) {
  return language_model_error_text(error);
}

} // namespace kestrune::lm
