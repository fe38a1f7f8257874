#include "kestrune/dictionary/dictionary_error.h"

namespace kestrune::dictionary {

std::string dictionary_error_text(const DictionaryError& error) {
  using Kind = DictionaryError::Kind;
  switch (error.kind) {
  case Kind::Io:
    return "failed to read dictionary: " + error.detail;
  case Kind::Parse:
    return "line " + std::to_string(error.line) + ": " + error.detail;
  case Kind::Format:
    return "dictionary file: " + format::container_error_text(error.container);
  case Kind::Corrupt:
    return "corrupt dictionary file: " + error.detail;
  }
  return {};
}

} // namespace kestrune::dictionary
