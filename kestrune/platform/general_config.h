// GeneralConfig: the [general] table of config.toml, the everyday settings (learning language,
// candidate page, window look, punctuation, double pinyin, logging), with the three derived
// values that callers use instead of the raw keys:
//
//   const auto size = config.general.effective_page_size();   // always 1 to 9
//   const auto keys = config.general.page_key_pair();          // ('[', ']') unless valid
//   const auto scheme = config.general.shuangpin_scheme();     // nullopt: full pinyin
//
// Values are kept exactly as the file holds them; the accessors apply the range rules.
#pragma once

#include "kestrune/core/shuangpin/shuangpin_scheme.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

// The look of the candidate window; also sent on the wire, hence the fixed numbers.
enum class ThemeMode : std::uint8_t { System = 0, Light = 1, Dark = 2 };
enum class LayoutMode : std::uint8_t { Vertical = 0, Horizontal = 1 };

// The words of config.toml, which the wire and the log use too: "system", "light", "dark";
// "vertical", "horizontal".
std::string_view theme_mode_name(ThemeMode theme);
std::string_view layout_mode_name(LayoutMode layout);
// Where the pinyin of the composition is shown. Loaded and kept only.
enum class PreeditMode : std::uint8_t { Both = 0, Inline = 1, Window = 2 };
// The default log filter chosen by config.toml (the log-filter variable overrides it).
enum class LogLevel : std::uint8_t { Info = 0, Debug = 1 };

// The previous-page and next-page keys.
struct PageKeys {
  char previous = '[';
  char next = ']';

  friend bool operator==(const PageKeys&, const PageKeys&) = default;
};

struct GeneralConfig {
  std::string learning_language = "en";
  std::uint64_t page_size = 9;
  std::string page_keys = "[]";
  ThemeMode theme = ThemeMode::System;
  LayoutMode layout = LayoutMode::Vertical;
  PreeditMode preedit = PreeditMode::Both;
  bool english_candidates = true;
  bool full_width_punctuation = true;
  bool english_full_width_punctuation = false;
  std::string shuangpin;
  LogLevel log_level = LogLevel::Info;
  bool input_log = true;

  // `page_size` brought into 1 to 9 (0 gives 1, anything above 9 gives 9).
  std::uint64_t effective_page_size() const;

  // `page_keys` when it holds exactly two different printable ASCII characters that are
  // neither letters nor digits; otherwise ('[', ']').
  PageKeys page_key_pair() const;

  // The double-pinyin scheme named by `shuangpin` (trimmed, ASCII case-insensitive); nullopt
  // for full pinyin. An unknown name logs a warning on every call and means full pinyin.
  std::optional<core::ShuangpinScheme> shuangpin_scheme() const;

  friend bool operator==(const GeneralConfig&, const GeneralConfig&) = default;
};

} // namespace kestrune::platform
