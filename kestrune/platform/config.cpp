/*
 * Loads the TOML configuration into a Config record whose fields begin at their defaults.
 * load_config reads the file and checks its encoding; read_config_text then parses it and hands
 * each known section to its own function, which copies the keys through a TableReader. Mistakes in
 * type or range do not stop the reading: they go to one Problems object shared by the sections,
 * and the one nearest the start of the file becomes the error. A config with a problem is refused
 * whole, while a missing file, section or key leaves the defaults standing.
 */
#include "kestrune/platform/config.h"

#include "kestrune/base/file_io.h"
#include "kestrune/base/text.h"
#include "kestrune/platform/internal/config_reader.h"
#include "kestrune/platform/internal/path_text.h"
#include "kestrune/platform/shortcut_config.h"

#include <toml++/toml.h>

#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrune::platform {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The word for a node's type as the "invalid type" messages use it.
std::string_view type_name(const toml::node& node) {
  switch (node.type()) {
  case toml::node_type::table:
    return "table";
  case toml::node_type::array:
    return "array";
  case toml::node_type::string:
    return "string";
  case toml::node_type::integer:
    return "integer";
  case toml::node_type::floating_point:
    return "float";
  case toml::node_type::boolean:
    return "boolean";
  case toml::node_type::date:
    return "date";
  case toml::node_type::time:
    return "time";
  case toml::node_type::date_time:
    return "datetime";
  case toml::node_type::none:
    break;
  }
  return "nothing";
}

std::string position_text(const toml::source_position& where) {
  return " at line " + std::to_string(where.line) + ", column " + std::to_string(where.column);
}

// Strict order: two equal positions do not come before each other, which lets Problems keep the
// earlier report on a tie.
bool comes_before(const toml::source_position& a, const toml::source_position& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// The reader's number errors quote the digits they could not take; the value may be part of
// the cloud key written without quotes, so the fragment is left out.
std::string without_value_fragments(std::string description) {
  // Each ending starts with the quote that closes the fragment, so the place where it is found is
  // also where the fragment ends.
  static constexpr std::array<std::string_view, 3> kQuotedValueEnds{
      "' is not representable in 64 bits"sv,
      "' could not be interpreted as a value"sv,
      "' as a value"sv,
  };
  for (const std::string_view end : kQuotedValueEnds) {
    const std::size_t close = description.find(end);
    // At 0 there is no room for an opening quote, and `close - 1` would wrap round and make rfind
    // search the whole text.
    if (close == std::string::npos || close == 0) {
      continue;
    }
    const std::size_t open = description.rfind('\'', close - 1);
    if (open != std::string::npos) {
      // Both quotes go with the fragment. In "'12x' as a value" close is 4 and open is 0, so 5
      // characters are replaced and "the value as a value" remains.
      description.replace(open, close + 1 - open, "the value");
    }
  }
  return description;
}

// Collects the problems of the mapping and keeps the one that comes first in the file, so
// the message does not depend on the order in which the sections are read.
class Problems {
public:
  void add(const toml::node& where, std::string message) {
    const toml::source_position position = where.source().begin;
    if (!first_ || comes_before(position, first_->where)) {
      first_ = Problem{position, std::move(message)};
    }
  }

  std::optional<std::string> text() const {
    if (!first_) {
      return std::nullopt;
    }
    return first_->message + position_text(first_->where);
  }

private:
  struct Problem {
    toml::source_position where;
    std::string message;
  };
  // Empty as long as nothing has gone wrong; read_config_text takes that as success.
  std::optional<Problem> first_;
};

// The accepted words of a setting with their meanings. The order of the rows is the order in which
// read_word lists them in its error.
template <typename E, std::size_t N>
using WordTable = std::array<std::pair<std::string_view, E>, N>;

constexpr WordTable<ThemeMode, 3> kThemeWords{{
    {"system", ThemeMode::System},
    {"light", ThemeMode::Light},
    {"dark", ThemeMode::Dark},
}};
constexpr WordTable<LayoutMode, 2> kLayoutWords{{
    {"vertical", LayoutMode::Vertical},
    {"horizontal", LayoutMode::Horizontal},
}};
constexpr WordTable<PreeditMode, 3> kPreeditWords{{
    {"both", PreeditMode::Both},
    {"inline", PreeditMode::Inline},
    {"window", PreeditMode::Window},
}};
constexpr WordTable<LogLevel, 2> kLogLevelWords{{
    {"info", LogLevel::Info},
    {"debug", LogLevel::Debug},
}};

// Reads the known keys of one section table into a record. An absent key leaves the record's
// default; a present one must have the right type and range. Keys that are not asked for are
// never looked at.
class TableReader {
public:
  // Keeps references to the table and the problems and a view of the section name, so a reader
  // must not outlive them. The functions below use it as a local variable.
  TableReader(const toml::table& table, std::string_view section, Problems& problems)
      : table_(table), section_(section), problems_(problems) {}

  void read(std::string_view key, bool& out) {
    if (const toml::node* node = table_.get(key)) {
      if (const auto* value = node->as_boolean()) {
        out = value->get();
      } else {
        wrong_type(*node, key, "a boolean");
      }
    }
  }

  void read(std::string_view key, std::string& out) {
    if (const toml::node* node = table_.get(key)) {
      if (const auto* value = node->as_string()) {
        out = value->get();
      } else {
        wrong_type(*node, key, "a string");
      }
    }
  }

  // Presence is what counts: a key set to "" gives an optional that holds an empty string, not an
  // empty optional.
  void read(std::string_view key, std::optional<std::string>& out) {
    if (const toml::node* node = table_.get(key)) {
      if (const auto* value = node->as_string()) {
        out = value->get();
      } else {
        wrong_type(*node, key, "a string");
      }
    }
  }

  void read(std::string_view key, std::uint64_t& out) {
    if (const toml::node* node = table_.get(key)) {
      if (const auto* value = node->as_integer()) {
        // TOML integers are read as signed 64-bit values, so a negative number is the only kind
        // that cannot be stored in `out`.
        if (value->get() < 0) {
          fail(*node, key, "invalid value: negative integer, expected u64");
        } else {
          out = static_cast<std::uint64_t>(value->get());
        }
      } else {
        wrong_type(*node, key, "u64");
      }
    }
  }

  void read(std::string_view key, std::optional<std::int32_t>& out) {
    if (const toml::node* node = table_.get(key)) {
      if (const auto* value = node->as_integer()) {
        const std::int64_t number = value->get();
        // Checked before the cast, which would otherwise change the number silently: 2147483648 is
        // refused, while negative numbers down to -2147483648 pass.
        if (number < std::numeric_limits<std::int32_t>::min() ||
            number > std::numeric_limits<std::int32_t>::max()) {
          fail(*node, key, "invalid value: integer out of range, expected i32");
        } else {
          out = static_cast<std::int32_t>(number);
        }
      } else {
        wrong_type(*node, key, "i32");
      }
    }
  }

  void read(std::string_view key, std::vector<std::string>& out) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) {
      return;
    }
    const auto* array = node->as_array();
    if (array == nullptr) {
      wrong_type(*node, key, "an array of strings");
      return;
    }
    // Filled apart from `out`, so that a list with a bad element does not leave the record half
    // changed.
    std::vector<std::string> values;
    values.reserve(array->size());
    bool all_strings = true;
    for (const toml::node& element : *array) {
      if (const auto* value = element.as_string()) {
        values.push_back(value->get());
      } else {
        // Reported at the element's own position, and the loop goes on to the other elements.
        wrong_type(element, key, "a string");
        all_strings = false;
      }
    }
    // The list in the file replaces the default list rather than adding to it; an empty array
    // therefore clears it.
    if (all_strings) {
      out = std::move(values);
    }
  }

  // Accepts a string only if it equals a word of the table exactly, case included: "Dark" is
  // refused for the theme. The error lists the choices, as in "unknown variant `blue`, expected
  // one of `system`, `light`, `dark`".
  template <typename E, std::size_t N>
  void read_word(std::string_view key, const WordTable<E, N>& words, E& out) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) {
      return;
    }
    const auto* value = node->as_string();
    if (value == nullptr) {
      wrong_type(*node, key, "a string");
      return;
    }
    for (const auto& [word, meaning] : words) {
      if (value->get() == word) {
        out = meaning;
        return;
      }
    }
    std::string message = "unknown variant `" + value->get() + "`, expected one of ";
    for (std::size_t i = 0; i < N; ++i) {
      message += (i == 0 ? "`" : ", `") + std::string(words[i].first) + "`";
    }
    fail(*node, key, std::move(message));
  }

  // A string of exactly one character.
  void read_character(std::string_view key, char32_t& out) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) {
      return;
    }
    const auto* value = node->as_string();
    if (value == nullptr) {
      wrong_type(*node, key, "a single character");
      return;
    }
    const std::string& text = value->get();
    // Counted in code points, not bytes: a full-width question mark is three bytes in UTF-8 but
    // counts as 1. A letter followed by a combining accent counts as 2 and is refused.
    const std::size_t length = base::count_code_points(text);
    if (length != 1) {
      fail(*node, key,
           "invalid value: string of " + std::to_string(length) +
               " characters, expected a single character");
      return;
    }
    // The length is known to be 1 here, so the decoder has a character to read and nothing is left
    // after it.
    std::size_t pos = 0;
    out = base::next_code_point(text, pos);
  }

  // A string in a text form of its own (modifier sets, key chords).
  template <typename T, typename Parse>
  void read_parsed(std::string_view key, T& out, Parse parse) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) {
      return;
    }
    const auto* value = node->as_string();
    if (value == nullptr) {
      wrong_type(*node, key, "a string");
      return;
    }
    // `parse` must return an object that tests true on success, dereferences to the new value, and
    // otherwise holds an error for which a to_string exists. On failure `out` keeps its default.
    auto parsed = parse(std::string_view(value->get()));
    if (parsed) {
      out = *parsed;
    } else {
      fail(*node, key, to_string(parsed.error()));
    }
  }

private:
  // Names the type found and not the value, as in "invalid type: string, expected a boolean for
  // key `predict.enabled`".
  void wrong_type(const toml::node& node, std::string_view key, std::string_view expected) {
    fail(node, key,
         "invalid type: " + std::string(type_name(node)) + ", expected " + std::string(expected));
  }

  // The single way from this class to Problems. It adds the section and key; Problems::text adds
  // the position later, once the first problem is known. It returns normally, so the caller goes
  // on with the next key.
  void fail(const toml::node& node, std::string_view key, std::string message) {
    problems_.add(node, std::move(message) + " for key `" + std::string(section_) + "." +
                            std::string(key) + "`");
  }

  const toml::table& table_;
  std::string_view section_;
  Problems& problems_;
};

// The table of a section, or nullptr when it is absent or not a table (then a problem).
const toml::table* section_table(const toml::table& root, std::string_view name,
                                 std::string_view record, Problems& problems) {
  const toml::node* node = root.get(name);
  if (node == nullptr) {
    return nullptr;
  }
  if (const auto* table = node->as_table()) {
    return table;
  }
  // `record` serves only this message; the lookup uses `name`.
  problems.add(*node, "invalid type: " + std::string(type_name(*node)) + ", expected struct " +
                          std::string(record) + " for key `" + std::string(name) + "`");
  return nullptr;
}

// The type of each field picks the overload of `read`, so changing a field's type also changes
// what its key accepts.
void read_general(const toml::table& table, GeneralConfig& general, Problems& problems) {
  TableReader reader(table, "general", problems);
  reader.read("learning_language", general.learning_language);
  reader.read("page_size", general.page_size);
  reader.read("page_keys", general.page_keys);
  reader.read_word("theme", kThemeWords, general.theme);
  reader.read_word("layout", kLayoutWords, general.layout);
  reader.read_word("preedit", kPreeditWords, general.preedit);
  reader.read("english_candidates", general.english_candidates);
  reader.read("full_width_punctuation", general.full_width_punctuation);
  reader.read("english_full_width_punctuation", general.english_full_width_punctuation);
  reader.read("shuangpin", general.shuangpin);
  reader.read_word("log_level", kLogLevelWords, general.log_level);
  reader.read("input_log", general.input_log);
}

// The first two keys stand directly in [shortcut] although their fields lie in the nested
// mode_keys. The others have text forms of their own: a key chord for translate_selection,
// modifier sets for the rest.
void read_shortcut(const toml::table& table, ShortcutConfig& shortcut, Problems& problems) {
  TableReader reader(table, "shortcut", problems);
  reader.read_character("expression", shortcut.mode_keys.expression);
  reader.read_character("question", shortcut.mode_keys.question);
  reader.read_parsed("translation", shortcut.translation, parse_modifier_set);
  reader.read_parsed("translation_second", shortcut.translation_second, parse_modifier_set);
  reader.read_parsed("translate_selection", shortcut.translate_selection, parse_key_chord);
  reader.read_parsed("delete_candidate", shortcut.delete_candidate, parse_modifier_set);
}

void read_fuzzy(const toml::table& table, FuzzyRules& fuzzy, Problems& problems) {
  TableReader reader(table, "fuzzy", problems);
  reader.read("z_zh", fuzzy.z_zh);
  reader.read("c_ch", fuzzy.c_ch);
  reader.read("s_sh", fuzzy.s_sh);
  reader.read("n_l", fuzzy.n_l);
  reader.read("f_h", fuzzy.f_h);
  reader.read("l_r", fuzzy.l_r);
  reader.read("an_ang", fuzzy.an_ang);
  reader.read("en_eng", fuzzy.en_eng);
  reader.read("in_ing", fuzzy.in_ing);
}

// Both keys are lists, so an array with an element that is not a string leaves its default in
// place and is reported.
void read_dictionaries(const toml::table& table, DictionariesConfig& dictionaries,
                       Problems& problems) {
  TableReader reader(table, "dictionaries", problems);
  reader.read("domains", dictionaries.domains);
  reader.read("disabled", dictionaries.disabled);
}

void read_apps(const toml::table& table, AppsConfig& apps, Problems& problems) {
  TableReader reader(table, "apps", problems);
  reader.read("english_candidates_off", apps.english_candidates_off);
}

// The api_key is stored as written: neither its marker is looked for nor its protection undone
// here.
void read_predict(const toml::table& table, PredictConfig& predict, Problems& problems) {
  TableReader reader(table, "predict", problems);
  reader.read("enabled", predict.enabled);
  reader.read("base_url", predict.base_url);
  reader.read("model", predict.model);
  reader.read("api_key", predict.api_key);
  reader.read("api_key_env", predict.api_key_env);
  reader.read("timeout_ms", predict.timeout_ms);
  reader.read("debounce_ms", predict.debounce_ms);
  reader.read("lookback", predict.lookback);
  reader.read("lookahead", predict.lookahead);
  reader.read("slots", predict.slots);
  reader.read("sentence", predict.sentence);
  reader.read("reasoning_effort", predict.reasoning_effort);
}

// The section has an "enabled" key of its own, apart from those of [predict] and [model]; the
// section name in the error tells them apart.
void read_status_bar(const toml::table& table, StatusBarConfig& status_bar, Problems& problems) {
  TableReader reader(table, "status_bar", problems);
  reader.read("enabled", status_bar.enabled);
  reader.read("x", status_bar.x);
  reader.read("y", status_bar.y);
}

void read_model(const toml::table& table, LocalModelConfig& model, Problems& problems) {
  TableReader reader(table, "model", problems);
  reader.read("enabled", model.enabled);
}

// Record is deduced from both `out` and `read`, so pairing a section's record with the function of
// another record type does not compile. Without a table `read` is not called and `out` stays as it
// was.
template <typename Record>
void read_section(const toml::table& root, std::string_view name, std::string_view record,
                  Record& out, Problems& problems,
                  void (*read)(const toml::table&, Record&, Problems&)) {
  if (const toml::table* table = section_table(root, name, record, problems)) {
    read(*table, out, problems);
  }
}

} // namespace

namespace internal {

std::string toml_parse_error_text(std::string_view description, std::uint64_t line,
                                  std::uint64_t column) {
  return without_value_fragments(std::string(description)) + " at line " + std::to_string(line) +
         ", column " + std::to_string(column);
}

std::expected<Config, std::string> read_config_text(std::string_view text) {
  // Removed before parsing, so the mark is not part of the text the parser sees.
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  // Declared outside the try block because the sections are read from it afterwards.
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return std::unexpected(toml_parse_error_text(error.description(), error.source().begin.line,
                                                 error.source().begin.column));
  }

  // Starts with the defaults, which the sections then overwrite key by key. Section names other
  // than those below are not looked up, so an unknown section is ignored.
  Config config;
  Problems problems;
  read_section(root, "general", "GeneralConfig", config.general, problems, read_general);
  read_section(root, "shortcut", "ShortcutConfig", config.shortcut, problems, read_shortcut);
  read_section(root, "fuzzy", "FuzzyRules", config.fuzzy, problems, read_fuzzy);
  read_section(root, "dictionaries", "DictionariesConfig", config.dictionaries, problems,
               read_dictionaries);
  read_section(root, "apps", "AppsConfig", config.apps, problems, read_apps);
  read_section(root, "predict", "PredictConfig", config.predict, problems, read_predict);
  read_section(root, "status_bar", "StatusBarConfig", config.status_bar, problems, read_status_bar);
  read_section(root, "model", "LocalModelConfig", config.model, problems, read_model);
  // Checked only after the last section, because a section read late may stand early in the file
  // and hold the first problem.
  if (auto problem = problems.text()) {
    return std::unexpected(std::move(*problem));
  }
  return config;
}

} // namespace internal

std::string to_string(const ConfigError& error) {
  const std::string path = internal::path_text(error.path);
  switch (error.kind) {
  case ConfigErrorKind::Read:
    return "failed to read config " + path + ": " + error.detail;
  case ConfigErrorKind::Write:
    return "failed to write config " + path + ": " + error.detail;
  case ConfigErrorKind::Invalid:
    return "invalid config " + path + ": " + error.detail;
  case ConfigErrorKind::Edit:
    return "cannot edit config " + path + " in place: " + error.detail;
  }
  // Reached only for a kind outside the enumeration, and worded like Invalid.
  return "invalid config " + path + ": " + error.detail;
}

std::expected<Config, ConfigError> load_config(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) {
    // A file that does not exist gives the default configuration; another failure to read, such as
    // a denied permission, is an error.
    if (base::is_not_found(bytes.error())) {
      return Config{};
    }
    return std::unexpected(
        ConfigError{ConfigErrorKind::Read, path, bytes.error().message(), bytes.error()});
  }
  // Checked ahead of the parser so that bad bytes are reported as a Read error with an error code,
  // not as a mistake in the TOML.
  if (!base::is_valid_utf8(*bytes)) {
    return std::unexpected(ConfigError{ConfigErrorKind::Read, path,
                                       "stream did not contain valid UTF-8",
                                       std::make_error_code(std::errc::illegal_byte_sequence)});
  }
  auto config = internal::read_config_text(*bytes);
  if (!config) {
    // The error code stays empty, since the file was read and only its content is wrong.
    return std::unexpected(
        ConfigError{ConfigErrorKind::Invalid, path, std::move(config.error()), {}});
  }
  // Moves the Config out of its result, because the two functions return different error types.
  return std::move(*config);
}

} // namespace kestrune::platform
