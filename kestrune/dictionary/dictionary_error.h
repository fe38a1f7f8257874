// DictionaryError: the error of the pinyin dictionaries and of the English word lists, with the
// fixed display texts that the server logs and the settings program embeds.
//
//   auto dictionary = dictionary::parse_dictionary_tsv(text);
//   if (!dictionary) log_warn(target, "...", {{"error", to_string(dictionary.error())}});
#pragma once

#include "kestrune/format/container.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::dictionary {

// Messages of DictionaryError::Kind::Parse.
inline constexpr std::string_view kMissingWord = "missing word";
inline constexpr std::string_view kMissingPinyin = "missing pinyin";
inline constexpr std::string_view kBadFrequency = "frequency is not a non-negative integer";
inline constexpr std::string_view kWordTooLong = "word too long";
inline constexpr std::string_view kPinyinTooLong = "pinyin too long";
// A text whose word or key arena would not fit the u32 offsets of the records.
inline constexpr std::string_view kDictionaryTooLarge = "dictionary too large";

// The message of DictionaryError::Kind::Io for a text file that is not UTF-8.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Messages of DictionaryError::Kind::Corrupt.
inline constexpr std::string_view kSlotOutsideText = "slot points outside the text arena";
inline constexpr std::string_view kKeyOutsideKeys = "key points outside the key arena";
inline constexpr std::string_view kKeyOutsideSlots = "key points outside the slot table";
inline constexpr std::string_view kOrderOutsideKeys =
    "frequency order does not match the key index";

struct DictionaryError {
  enum class Kind {
    Io,      // reading a file failed (set by the callers that read files)
    Parse,   // a bad line of a text file
    Format,  // the container itself was refused
    Corrupt, // the container's records point outside its sections
  };

  Kind kind = Kind::Io;
  std::string detail;     // Io: the system's error text; Parse, Corrupt: the fixed message
  std::uint64_t line = 0; // Parse: 1-based line number
  format::ContainerError container; // Format

  static DictionaryError io(std::string text) { return make(Kind::Io, std::move(text)); }
  static DictionaryError parse(std::uint64_t line, std::string_view message) {
    DictionaryError e = make(Kind::Parse, std::string(message));
    e.line = line;
    return e;
  }
  static DictionaryError format_error(format::ContainerError error) {
    DictionaryError e = make(Kind::Format);
    e.container = std::move(error);
    return e;
  }
  static DictionaryError corrupt(std::string_view message) {
    return make(Kind::Corrupt, std::string(message));
  }

  friend bool operator==(const DictionaryError&, const DictionaryError&) = default;

private:
  static DictionaryError make(Kind kind, std::string detail = {}) {
    DictionaryError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
  }
};

// "failed to read dictionary: {}", "line {}: {}", "dictionary file: {}",
// "corrupt dictionary file: {}".
std::string dictionary_error_text(const DictionaryError& error);
inline std::string to_string(const DictionaryError& error) {
  return dictionary_error_text(error);
}

} // namespace kestrune::dictionary
