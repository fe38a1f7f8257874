/*
 * Derives usable values from the stored settings without changing them: an out-of-range page size
 * is clamped, a bad key pair is replaced as a whole by the default, and an unknown double-pinyin
 * name falls back to full pinyin. Nothing is cached, so each accessor works from the current
 * fields. Only the scheme lookup logs; the other fallbacks are silent.
 */
#include "kestrune/platform/general_config.h"

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"

#include <string_view>

namespace kestrune::platform {
namespace {

constexpr std::string_view kLogTarget = "kestrune_platform::config::general";

constexpr PageKeys kDefaultPageKeys{'[', ']'};

// The range leaves out the space and control characters and keeps accepted values within one char,
// which the casts in page_key_pair rely on. '-' passes; '5' and 'a' do not.
constexpr bool usable_page_key(char32_t c) {
  const bool printable = c >= 0x21 && c <= 0x7E;
  const bool digit = c >= '0' && c <= '9';
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return printable && !digit && !letter;
}

} // namespace

std::string_view theme_mode_name(ThemeMode theme) {
  switch (theme) {
  case ThemeMode::Light:
    return "light";
  case ThemeMode::Dark:
    return "dark";
  case ThemeMode::System:
    return "system";
  }
  // Reached only by a number outside the enumerators that was cast to ThemeMode.
  return "system";
}

std::string_view layout_mode_name(LayoutMode layout) {
  return layout == LayoutMode::Horizontal ? "horizontal" : "vertical";
}

std::uint64_t GeneralConfig::effective_page_size() const {
  if (page_size == 0) {
    return 1;
  }
  return page_size > 9 ? 9 : page_size;
}

PageKeys GeneralConfig::page_key_pair() const {
  const std::string_view text = page_keys;
  if (!base::is_valid_utf8(text) || base::count_code_points(text) != 2) {
    return kDefaultPageKeys;
  }
  std::size_t pos = 0;
  const char32_t previous = base::next_code_point(text, pos);
  const char32_t next = base::next_code_point(text, pos);
  if (previous == next || !usable_page_key(previous) || !usable_page_key(next)) {
    return kDefaultPageKeys;
  }
  return PageKeys{static_cast<char>(previous), static_cast<char>(next)};
}

std::optional<core::ShuangpinScheme> GeneralConfig::shuangpin_scheme() const {
  const std::string_view name = base::trim_white_space(shuangpin);
  if (name.empty()) {
    return std::nullopt;
  }
  if (auto scheme = core::parse_scheme_name(name)) {
    return *scheme;
  }
  // The parser's own text is dropped: the warning names the setting.
  base::log_warn(kLogTarget, "不认识的双拼方案，按全拼", {{"key", name}});
  return std::nullopt;
}

} // namespace kestrune::platform
