/*
 * Builds the candidates of the shortcut codes and puts them into a candidate list. eval_shortcut
 * chooses the forms that fit the text; the builders behind it return plain strings, which
 * to_shortcut_candidates wraps as candidates in the same order. Only current_local_time reads the
 * clock. The builders work on the time passed to them, so the forms of one answer show the same
 * moment.
 */
#include "kestrune/core/shortcut/shortcut_codes.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include "kestrune/base/text.h"
#include "kestrune/core/shortcut/chinese_numeral.h"
#include "kestrune/core/shortcut/expression.h"
#include "kestrune/core/shuangpin/shuangpin_scheme.h"

namespace kestrune::core {
namespace {

std::string decimal(int value) {
  return std::to_string(value);
}

// Pads on the left, 5 to "05"; a value of two or more characters is left whole.
std::string two_digits(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) {
    text.insert(0, 2 - text.size(), '0');
  }
  return text;
}

bool is_scalar_value(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needs at least one byte, which eval_shortcut ensures: an empty text would pass the digit test
// and give two empty candidates. Digits are tested first because "12" is also an expression and
// would otherwise give "12" and "12=12".
std::vector<std::string> prefixed_candidates(std::string_view rest) {
  if (all_ascii_digits(rest)) {
    return {to_chinese_numeral(rest, kPlainNumerals), to_chinese_numeral(rest, kFinancialNumerals)};
  }
  std::optional<std::string> value = evaluate_expression(rest);
  if (!value) {
    return {};
  }
  // Copies the value, so this line has to come before the return statement moves it away.
  std::string written = std::string(rest) + "=" + *value;
  return {std::move(*value), std::move(written)};
}

} // namespace

char32_t shortcut_prefix(std::uint8_t scheme, char expression_key) {
  // Going through unsigned char keeps a key byte above 0x7F from being sign-extended into a huge
  // code where char is signed.
  return scheme == kFullPinyin ? static_cast<char32_t>(static_cast<unsigned char>(expression_key))
                               : kNoShortcutPrefix;
}

base::CivilTime current_local_time(const base::Clock& clock) {
  // One reading serves both attempts, so the UTC fallback describes the same instant.
  const auto now = clock.now();
  return clock.local_time(now).value_or(base::utc_time(now));
}

std::vector<std::string> date_candidates(const base::CivilTime& time) {
  const std::string year = decimal(time.year);
  return {
      year + "年" + decimal(time.month) + "月" + decimal(time.day) + "日",
      year + "-" + two_digits(time.month) + "-" + two_digits(time.day),
      year + "/" + two_digits(time.month) + "/" + two_digits(time.day),
  };
}

std::vector<std::string> time_candidates(const base::CivilTime& time) {
  const std::string hour = two_digits(time.hour);
  const std::string minute = two_digits(time.minute);
  return {
      hour + ":" + minute,
      hour + ":" + minute + ":" + two_digits(time.second),
      decimal(time.hour) + "点" + minute + "分",
  };
}

std::vector<std::string> weekday_candidates(const base::CivilTime& time) {
  static constexpr std::array<std::string_view, 7> kDays = {"一", "二", "三", "四",
                                                            "五", "六", "日"};
  // Keeps the index below within the seven entries: 1 reads "一" at index 0 and 7 reads "日" at
  // index 6.
  if (time.iso_weekday < 1 || time.iso_weekday > 7) {
    return {};
  }
  const std::string_view day = kDays[static_cast<std::size_t>(time.iso_weekday - 1)];
  return {"星期" + std::string(day), "周" + std::string(day)};
}

std::vector<CandidateItem> to_shortcut_candidates(std::vector<std::string> texts) {
  std::vector<CandidateItem> candidates;
  candidates.reserve(texts.size());
  for (std::string& text : texts) {
    candidates.push_back(CandidateItem{.text = std::move(text), .kind = CandidateKind::Shortcut});
  }
  return candidates;
}

std::vector<CandidateItem> eval_shortcut(std::string_view text, char32_t prefix,
                                         const base::CivilTime& time) {
  if (text == "rq") {
    return to_shortcut_candidates(date_candidates(time));
  }
  if (text == "sj") {
    return to_shortcut_candidates(time_candidates(time));
  }
  if (text == "xq") {
    return to_shortcut_candidates(weekday_candidates(time));
  }
  // Taken literally, U+0000 would let a text starting with a NUL byte in; it means no prefix.
  if (prefix == kNoShortcutPrefix || !is_scalar_value(prefix)) {
    return {};
  }
  // The prefix is compared as UTF-8 bytes, and the same byte length is cut off below, so a prefix
  // outside ASCII works as well.
  std::string encoded;
  base::append_utf8(encoded, prefix);
  // The prefix alone gives nothing: with prefix v, "v" stops here and "v1" goes on with "1".
  if (text.size() <= encoded.size() || !text.starts_with(encoded)) {
    return {};
  }
  return to_shortcut_candidates(prefixed_candidates(text.substr(encoded.size())));
}

void insert_shortcut_candidates(std::vector<CandidateItem>& candidates, std::string_view text,
                                char32_t prefix, const base::Clock& clock) {
  std::vector<CandidateItem> shortcuts = eval_shortcut(text, prefix, current_local_time(clock));
  if (shortcuts.empty()) {
    return;
  }
  // The first candidate keeps its place: a, b with shortcuts x, y becomes a, x, y, b. An empty
  // list has no element to step over, so the start is used.
  const auto at = candidates.empty() ? candidates.begin() : std::next(candidates.begin());
  candidates.insert(at, std::make_move_iterator(shortcuts.begin()),
                    std::make_move_iterator(shortcuts.end()));
}

} // namespace kestrune::core
