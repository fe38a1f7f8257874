// Checks of the installed tables that are read as text: the English word list (by the
// programs' own parser), the emoji tables and the word-level tables (by their file rules).
// Each returns a one-line summary for the build log, or the reason the file would be refused.
//
//   auto summary = data::check_emoji_table(text);   // "1234 keys, 3456 emoji"
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::tools::data {

// parse_word_list must accept the text.
std::expected<std::string, std::string> check_word_list(std::string_view text);

// Key TAB emoji separated by spaces; a line without TAB (after trimming) is refused as the
// reader refuses it, and so is a table without keys.
std::expected<std::string, std::string> check_emoji_table(std::string_view text);

// An optional "# levels" header, then word TAB level lines; every level of a data line must be
// one the header names, so the summary rows come in the intended order.
std::expected<std::string, std::string> check_level_table(std::string_view text);

// parse_dictionary_tsv must accept the text.
std::expected<std::string, std::string> check_dictionary_text(std::string_view text);

} // namespace kestrune::tools::data
