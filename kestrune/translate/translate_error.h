// TranslateError: the error of the glossary code and of the word-level tables, with the fixed
// display texts that the server logs and the settings program shows.
//
//   auto table = translate::parse_level_table(text);
//   if (!table) log_warn(target, "...", {{"error", to_string(table.error())}});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrune/format/container.h"

namespace kestrune::translate {

struct TranslateError {
  enum class Kind {
    Io,      // reading a file failed
    Parse,   // a bad line of a text file
    Format,  // a glossary container was refused
    Corrupt, // a glossary container's records point outside its sections
  };

  Kind kind = Kind::Io;
  std::string detail;               // Io: the system's error text; Parse, Corrupt: the message
  std::uint64_t line = 0;           // Parse: 1-based line number
  format::ContainerError container; // Format

  static TranslateError io(std::string text) { return make(Kind::Io, std::move(text)); }
  static TranslateError parse(std::uint64_t line, std::string_view message) {
    TranslateError e = make(Kind::Parse, std::string(message));
    e.line = line;
    return e;
  }
  static TranslateError format_error(format::ContainerError error) {
    TranslateError e = make(Kind::Format);
    e.container = std::move(error);
    return e;
  }
  static TranslateError corrupt(std::string_view message) {
    return make(Kind::Corrupt, std::string(message));
  }

  friend bool operator==(const TranslateError&, const TranslateError&) = default;

private:
  static TranslateError make(Kind kind, std::string detail = {}) {
    TranslateError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
  }
};

// "failed to read glossary: {}", "line {}: {}", "glossary file: {}",
// "corrupt glossary file: {}".
std::string to_string(const TranslateError& error);

} // namespace kestrune::translate
