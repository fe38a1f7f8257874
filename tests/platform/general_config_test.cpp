/*
 * Checks the `[general]` settings in two stages. Reading goes through `config_of`, or through
 * `error_of` where the text must be refused: it keeps strings and numbers as written, but wrong
 * types and unknown enumeration words fail the load. Interpretation comes later, in accessors that
 * clamp the page size, choose the paging keys and look up the shuangpin scheme; their tests set
 * the field directly and need no file. The scheme lookup also logs, so its tests capture the log
 * around the call.
 */
#include "kestrune/platform/general_config.h"

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

using testing::config_of;
using testing::error_of;
using ::testing::HasSubstr;

// The object is built without parsing anything, so these values come from the type itself. The
// one-line files of EnumerationWordsAreExact rely on the same theme, layout and preedit defaults
// for the keys they leave out.
TEST(GeneralConfig, Defaults) {
  const GeneralConfig general;
  EXPECT_EQ(general.learning_language, "en");
  EXPECT_EQ(general.page_size, 9u);
  EXPECT_EQ(general.page_keys, "[]");
  EXPECT_EQ(general.theme, ThemeMode::System);
  EXPECT_EQ(general.layout, LayoutMode::Vertical);
  EXPECT_EQ(general.preedit, PreeditMode::Both);
  EXPECT_TRUE(general.english_candidates);
  EXPECT_TRUE(general.full_width_punctuation);
  EXPECT_FALSE(general.english_full_width_punctuation);
  EXPECT_EQ(general.shuangpin, "");
  EXPECT_EQ(general.log_level, LogLevel::Info);
  EXPECT_TRUE(general.input_log);
  // The numbers travel on the wire.
  EXPECT_EQ(static_cast<int>(ThemeMode::Dark), 2);
  EXPECT_EQ(static_cast<int>(LayoutMode::Horizontal), 1);
  EXPECT_EQ(static_cast<int>(PreeditMode::Window), 2);
  EXPECT_EQ(static_cast<int>(LogLevel::Debug), 1);
}

// Each value differs from its default, so a key that is skipped leaves the default behind and
// fails its check.
TEST(GeneralConfig, ReadsEveryKey) {
  const auto config = config_of(R"([general]
learning_language = "JA"
page_size = 300
page_keys = ",."
theme = "dark"
layout = "horizontal"
preedit = "window"
english_candidates = false
full_width_punctuation = false
english_full_width_punctuation = true
shuangpin = " Xiaohe "
log_level = "debug"
input_log = false
)");
  const GeneralConfig& general = config.general;
  EXPECT_EQ(general.learning_language, "JA"); // interpreted at start-up, not here
  EXPECT_EQ(general.page_size, 300u);         // kept; the accessor clamps
  EXPECT_EQ(general.page_keys, ",.");
  EXPECT_EQ(general.theme, ThemeMode::Dark);
  EXPECT_EQ(general.layout, LayoutMode::Horizontal);
  EXPECT_EQ(general.preedit, PreeditMode::Window);
  EXPECT_FALSE(general.english_candidates);
  EXPECT_FALSE(general.full_width_punctuation);
  EXPECT_TRUE(general.english_full_width_punctuation);
  // Outer spaces and the capital letter survive loading; `shuangpin_scheme` trims and folds case
  // when it is called.
  EXPECT_EQ(general.shuangpin, " Xiaohe ");
  EXPECT_EQ(general.log_level, LogLevel::Debug);
  EXPECT_FALSE(general.input_log);
}

// Takes the words that ReadsEveryKey does not use. Each file sets one key and the other two
// columns must keep their defaults, so a word stored under the wrong key is caught as well.
TEST(GeneralConfig, EnumerationWordsAreExact) {
  struct Case {
    std::string_view line;
    ThemeMode theme;
    LayoutMode layout;
    PreeditMode preedit;
  };
  // Naming `Case` in each element lets the loop deduce the list's type; bare inner braces would
  // not compile here.
  for (const auto& [line, theme, layout, preedit] : {
           Case{"theme = \"system\"", ThemeMode::System, LayoutMode::Vertical, PreeditMode::Both},
           Case{"theme = \"light\"", ThemeMode::Light, LayoutMode::Vertical, PreeditMode::Both},
           Case{"layout = \"vertical\"", ThemeMode::System, LayoutMode::Vertical,
                PreeditMode::Both},
           Case{"preedit = \"inline\"", ThemeMode::System, LayoutMode::Vertical,
                PreeditMode::Inline},
           Case{"preedit = \"both\"", ThemeMode::System, LayoutMode::Vertical, PreeditMode::Both},
       }) {
    const auto general = config_of("[general]\n" + std::string(line) + "\n").general;
    EXPECT_EQ(general.theme, theme) << line;
    EXPECT_EQ(general.layout, layout) << line;
    EXPECT_EQ(general.preedit, preedit) << line;
  }
}

// One bad value fails the load instead of falling back to that key's default. Nothing is
// converted: "9" is not taken as 9, 5.0 not as 5, and 1 not as true. Enumeration words are
// case-sensitive, so `Dark` is refused although `dark` is valid.
TEST(GeneralConfig, WrongValuesInvalidateTheFile) {
  struct Case {
    std::string_view line;
    std::string_view error;
  };
  for (const auto& [line, error] : {
           Case{"page_size = \"9\"",
                "invalid type: string, expected u64 for key `general.page_size`"},
           Case{"page_size = -1",
                "invalid value: negative integer, expected u64 for key `general.page_size`"},
           Case{"page_size = 5.0", "invalid type: float, expected u64"},
           Case{"theme = 1", "invalid type: integer, expected a string for key `general.theme`"},
           Case{"theme = \"Dark\"",
                "unknown variant `Dark`, expected one of `system`, `light`, `dark` for key "
                "`general.theme`"},
           Case{"layout = \"Vertical\"",
                "unknown variant `Vertical`, expected one of `vertical`, `horizontal`"},
           Case{"preedit = \"\"", "unknown variant ``, expected one of `both`, `inline`, `window`"},
           Case{"log_level = \"trace\"",
                "unknown variant `trace`, expected one of `info`, `debug`"},
           Case{"english_candidates = \"true\"",
                "invalid type: string, expected a boolean for key `general.english_candidates`"},
           Case{"input_log = 1", "invalid type: integer, expected a boolean"},
           Case{"learning_language = 3", "invalid type: integer, expected a string"},
           Case{"page_keys = [\"[\", \"]\"]", "invalid type: array, expected a string"},
           Case{"shuangpin = false", "invalid type: boolean, expected a string"},
       }) {
    // A substring match, because several rows give only the start of the message and leave out the
    // key it names.
    EXPECT_THAT(error_of("[general]\n" + std::string(line) + "\n"), HasSubstr(std::string(error)))
        << line;
  }
}

TEST(GeneralConfig, EffectivePageSizeIsOneToNine) {
  struct Case {
    std::uint64_t page_size;
    std::uint64_t effective;
  };
  // Clamps at both ends: 0 rises to 1, and 10 drops to 9. UINT64_MAX guards against a signed
  // comparison, where it would count as -1 and come out as 1 instead of 9.
  for (const auto& [page_size, effective] : {Case{0, 1}, Case{1, 1}, Case{5, 5}, Case{9, 9},
                                             Case{10, 9}, Case{300, 9}, Case{UINT64_MAX, 9}}) {
    GeneralConfig general;
    general.page_size = page_size;
    EXPECT_EQ(general.effective_page_size(), effective) << page_size;
  }
}

// A pair is taken from the text only if it is exactly two different ASCII punctuation characters,
// in the order written: "][" makes ']' the first key. Otherwise both keys fall back to the
// brackets; a half-valid text such as "a]" does not keep its good half.
TEST(GeneralConfig, PageKeyPair) {
  struct Case {
    std::string_view page_keys;
    PageKeys expected;
  };
  const PageKeys brackets{'[', ']'};
  // '!' and '~' are the first and last printable ASCII characters after the space, so they mark
  // the ends of the accepted range; 0x7F lies just past it. "\xFF]" has the right length of two
  // bytes, so it is the character check, not the length check, that must refuse it.
  for (const auto& [page_keys, expected] : {
           Case{",.", {',', '.'}}, Case{"-=", {'-', '='}}, Case{"][", {']', '['}},
           Case{"!~", {'!', '~'}}, Case{"aa", brackets}, Case{"[", brackets}, Case{"[]]", brackets},
           Case{"a]", brackets}, Case{"[Z", brackets}, Case{"1]", brackets}, Case{" ]", brackets},
           Case{"\t]", brackets}, Case{"[\x7F", brackets}, Case{"", brackets},
           Case{"\u3010\u3011", brackets}, // 【】
           Case{"\xFF]", brackets},        // not even UTF-8
       }) {
    GeneralConfig general;
    general.page_keys = std::string(page_keys);
    EXPECT_EQ(general.page_key_pair(), expected) << page_keys;
  }
}

// The text is trimmed, including the ideographic space U+3000, and compared without regard to
// ASCII case. Blank text means no scheme and stays silent, while an unknown name gives no scheme
// and a warning. Inner spaces are kept, so "xiao he" does not match Xiaohe.
TEST(GeneralConfig, ShuangpinScheme) {
  struct Case {
    std::string_view shuangpin;
    std::optional<core::ShuangpinScheme> scheme;
    bool warns;
  };
  using core::ShuangpinScheme;
  for (const auto& [shuangpin, scheme, warns] : {
           Case{"", std::nullopt, false},
           Case{"  ", std::nullopt, false},
           Case{"\u3000\t", std::nullopt, false},
           Case{" Xiaohe ", ShuangpinScheme::Xiaohe, false},
           Case{"ZIRANMA", ShuangpinScheme::Ziranma, false},
           Case{"microsoft", ShuangpinScheme::Microsoft, false},
           Case{"\tSoGou\n", ShuangpinScheme::Sogou, false},
           Case{"abc", std::nullopt, true},
           Case{"xiao he", std::nullopt, true},
       }) {
    GeneralConfig general;
    general.shuangpin = std::string(shuangpin);
    // Must exist before the call it observes. A new capture for each row keeps the count at one
    // for "xiao he", although "abc" has already warned.
    base::ScopedLogCapture logs;
    EXPECT_EQ(general.shuangpin_scheme(), scheme) << shuangpin;
    const auto warnings = logs->with_message("不认识的双拼方案，按全拼");
    // The count is asserted because `warnings[0]` is read below; going on with an empty result
    // would index past its end.
    ASSERT_EQ(warnings.size(), warns ? 1u : 0u) << shuangpin;
    if (warns) {
      EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
      EXPECT_EQ(warnings[0].target, "kestrune_platform::config::general");
      // `field` returns a pointer, so its presence is asserted before the next line dereferences
      // it.
      ASSERT_NE(warnings[0].field("key"), nullptr);
      // The warning carries the trimmed text, not the raw setting.
      EXPECT_EQ(*warnings[0].field("key"), base::trim_white_space(shuangpin));
    }
  }
}

// The lookup neither caches its answer nor suppresses repeats, so two calls leave two records. A
// caller that asks often will log just as often.
TEST(GeneralConfig, UnknownSchemeWarnsOnEveryCall) {
  GeneralConfig general;
  general.shuangpin = "abc";
  base::ScopedLogCapture logs;
  EXPECT_EQ(general.shuangpin_scheme(), std::nullopt);
  EXPECT_EQ(general.shuangpin_scheme(), std::nullopt);
  EXPECT_EQ(logs->with_message("不认识的双拼方案，按全拼").size(), 2u);
}

// Sends each value through its name function and back through the parser. A word changed on one
// side alone would make a written file unreadable or change its meaning, and fails here.
TEST(GeneralConfig, ThemeAndLayoutNamesAreTheWordsTheFileReads) {
  for (const ThemeMode theme : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark}) {
    const std::string text = "[general]\ntheme = \"" + std::string(theme_mode_name(theme)) + "\"\n";
    EXPECT_EQ(config_of(text).general.theme, theme) << text;
  }
  for (const LayoutMode layout : {LayoutMode::Vertical, LayoutMode::Horizontal}) {
    const std::string text =
        "[general]\nlayout = \"" + std::string(layout_mode_name(layout)) + "\"\n";
    EXPECT_EQ(config_of(text).general.layout, layout) << text;
  }
}

} // namespace
} // namespace kestrune::platform
