/*
 * Pins the built-in default config text from three sides: its exact bytes and layout, the wording
 * of a few lines, and the keys it spells out. The tests cut the text into lines with one shared
 * helper and compare by line position, so adding or removing a line shifts the numbers expected
 * here. The last test also parses the text and requires the result to equal a default-built
 * Config, which ties the text to the defaults in code.
 */
#include "kestrune/platform/default_config.h"

#include "kestrune/base/text.h"

#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace kestrune::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Splits at each line feed and keeps empty lines: "a\n\nb\n" gives "a", "" and "b", with no extra
// empty line for the final line feed. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // Without the npos case, end + 1 would wrap to 0 for a last line with no line feed, and the
    // loop would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

TEST(DefaultConfigText, HasItsExactShape) {
  const std::string_view text = default_config_text();
  // Counts bytes, not characters: a Chinese character here takes three in UTF-8.
  EXPECT_EQ(text.size(), 6765u);
  EXPECT_TRUE(text.ends_with('\n'));
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(base::is_valid_utf8(text));

  const auto lines = lines_of(text);
  // Stops the test on a wrong count, so that the fixed indexes below stay in range.
  ASSERT_EQ(lines.size(), 111u);
  std::vector<std::size_t> empty;
  std::vector<std::string_view> headers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) {
      empty.push_back(i + 1);
    } else if (line.starts_with('[')) {
      headers.push_back(line);
    } else if (line.starts_with('#')) {
      EXPECT_TRUE(line.starts_with("# ")) << "line " << i + 1;
    }
  }
  EXPECT_THAT(empty, ElementsAre(2, 30, 45, 57, 68, 76, 80, 103));
  EXPECT_THAT(headers, ElementsAre("[general]", "[shortcut]", "[fuzzy]", "[apps]", "[dictionaries]",
                                   "[model]", "[predict]", "[status_bar]"));
  EXPECT_EQ(lines[85], "base_url = \"https://api.deepseek.com\"");
  EXPECT_EQ(lines[61], "english_candidates_off = [");
  EXPECT_EQ(lines[66], "]");
}

// The text was first written for another platform: these lines speak of this program's own
// status bar, log folder and password boxes, not of a menu bar, another system's log folder or
// its secure input.
TEST(DefaultConfigText, DescribesThisProgram) {
  const auto lines = lines_of(default_config_text());
  ASSERT_EQ(lines.size(), 111u);
  // Line numbers count from 1, hence the number - 1 below. Adjacent literals join into one line of
  // text.
  const std::pair<std::size_t, std::string_view> cases[] = {
      {1, "# 岚舟输入法配置。保存后自动生效；也可以在状态条齿轮打开的设置里改。"},
      {18, "# 中文模式下（没在组句时）敲的标点转全角：, . ? ! : ; ( ) 等，数字后面的 . 保持半角。"
           "Windows 上悬浮状态条的「，。」格可以点着切"},
      {25, "# 日志级别：info 缺省 / debug 详细（会记录敲的拼音与上屏的文字，配合作者排查问题时再开）。"
           "日志在 %APPDATA%\\Kestrune\\logs\\"},
      {83, "# 开启后候选窗口里云端的词旁会带一个云朵标识；密码框里绝不发送。"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(lines[number - 1], text) << "line " << number;
  }
  for (const std::string_view foreign : {"macOS", "菜单栏", "Secure Input", "Library"}) {
    EXPECT_EQ(default_config_text().find(foreign), std::string_view::npos) << foreign;
  }
}

TEST(DefaultConfigText, SpellsOutEveryKeyButThreeAndLoadsAsTheDefaults) {
  // A default changed in Config must be changed in the text too, or this fails.
  EXPECT_EQ(testing::config_of(default_config_text()), Config{});

  std::map<std::string_view, std::vector<std::string_view>> keys;
  std::vector<std::string_view> commented_out;
  std::string_view table;
  for (const std::string_view line : lines_of(default_config_text())) {
    if (line.starts_with('[')) {
      // Drops both brackets: "[general]" has 9 characters, so 7 are taken from position 1.
      table = line.substr(1, line.size() - 2);
    } else if (line.find(" = ") != std::string_view::npos && !line.starts_with(' ')) {
      // The cut is at the first " = ", so a commented-out setting keeps its "# " in the key and is
      // told apart by it. Indented lines, such as array items, never get here.
      const std::string_view key = line.substr(0, line.find(" = "));
      if (key.starts_with("# ")) {
        commented_out.push_back(line);
      } else {
        keys[table].push_back(key);
      }
    }
  }
  EXPECT_THAT(keys["general"],
              ElementsAre("learning_language", "page_size", "page_keys", "theme", "layout",
                          "preedit", "english_candidates", "full_width_punctuation",
                          "english_full_width_punctuation", "shuangpin", "log_level", "input_log"));
  EXPECT_THAT(keys["shortcut"],
              ElementsAre("expression", "question", "translation", "translation_second",
                          "translate_selection", "delete_candidate"));
  EXPECT_THAT(keys["fuzzy"], ElementsAre("z_zh", "c_ch", "s_sh", "n_l", "f_h", "l_r", "an_ang",
                                         "en_eng", "in_ing"));
  EXPECT_THAT(keys["apps"], ElementsAre("english_candidates_off"));
  EXPECT_THAT(keys["dictionaries"], ElementsAre("domains", "disabled"));
  EXPECT_THAT(keys["model"], ElementsAre("enabled"));
  EXPECT_THAT(keys["predict"], ElementsAre("enabled", "base_url", "model", "reasoning_effort",
                                           "api_key_env", "timeout_ms", "debounce_ms", "lookback",
                                           "lookahead", "slots", "sentence"));
  EXPECT_THAT(keys["status_bar"], ElementsAre("enabled"));
  EXPECT_THAT(commented_out, ElementsAre("# api_key = \"\"", "# x = 0", "# y = 0"));
  EXPECT_THAT(testing::config_of(default_config_text()).apps.english_candidates_off,
              ElementsAreArray(AppsConfig{}.english_candidates_off));
}

} // namespace
} // namespace kestrune::platform
