/*
 * Opens a dictionary in either form: container files go to map_dictionary, while other files are
 * read whole and must be UTF-8 before parsing.
 */
#include "kestrune/dictionary/dictionary.h"

#include "kestrune/base/file_io.h"
#include "kestrune/base/text.h"
#include "kestrune/format/container.h"

namespace kestrune::dictionary {

std::expected<Dictionary, DictionaryError> open_dictionary_file(const std::filesystem::path& path) {
  // An unreadable path also answers false, so read_file reports its error.
  if (format::is_container_file(path)) {
    return map_dictionary(path);
  }
  auto text = base::read_file(path);
  if (!text) {
    return std::unexpected(DictionaryError::io(text.error().message()));
  }
  if (!base::is_valid_utf8(*text)) {
    return std::unexpected(DictionaryError::io(std::string(kNotUtf8)));
  }
  return parse_dictionary_tsv(*text);
}

} // namespace kestrune::dictionary
