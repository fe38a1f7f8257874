// The pages as tree dumps for fixed states, and the values their controls show.
#include "apps/settings/core/pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "settings_test_support.h"

namespace kestrune::settings::pages_test {
namespace {

using namespace settings_test_support;

// The page shown for `id` with `config_text` as config.toml.
Element page_of(std::string_view id, std::string_view config_text = "") {
  // The folder stands in for a fresh profile: its constructor creates the directory and points
  // APPDATA at it, but writes no config.toml.
  UserFolder user;
  // Empty text leaves config.toml absent instead of writing an empty file, so callers that pass no
  // text see the page of a profile without any configuration.
  if (!config_text.empty()) {
    user.write_config(config_text);
  }
  Render render;
  Settings settings = Settings::open(user.config);
  settings.page = std::string(id);
  const Element window = settings.view(render.context);
  // Returned as a copy, because navigation_content points into window, which is destroyed when
  // this function returns.
  return *navigation_content(window.children.at(0));
}

// Looks up a control by key and records a failure if it is missing. The reference points into
// page, so a page made in the call itself, as in control(page_of(...), "VerboseLog").is_on, may be
// read only within that same expression.
const Element& control(const Element& page, std::string_view key) {
  const Element* found = find_element(page, key);
  EXPECT_NE(found, nullptr) << key;
  // The shared empty element lets the caller's comparisons go on after a failed lookup without
  // dereferencing null; it is static so that the returned reference stays valid.
  static const Element none;
  return found ? *found : none;
}

TEST(SettingsPages, DefaultPagesMatchTheirDumps) {
  for (const std::string_view id :
       {"general", "candidates", "shortcut", "fuzzy", "advanced", "cloud"}) {
    SCOPED_TRACE(id);
    // Each id names its own fixture, so "general" is compared with general.txt. The trace above
    // tells which page differed, since all six share this one expectation.
    EXPECT_EQ(dump(page_of(id)), settings_fixture(std::string(id) + ".txt"));
  }
}

TEST(SettingsPages, TheAboutPageIsTheSameWhateverTheState) {
  std::string expected = settings_fixture("about.txt");
  // The fixture holds the seven characters {build} where the page shows the build id, which
  // changes from build to build. If the marker were gone from the fixture, find would give npos
  // and replace would throw.
  expected.replace(expected.find("{build}"), 7, build_id());
  EXPECT_EQ(dump(page_of("about")), expected);
  // Theme and prediction are set to values other than the defaults, yet the dump has to match the
  // same expected text.
  EXPECT_EQ(dump(page_of("about", "[general]\ntheme = \"dark\"\n[predict]\nenabled = true\n")),
            expected);
  // The source revision and its date, as the build was configured.
  EXPECT_TRUE(std::regex_match(std::string(build_id()),
                               std::regex("unknown|[0-9a-f]+ \\([0-9]{4}-[0-9]{2}-[0-9]{2}\\)")))
      << build_id();
}

TEST(SettingsPages, TheKeyBoxNeverHoldsTheStoredKey) {
  UserFolder user;
  Render render;
  Services services;
  Settings settings = Settings::open(user.config);
  settings.page = "cloud";
  // Renders the window anew on each call, so every check sees the settings as they are at that
  // moment. The element is returned by value because the window it was found in ends with the
  // lambda.
  auto key_box = [&] {
    const Element window = settings.view(render.context);
    return *find_element(window, "ApiKey");
  };
  EXPECT_EQ(key_box().placeholder, "留空则读环境变量 KESTRUNE_API_KEY");
  settings.update(message::ApiKey{"sk-typed"}, services.context);
  const Element stored = key_box();
  // The text must be unset, not merely different from the key: the placeholder alone tells that a
  // key is stored.
  EXPECT_FALSE(stored.text.has_value());
  EXPECT_EQ(stored.placeholder, "已保存密钥（不显示）；输入新的密钥即替换");
  // Searches the dump of the whole window, so the key may not turn up in any other element either.
  EXPECT_EQ(dump(settings.view(render.context)).find("sk-typed"), std::string::npos);
  // A plain key from an older file counts as stored and is not shown either.
  user.write_config("[predict]\napi_key = \"sk-plain\"\n");
  // The file was changed behind the settings object's back, so it has to be read again before the
  // view can reflect it.
  settings.reload();
  EXPECT_EQ(key_box().placeholder, "已保存密钥（不显示）；输入新的密钥即替换");
  EXPECT_EQ(dump(settings.view(render.context)).find("sk-plain"), std::string::npos);
  // A blank key is none.
  settings.update(message::ApiKey{"  "}, services.context);
  // Two spaces were sent, and the box is back to the placeholder it had before any key was stored.
  EXPECT_EQ(key_box().placeholder, "留空则读环境变量 KESTRUNE_API_KEY");
}

TEST(SettingsPages, TheKeyBoxNamesTheVariableOfApiKeyEnv) {
  UserFolder user;
  user.write_config("[predict]\napi_key_env = \"DEEPSEEK_API_KEY\"\n");
  Render render;
  Settings settings = Settings::open(user.config);
  settings.page = "cloud";
  const Element window = settings.view(render.context);
  EXPECT_EQ(find_element(window, "ApiKey")->placeholder, "留空则读环境变量 DEEPSEEK_API_KEY");
  const std::string text = dump(window);
  // The closing 。 is not part of the placeholder checked above, so this match has to come from
  // another text on the page. Both places must name the configured variable.
  EXPECT_THAT(text, ::testing::HasSubstr("留空则读环境变量 DEEPSEEK_API_KEY。"));
  EXPECT_EQ(text.find("KESTRUNE_API_KEY"), std::string::npos);
}

// No variable has an empty name: an empty api_key_env reads the default one, and the page
// names it.
TEST(SettingsPages, AnEmptyApiKeyEnvNamesTheDefaultVariable) {
  UserFolder user;
  user.write_config("[predict]\napi_key_env = \"\"\n");
  Render render;
  Settings settings = Settings::open(user.config);
  // Loading keeps the empty name as it is. The default name is therefore filled in when the page
  // is built, which is what the checks below depend on.
  ASSERT_EQ(settings.config.predict.api_key_env, "");
  settings.page = "cloud";
  const Element window = settings.view(render.context);
  EXPECT_EQ(find_element(window, "ApiKey")->placeholder, "留空则读环境变量 KESTRUNE_API_KEY");
  EXPECT_THAT(dump(window), ::testing::HasSubstr("留空则读环境变量 KESTRUNE_API_KEY。"));
}

TEST(SettingsPages, TheResultLineFollowsTheConnectionTest) {
  // One case for each of the four states. The two finished states carry their own text: success
  // shows it as it is, failure puts 失败： in front.
  const std::pair<ConnectionTestState, std::string_view> cases[] = {
      {connection_test::Idle{}, ""},
      {connection_test::Running{}, "测试中…"},
      {connection_test::Succeeded{"连接成功：模型 m，耗时 3 ms"}, "连接成功：模型 m，耗时 3 ms"},
      {connection_test::Failed{"API returned no usable content"},
       "失败：API returned no usable content"},
  };
  for (const auto& [state, line] : cases) {
    EXPECT_EQ(connection_result_line(state), line);
    UserFolder user;
    Render render;
    Settings settings = Settings::open(user.config);
    settings.page = "cloud";
    // The state is set directly, so no task or network is needed to reach it.
    settings.connection_test = state;
    const Element window = settings.view(render.context);
    const Element* test_button = find_element(window, "TestConnection");
    ASSERT_NE(test_button, nullptr);
    // The closing quote and the newline make this match the complete text of the block. For Idle
    // the line is empty, so an empty TextBlock must still be on the page.
    EXPECT_THAT(dump(window),
                ::testing::HasSubstr("TextBlock text=\"" + std::string(line) + "\"\n"));
  }
}

TEST(SettingsPages, GeneralPageShowsTheLoadedValues) {
  struct Case {
    std::string_view config;
    std::int64_t language;
    std::int64_t shuangpin;
  };
  // Values are matched exactly, case included: "ja" gives 1 but "JA" gives 0, and "xiaohe" gives 1
  // but "Xiaohe" gives 0. A value that is not in the table, such as "zrm", shows the first entry
  // instead of no selection.
  const Case cases[] = {
      {"[general]\nlearning_language = \"ja\"\nshuangpin = \"xiaohe\"\n", 1, 1},
      {"[general]\nlearning_language = \"zh\"\nshuangpin = \"sogou\"\n", 0, 4},
      {"[general]\nlearning_language = \"\"\nshuangpin = \"microsoft\"\n", 0, 3},
      {"[general]\nlearning_language = \"JA\"\nshuangpin = \"Xiaohe\"\n", 0, 0},
      {"[general]\nlearning_language = \"en\"\nshuangpin = \"zrm\"\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    const Element page = page_of("general", c.config);
    EXPECT_EQ(control(page, "LearningLanguage").selected_index, c.language);
    EXPECT_EQ(control(page, "Shuangpin").selected_index, c.shuangpin);
  }
  // The terminal switch follows its own list and is greyed out with English candidates off.
  const Element off = page_of("general", "[general]\nenglish_candidates = false\npage_size = 4\n"
                                         "[apps]\nenglish_candidates_off = [\"vim.exe\"]\n");
  // One name in the list is enough to turn the switch on. It keeps showing that while greyed out,
  // so turning English candidates off does not hide the stored choice.
  EXPECT_EQ(control(off, "EnglishCandidatesOff").is_on, true);
  EXPECT_EQ(control(off, "EnglishCandidatesOff").is_enabled, false);
  EXPECT_EQ(control(off, "PageSize").value, 4.0);
  const Element none = page_of("general", "[apps]\nenglish_candidates_off = []\n");
  EXPECT_EQ(control(none, "EnglishCandidatesOff").is_on, false);
  // This config does not mention general.english_candidates, so its default of true keeps the
  // switch usable, while the empty list turns it off.
  EXPECT_EQ(control(none, "EnglishCandidatesOff").is_enabled, true);
}

TEST(SettingsPages, CandidatesAndAdvancedPagesShowTheLoadedValues) {
  const Element candidates = page_of(
      "candidates", "[general]\ntheme = \"dark\"\nlayout = \"horizontal\"\npreedit = \"inline\"\n"
                    "[status_bar]\nenabled = true\n");
  // The indexes are positions in each box's table, the same ones the update messages carry:
  // message::Theme{2} writes "dark" and message::Layout{1} writes "horizontal".
  EXPECT_EQ(control(candidates, "Theme").selected_index, 2);
  EXPECT_EQ(control(candidates, "Layout").selected_index, 1);
  EXPECT_EQ(control(candidates, "Preedit").selected_index, 1);
  EXPECT_EQ(control(candidates, "StatusBar").is_on, true);

  EXPECT_EQ(control(page_of("advanced", "[general]\nlog_level = \"debug\"\ninput_log = false\n"),
                    "VerboseLog")
                .is_on,
            true);
  const Element advanced = page_of("advanced", "[general]\nlog_level = \"info\"\n");
  EXPECT_EQ(control(advanced, "VerboseLog").is_on, false);
  // The key is left out of this config, so the switch shows its default, which is on.
  EXPECT_EQ(control(advanced, "InputLog").is_on, true);
}

TEST(SettingsPages, ShortcutPageMatchesSetsAsWholes) {
  struct Case {
    std::string_view value;
    std::int64_t index;
  };
  // Order, separator and spelling of the modifiers do not matter: "alt+shift" and "shift alt" both
  // give 5, "control+⇧" gives 3 like "ctrl+shift". The whole set has to match, so "ctrl+alt+shift"
  // does not count as one of its pairs and falls back to 0, as does "win".
  const Case cases[] = {
      {"alt+shift", 5}, {"shift alt", 5},      {"ctrl+shift", 3}, {"control+⇧", 3},
      {"alt", 1},       {"ctrl+alt+shift", 0}, {"win", 0},        {"shift", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The same modifiers go into both keys, but translate_selection also gets the letter k. Equal
    // indexes for both boxes show that the letter is left out of the comparison.
    const Element page =
        page_of("shortcut", "[shortcut]\ntranslation = \"" + std::string(c.value) + "\"\n" +
                                "translate_selection = \"" + std::string(c.value) + "+k\"\n");
    EXPECT_EQ(control(page, "TranslationKeys").selected_index, c.index);
    EXPECT_EQ(control(page, "TranslateSelectionKeys").selected_index, c.index);
  }
  const Element keys = page_of("shortcut", "[general]\npage_keys = \",.\"\n"
                                           "[shortcut]\nexpression = \"i\"\nquestion = \"é\"\n");
  EXPECT_EQ(control(keys, "PageKeys").selected_index, 1);
  EXPECT_EQ(control(keys, "ExpressionKey").selected_index, 2);
  EXPECT_EQ(control(keys, "QuestionKey").selected_index, 0); // any other letter shows "v"
  EXPECT_EQ(
      control(page_of("shortcut", "[general]\npage_keys = \";'\"\n"), "PageKeys").selected_index,
      0);
}

TEST(SettingsPages, FuzzyCheckBoxesSendTheirKey) {
  const Element page = page_of("fuzzy", "[fuzzy]\nl_r = true\n");
  // The key joins the control's kind and the rule's name. The config sets only l_r, so an_ang must
  // still show its default.
  const Element& an_ang = control(page, "FuzzyRule:an_ang");
  EXPECT_EQ(an_ang.is_checked, false);
  EXPECT_EQ(an_ang.width, 150);
  // Has to stop the test here, because the next line dereferences the handler.
  ASSERT_TRUE(an_ang.handler.has_value());
  // Asks the handler directly which message a toggle would send, so the link from check box to
  // rule is tested without a real window.
  EXPECT_EQ(an_ang.handler->message_for(event::Toggled{true}),
            (SettingsMessage{message::FuzzyRule{"an_ang", true}}));
  EXPECT_EQ(control(page, "FuzzyRule:l_r").is_checked, true);
}

} // namespace
} // namespace kestrune::settings::pages_test
