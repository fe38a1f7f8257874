/*
 * Reads `.env` files and copies their pairs into the process environment. load_env_files searches
 * upwards from the working folder, then takes the user folder; for both, load_env_file parses the
 * bytes and sets what is still missing. The parser is one pass of a Reader, passed by reference
 * through the read functions, so each continues where the last one stopped. Precedence follows
 * from the order of loading, as a variable once set is skipped later.
 */
#include "apps/server/startup/env_file.h"

#include <system_error>

#include "kestrune/base/env.h"
#include "kestrune/base/file_io.h"
#include "kestrune/base/text.h"
#include "kestrune/platform/user_folder.h"

namespace kestrune::server {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_key_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_key_char(char c) {
  return is_key_start(c) || (c >= '0' && c <= '9') || c == '.';
}

// A cursor over the file that counts lines as it passes their ends.
class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  // Gives '\0' at the end, so callers can compare the next character without testing for the end
  // first.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  std::size_t line() const { return line_; }
  bool starts_with(std::string_view word) const { return text_.substr(pos_).starts_with(word); }

  // Needs at_end() to be false, as the index is not checked. Line ends inside quoted values are
  // counted here too.
  char take() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
    }
    return c;
  }
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) {
      ++pos_;
    }
  }
  // The rest of the current line, without its LF (and a CR before it); moves past the LF.
  std::string_view rest_of_line() {
    const std::size_t end = text_.find('\n', pos_);
    std::string_view rest = text_.substr(pos_, end == std::string_view::npos ? end : end - pos_);
    // Stops on the LF rather than after it, so that take() below consumes it and the line count
    // stays right.
    pos_ = end == std::string_view::npos ? text_.size() : end;
    if (!at_end()) {
      take();
    }
    if (rest.ends_with('\r')) {
      rest.remove_suffix(1);
    }
    return rest;
  }
  void skip(std::size_t n) { pos_ += n; }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// What may follow a closing quote: blanks, then nothing or a comment.
bool only_comment(std::string_view rest) {
  const std::string_view trimmed = base::trim_white_space(rest);
  return trimmed.empty() || trimmed.front() == '#';
}

// Starts after the opening quote and leaves the reader just after the closing one. None means that
// the text ended first.
std::optional<std::string> read_double_quoted(Reader& reader) {
  std::string value;
  while (!reader.at_end()) {
    const char c = reader.take();
    if (c == '"') {
      return value;
    }
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    if (reader.at_end()) {
      return std::nullopt;
    }
    switch (const char e = reader.take()) {
    case 'n':
      value.push_back('\n');
      break;
    case 'r':
      value.push_back('\r');
      break;
    case 't':
      value.push_back('\t');
      break;
    case '"':
    case '\\':
    case '$':
    case '\'':
      value.push_back(e);
      break;
    // An unknown escape keeps its backslash: \q stays two characters.
    default:
      value.push_back('\\');
      value.push_back(e);
    }
  }
  return std::nullopt; // no closing quote
}

// Backslashes have no meaning here, so the value cannot contain a single quote. Like the
// double-quoted form, it may run over line ends.
std::optional<std::string> read_single_quoted(Reader& reader) {
  std::string value;
  while (!reader.at_end()) {
    const char c = reader.take();
    if (c == '\'') {
      return value;
    }
    value.push_back(c);
  }
  return std::nullopt;
}

std::string unquoted_value(std::string_view rest) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A '#' inside a word belongs to the value: `a#b` stays whole, while `a #b` gives `a`.
    if (rest[i] == '#' && (i == 0 || is_blank(rest[i - 1]))) {
      rest = rest.substr(0, i);
      break;
    }
  }
  return std::string(base::trim_white_space(rest));
}

// One KEY=VALUE; none when it breaks the syntax.
std::optional<EnvEntry> read_entry(Reader& reader) {
  if (reader.starts_with("export ") || reader.starts_with("export\t")) {
    // Skips the word alone; skip_blanks takes the blank that was matched after it. A line
    // `export=1` does not match and defines a key named export.
    reader.skip(6);
    reader.skip_blanks();
  }
  EnvEntry entry;
  if (!is_key_start(reader.peek())) {
    return std::nullopt;
  }
  while (!reader.at_end() && is_key_char(reader.peek())) {
    entry.key.push_back(reader.take());
  }
  reader.skip_blanks();
  if (reader.peek() != '=') {
    return std::nullopt;
  }
  reader.take();
  reader.skip_blanks();
  const char opening = reader.peek();
  if (opening == '"' || opening == '\'') {
    reader.take();
    auto value = opening == '"' ? read_double_quoted(reader) : read_single_quoted(reader);
    // The rest of the line is consumed here, which leaves the reader at the start of the next line
    // for the loop in parse_env_file.
    if (!value || !only_comment(reader.rest_of_line())) {
      return std::nullopt;
    }
    entry.value = std::move(*value);
  } else {
    entry.value = unquoted_value(reader.rest_of_line());
  }
  if (!base::is_valid_utf8(entry.value)) {
    return std::nullopt;
  }
  return entry;
}

} // namespace

EnvFileContent parse_env_file(std::string_view text) {
  // A UTF-8 byte order mark would otherwise fail as the first character of a key.
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  EnvFileContent content;
  Reader reader(text);
  while (true) {
    reader.skip_blanks();
    if (reader.at_end()) {
      return content;
    }
    const std::size_t line = reader.line();
    const char c = reader.peek();
    if (c == '#' || c == '\n' || c == '\r') {
      const std::string_view rest = reader.rest_of_line();
      if (c != '#' && !base::trim_white_space(rest).empty()) {
        content.bad_line = line; // a stray CR inside the line
        return content;
      }
      continue;
    }
    auto entry = read_entry(reader);
    if (!entry) {
      content.bad_line = line;
      return content;
    }
    content.entries.push_back(std::move(*entry));
  }
}

std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start) {
  std::filesystem::path folder = start;
  while (true) {
    const auto candidate = folder / ".env";
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) {
      return candidate;
    }
    // True for a root, and for a relative path that is used up: `a/b` is tried as `a/b`, `a` and
    // the empty path, which means the current folder, and then the search ends.
    if (!folder.has_relative_path()) {
      return std::nullopt;
    }
    folder = folder.parent_path();
  }
}

void load_env_file(const std::filesystem::path& path) {
  const auto bytes = base::read_file(path);
  if (!bytes) {
    return;
  }
  for (const EnvEntry& entry : parse_env_file(*bytes).entries) {
    const auto present = base::get_env(entry.key);
    // A value that is not valid UTF-8 counts as unset and is replaced. A repeated key finds the
    // value set by its first occurrence and is skipped.
    if (present && base::is_valid_utf8(*present)) {
      continue;
    }
    base::set_env(entry.key, entry.value);
  }
}

void load_env_files(const std::filesystem::path& working_folder) {
  if (const auto found = find_env_file(working_folder)) {
    load_env_file(*found);
  }
  // Named after the first file, which may itself set APPDATA.
  if (const auto user_folder = platform::user_folder()) {
    load_env_file(*user_folder / ".env");
  }
}

} // namespace kestrune::server
