// `.env` files: variables that the server and its libraries read later (KESTRUNE_DICT,
// KESTRUNE_API_KEY, ...) may be set in a `.env` in the working folder or one of its parents,
// and in the user folder. Loaded once at start, before any thread exists; a variable already
// set keeps its value, so the process environment wins over the working-folder file, which wins
// over the user folder's, and within one file the first occurrence of a key wins.
//
// Syntax, per line: KEY=VALUE, with an optional `export ` before the key and blanks around the
// `=`. Blank lines and lines starting with '#' are skipped. A value is unquoted (trimmed, a '#'
// after a blank starts a comment), in single quotes (taken literally) or in double quotes
// (\n, \r, \t, \", \', \\ and \$ escapes; it may span lines); after a closing quote only
// blanks and a comment may follow. No variable substitution. The first line that breaks these
// rules ends the file; the pairs before it stay. Values are never logged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::server {

struct EnvEntry {
  std::string key;
  std::string value;
  friend bool operator==(const EnvEntry&, const EnvEntry&) = default;
};

struct EnvFileContent {
  std::vector<EnvEntry> entries;       // in file order, repeats included
  std::optional<std::size_t> bad_line; // 1-based line that ended the parse, if any
};

EnvFileContent parse_env_file(std::string_view text);

// The first `.env` (a regular file) in `start` or one of its parents.
std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start);

// Sets each variable of the file that is not yet set to valid Unicode. Every failure is silent.
void load_env_file(const std::filesystem::path& path);

// The working folder's chain, then the user folder's `.env` (when there is a user folder).
void load_env_files(const std::filesystem::path& working_folder);

} // namespace kestrune::server
