/*
 * Sends messages to Settings::update and checks three results together: the bytes of config.toml,
 * the state loaded back from them, and the lines reported on failure. Most tests open a Settings
 * on a temporary UserFolder and pass the fakes of Services as the context, so no program is
 * started and background tasks wait until a test runs them. A write edits the text of the file and
 * is followed by a reload, which is why text and loaded values are checked separately. The last
 * test covers how Settings::create finds its file.
 */
#include "apps/settings/core/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kestrune/platform/api_key_protection.h"
#include "kestrune/platform/default_config.h"
#include "kestrune/platform/predict_config.h"
#include "settings_test_support.h"

namespace kestrune::settings::update_test {
namespace {

using namespace settings_test_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The base for the expected files below: a config.toml created by the first message must equal
// this text apart from that message's change.
const std::string kDefault(platform::default_config_text());

// Used as the text to be replaced, so it has to match the default config byte for byte, line
// breaks and indentation included. It spans the whole array, because switching the list off
// replaces all of these lines by one.
constexpr std::string_view kDefaultAppsList =
    "english_candidates_off = [\n"
    "  \"conhost.exe\", \"WindowsTerminal.exe\", \"alacritty.exe\", \"wezterm-gui.exe\", "
    "\"mintty.exe\",\n"
    "  \"Code.exe\", \"Code - Insiders.exe\", \"Cursor.exe\", \"zed.exe\",\n"
    "  \"idea64.exe\", \"pycharm64.exe\", \"clion64.exe\", \"rustrover64.exe\", "
    "\"goland64.exe\", \"rider64.exe\", \"webstorm64.exe\", \"phpstorm64.exe\", "
    "\"datagrip64.exe\",\n"
    "  \"devenv.exe\", \"sublime_text.exe\", \"notepad++.exe\", \"gvim.exe\", \"neovide.exe\",\n"
    "]\n";

// With no config.toml, each message creates the whole default text with one change.
TEST(SettingsUpdate, EachMessageWritesItsOneKeyIntoTheDefaultText) {
  // The message, the piece of the default text it affects, and what must stand there afterwards.
  struct Case {
    SettingsMessage message;
    std::string_view from;
    std::string_view to;
  };
  // Each from must occur exactly once in the default text, so some carry their surroundings:
  // "\nfull_width_punctuation" starts with a line break because english_full_width_punctuation
  // ends in the same words, and the "enabled" keys include what follows them. Where from and to
  // are equal, as with Shuangpin{0}, the message changes no value but must still create the file.
  const Case cases[] = {
      {message::LearningLanguage{1}, "learning_language = \"en\"", "learning_language = \"ja\""},
      {message::PageSize{4}, "page_size = 9", "page_size = 4"},
      {message::Shuangpin{0}, "shuangpin = \"\"", "shuangpin = \"\""},
      {message::Shuangpin{4}, "shuangpin = \"\"", "shuangpin = \"sogou\""},
      {message::EnglishCandidates{false}, "english_candidates = true",
       "english_candidates = false"},
      {message::FullWidthPunctuation{false}, "\nfull_width_punctuation = true",
       "\nfull_width_punctuation = false"},
      {message::EnglishFullWidthPunctuation{true}, "english_full_width_punctuation = false",
       "english_full_width_punctuation = true"},
      {message::EnglishCandidatesOff{false}, kDefaultAppsList, "english_candidates_off = []\n"},
      {message::Theme{2}, "theme = \"system\"", "theme = \"dark\""},
      {message::Layout{1}, "layout = \"vertical\"", "layout = \"horizontal\""},
      {message::Preedit{2}, "preedit = \"both\"", "preedit = \"window\""},
      {message::StatusBar{true}, "enabled = false\n# 记住", "enabled = true\n# 记住"},
      {message::LocalModel{false}, "enabled = true\n\n[predict]", "enabled = false\n\n[predict]"},
      {message::CloudPredict{true}, "enabled = false\n# OpenAI", "enabled = true\n# OpenAI"},
      {message::Model{"deepseek-chat"}, "model = \"deepseek-v4-flash\"",
       "model = \"deepseek-chat\""},
      {message::BaseUrl{"http://127.0.0.1:8080/v1/"}, "base_url = \"https://api.deepseek.com\"",
       "base_url = \"http://127.0.0.1:8080/v1/\""},
      {message::Slots{5}, "slots = 2", "slots = 5"},
      {message::Sentence{false}, "sentence = true", "sentence = false"},
      {message::PageKeys{1}, "page_keys = \"[]\"", "page_keys = \",.\""},
      {message::ExpressionKey{2}, "expression = \"v\"", "expression = \"i\""},
      {message::QuestionKey{0}, "question = \"u\"", "question = \"v\""}, // equal letters pass
      {message::TranslationKeys{5}, "translation = \"ctrl\"", "translation = \"shift+alt\""},
      {message::TranslationSecondKeys{0}, "translation_second = \"shift+ctrl\"",
       "translation_second = \"ctrl\""},
      {message::DeleteCandidateKeys{3}, "delete_candidate = \"alt\"",
       "delete_candidate = \"shift+ctrl\""},
      // The stored chord's letter is kept.
      {message::TranslateSelectionKeys{2}, "translate_selection = \"ctrl+alt+t\"",
       "translate_selection = \"shift+t\""},
      {message::FuzzyRule{"an_ang", true}, "an_ang = false", "an_ang = true"},
      {message::DomainDictionary{"law", true}, "domains = [\"idioms\"]",
       "domains = [\"idioms\", \"law\"]"},
      {message::DomainDictionary{"idioms", false}, "domains = [\"idioms\"]", "domains = []"},
      {message::DomainDictionary{"idioms", true}, "domains = [\"idioms\"]",
       "domains = [\"idioms\"]"},
      {message::ImportedDictionary{"mine", false}, "disabled = []", "disabled = [\"mine\"]"},
      {message::VerboseLog{true}, "log_level = \"info\"", "log_level = \"debug\""},
      {message::VerboseLog{false}, "log_level = \"info\"", "log_level = \"info\""},
      {message::InputLog{false}, "input_log = true", "input_log = false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe_message(c.message));
    // A fresh folder for each case, so that every message meets a missing config.toml and earlier
    // changes cannot add up.
    UserFolder user;
    Services services;
    Settings settings = Settings::open(user.config);
    settings.update(c.message, services.context);
    EXPECT_THAT(services.errors.lines, IsEmpty());
    ASSERT_TRUE(user.has_config());
    // Comparing the whole file shows that nothing but the one value differs. replaced_once also
    // fails if from is missing or not unique, so a changed default text is noticed here.
    EXPECT_EQ(user.config_text(), replaced_once(kDefault, c.from, c.to));
    // The state is the file as written.
    EXPECT_EQ(settings.config, platform::load_config(user.config).value());
  }
}

TEST(SettingsUpdate, MessagesWithoutAValueOrOutsideTheirTableWriteNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Three groups: an index just past the end of its table, such as Theme{3} where 2 is the last,
  // or further out; messages that carry no value; and messages that do not concern the config at
  // all, such as SelectPage.
  const SettingsMessage cases[] = {
      message::LearningLanguage{2},
      message::LearningLanguage{},
      message::Shuangpin{5},
      message::Theme{3},
      message::Layout{2},
      message::Preedit{},
      message::PageKeys{2},
      message::ExpressionKey{3},
      message::QuestionKey{},
      message::TranslationKeys{6},
      message::TranslationSecondKeys{},
      message::DeleteCandidateKeys{9},
      message::TranslateSelectionKeys{},
      message::PageSize{},
      message::Slots{},
      message::SelectPage{"about"},
      message::SelectPage{},
      message::ConnectionTested{"连接成功"},
      message::ClearInputLog{},
      message::RemoveDictionary{"nothing"},
  };
  for (const SettingsMessage& m : cases) {
    SCOPED_TRACE(describe_message(m));
    UserFolder user;
    Services services;
    Settings settings = Settings::open(user.config);
    const platform::Config before = settings.config;
    settings.update(m, services.context);
    // Even a message that repeats the default value creates the file, as the test above shows, so
    // a missing file proves that no write took place.
    EXPECT_FALSE(user.has_config());
    EXPECT_EQ(settings.config, before);
    EXPECT_THAT(services.errors.lines, IsEmpty());
  }
  // NaN is a value: it writes the clamped 1 and 0.
  UserFolder user;
  Services services;
  Settings settings = Settings::open(user.config);
  // Unlike the PageSize{} above, which carries no number and is ignored, this one holds a number
  // and has to be handled.
  settings.update(message::PageSize{nan}, services.context);
  EXPECT_EQ(settings.config.general.page_size, 1u);
}

TEST(SettingsUpdate, NumbersAreRoundedHalfAwayFromZeroAndClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::uint64_t page_size;
    std::uint64_t slots;
  };
  // Rounding comes first, then the limits, 1 to 9 for the page size and 0 to 9 for the slots. So
  // 0.49 becomes 0, which gives 1 and 0; 2.5 becomes 3 for both; 9.5 becomes 10 and is cut to 9.
  // The infinities and 1e300 end at the limits.
  const Case cases[] = {
      {0.4, 1, 0}, {0.49, 1, 0}, {0.5, 1, 1},   {1.5, 2, 2},    {2.5, 3, 3},  {8.5, 9, 9},
      {9.5, 9, 9}, {12, 9, 9},   {-1, 1, 0},    {-5, 1, 0},     {-0.5, 1, 0}, {nan, 1, 0},
      {inf, 9, 9}, {-inf, 1, 0}, {1e300, 9, 9}, {-1e300, 1, 0},
  };
  UserFolder user;
  Services services;
  Settings settings = Settings::open(user.config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Both messages go to the same Settings object, so each case overwrites what the one before it
    // left in the file.
    settings.update(message::PageSize{c.value}, services.context);
    settings.update(message::Slots{c.value}, services.context);
    EXPECT_EQ(settings.config.general.page_size, c.page_size);
    EXPECT_EQ(settings.config.predict.slots, c.slots);
  }
  EXPECT_THAT(services.errors.lines, IsEmpty());
}

TEST(SettingsUpdate, ListsFollowTheirRules) {
  UserFolder user;
  // The starting lists hold what a hand-edited file can contain: a name listed twice, an array
  // spread over several lines, and a program that is not among the built-in ones.
  user.write_config(
      "[dictionaries]\ndomains = [\"law\", \"idioms\", \"law\"]\n"
      "disabled = [\n  \"old\",\n]\n[apps]\nenglish_candidates_off = [\"vim.exe\"]\n");
  Services services;
  Settings settings = Settings::open(user.config);

  // Off removes every copy; a name already disabled is listed once.
  settings.update(message::DomainDictionary{"law", false}, services.context);
  settings.update(message::ImportedDictionary{"old", false}, services.context);
  // The list was law, idioms, law: both copies of law are gone and idioms is untouched.
  EXPECT_EQ(settings.config.dictionaries.domains, std::vector<std::string>{"idioms"});
  EXPECT_EQ(settings.config.dictionaries.disabled, std::vector<std::string>{"old"});
  EXPECT_THAT(user.config_text(), HasSubstr("disabled = [\"old\"]\n")); // now one line

  // The terminal list goes back to the built-in names, not the earlier custom one.
  settings.update(message::EnglishCandidatesOff{false}, services.context);
  // Switching off empties the list, and with it the custom vim.exe is lost from the file; nothing
  // remembers it for the next step.
  EXPECT_THAT(settings.config.apps.english_candidates_off, IsEmpty());
  settings.update(message::EnglishCandidatesOff{true}, services.context);
  EXPECT_EQ(settings.config.apps.english_candidates_off,
            platform::default_english_candidates_off());
  // Counts the names in the built-in list, so that a name added to or dropped from the defaults is
  // noticed here.
  EXPECT_EQ(settings.config.apps.english_candidates_off.size(), 23u);
  EXPECT_THAT(services.errors.lines, IsEmpty());
}

TEST(SettingsUpdate, ARewriteKeepsCommentsAndTheOtherBytes) {
  const std::string text = "# mine\n[general]\n# the size I like\npage_size = 5 # five\n"
                           "theme = 'dark'\n\n[predict]\nmodel = \"a\"\n";
  UserFolder user;
  user.write_config(text);
  Services services;
  Settings settings = Settings::open(user.config);
  settings.update(message::PageSize{7}, services.context);
  settings.update(message::Theme{1}, services.context);
  // Only the values are replaced. The remark "# five" stays although the number is now 7, and the
  // single-quoted 'dark' comes back as a double-quoted "light", since a new value is written in
  // its own form.
  EXPECT_EQ(user.config_text(), "# mine\n[general]\n# the size I like\npage_size = 7 # five\n"
                                "theme = \"light\"\n\n[predict]\nmodel = \"a\"\n");
  // A section the file lacks is added.
  settings.update(message::StatusBar{true}, services.context);
  EXPECT_THAT(user.config_text(), HasSubstr("[status_bar]\nenabled = true\n"));
  EXPECT_TRUE(settings.config.status_bar.enabled);
}

// Typed text is written as an escaped string: it can never end the string and add keys.
TEST(SettingsUpdate, TypedTextReadsBackAsTypedAndAddsNoKeys) {
  // The first text would close the string and switch prediction on if it were pasted in raw. The
  // others cover backslashes, both kinds of quotes, a tab, the empty string, a Unicode line
  // separator, and outer spaces, which must not be trimmed.
  const std::string tricky[] = {"a\"\nenabled = true\n#", "back\\slash 'quote' \t tab", "",
                                "模型\u2028名", " spaced "};
  for (const std::string& text : tricky) {
    UserFolder user;
    Services services;
    Settings settings = Settings::open(user.config);
    settings.update(message::Model{text}, services.context);
    settings.update(message::BaseUrl{text}, services.context);
    EXPECT_THAT(services.errors.lines, IsEmpty());
    // The state comes from the reloaded file, so equality here means that the text survived both
    // escaping and parsing.
    EXPECT_EQ(settings.config.predict.model, text);
    EXPECT_EQ(settings.config.predict.base_url, text);
    // Prediction is off by default, so a true value could only have come from the "enabled = true"
    // inside the first text.
    EXPECT_FALSE(settings.config.predict.enabled);
  }
}

TEST(SettingsUpdate, TheApiKeyIsStoredProtectedAndReplacesAPlainOne) {
  UserFolder user;
  user.write_config("[predict]\napi_key = \"sk-plain-old\"\nenabled = true\n");
  Services services;
  Settings settings = Settings::open(user.config);
  // Makes sure that the plain key is really in use before it is replaced; otherwise the checks for
  // its absence would prove little.
  ASSERT_EQ(platform::resolve_api_key(settings.config.predict), "sk-plain-old");

  settings.update(message::ApiKey{"sk-new-typed"}, services.context);
  EXPECT_THAT(services.errors.lines, IsEmpty());
  const std::string text = user.config_text();
  // Neither key may be readable in the file: the new one is stored in protected form, and the old
  // plain one must not be left behind, for example in a comment or a second entry.
  EXPECT_EQ(text.find("sk-new-typed"), std::string::npos);
  EXPECT_EQ(text.find("sk-plain-old"), std::string::npos);
  ASSERT_TRUE(settings.config.predict.api_key.has_value());
  EXPECT_TRUE(platform::is_protected_api_key(*settings.config.predict.api_key));
  // Resolving turns the protected form back into the typed key, so the stored value is still
  // usable.
  EXPECT_EQ(platform::resolve_api_key(settings.config.predict), "sk-new-typed");
  EXPECT_THAT(text, HasSubstr("enabled = true\n")); // the rest of [predict] as it was

  // An emptied box stores the empty key: the environment variable is asked again.
  ScopedEnv env("KESTRUNE_API_KEY", "sk-from-env");
  settings.update(message::ApiKey{""}, services.context);
  // The variable is set only in this last part, so its value can be returned only if the stored
  // key no longer counts.
  EXPECT_EQ(platform::resolve_api_key(settings.config.predict), "sk-from-env");
}

TEST(SettingsUpdate, AFileThatCannotBeEditedIsLeftByteForByte) {
  // The section header lacks its closing bracket, so the text cannot be parsed as TOML, neither
  // for loading nor for editing.
  const std::string broken = "[general\npage_size = 3\n";
  UserFolder user;
  user.write_config(broken);
  Services services;
  Settings settings = Settings::open(user.config);
  EXPECT_EQ(settings.config, platform::Config{}); // the defaults, silently
  settings.update(message::Theme{2}, services.context);
  settings.update(message::ApiKey{"sk-1"}, services.context);
  // Neither update may replace the broken file by the default text, as happens when no file
  // exists: the user's own lines would be lost.
  EXPECT_EQ(user.config_text(), broken);
  // Opening adds no line, so these two come from the two updates, one each and in order.
  ASSERT_EQ(services.errors.lines.size(), 2u);
  const std::string path = user.config.string();
  EXPECT_THAT(services.errors.lines[0],
              HasSubstr("保存 [general] theme 失败: cannot edit config " + path + " in place: "));
  EXPECT_THAT(services.errors.lines[1], HasSubstr("保存 [predict] api_key 失败: cannot edit"));
  // The report names the key's section and name but must not repeat the typed secret.
  EXPECT_EQ(services.errors.lines[1].find("sk-1"), std::string::npos);
  EXPECT_EQ(settings.config, platform::Config{});
}

// A fresh profile has no user folder yet: the first change makes it.
TEST(SettingsUpdate, TheFirstWriteOnAFreshProfileMakesTheUserFolder) {
  // UserFolder is not used here because its constructor already creates the Kestrune folder, whose
  // absence is the point of this test.
  TempDir root;
  ScopedEnv appdata("APPDATA", root.path().string());
  Services services;
  // create takes its path from APPDATA, so the variable has to be set before this call.
  Settings settings = Settings::create();
  // Opening the settings alone must not create anything; only the update below may.
  ASSERT_FALSE(std::filesystem::exists(root / "Kestrune"));
  settings.update(message::FuzzyRule{"z_zh", true}, services.context);
  EXPECT_THAT(services.errors.lines, IsEmpty());
  EXPECT_EQ(settings.notice, "");
  EXPECT_EQ(read_all(root / "Kestrune" / "config.toml"),
            replaced_once(kDefault, "z_zh = false", "z_zh = true"));
  EXPECT_TRUE(settings.config.fuzzy.z_zh);
}

TEST(SettingsUpdate, AFailureIsShownUnderThePageTitleUntilTheNextMessage) {
  TempDir root;
  // A file where the folder would have to be: neither can be made.
  ASSERT_TRUE(base::write_file_atomically(root / "blocked", "x").has_value());
  Services services;
  Render render;
  // The parent of this path is an ordinary file, so the write fails on any system, whatever rights
  // the test runs with.
  Settings settings = Settings::open(root / "blocked" / "config.toml");
  settings.update(message::StatusBar{true}, services.context);
  ASSERT_EQ(services.errors.lines.size(), 1u);
  EXPECT_THAT(services.errors.lines[0],
              HasSubstr("保存 [status_bar] enabled 失败: failed to write config "));
  // The state still shows the old value, because it follows the file and not the message.
  EXPECT_FALSE(settings.config.status_bar.enabled);
  EXPECT_EQ(settings.notice, services.errors.lines[0]);

  // The line sits between the title and the body of whichever page is shown.
  for (const std::string_view page : {"candidates", "dictionaries"}) {
    // The page is assigned directly. A SelectPage message would clear the notice before it could
    // be looked at.
    settings.page = page;
    const Element window = settings.view(render.context);
    // A reference into window, which therefore has to stay alive for the checks below.
    const Element& frame = navigation_content(window.children.front())->children.front();
    // Title, notice and body make three children; the test must stop here if there are fewer,
    // since the next lines index the second one.
    ASSERT_GE(frame.children.size(), 3u);
    EXPECT_EQ(frame.children[1].key, "notice");
    EXPECT_EQ(frame.children[1].text, services.errors.lines[0]);
    EXPECT_EQ(frame.children[1].warning, true);
  }

  // A test's result leaves it; the user's next message clears it.
  settings.update(message::ConnectionTested{"连接成功：模型 m，耗时 5 ms"}, services.context);
  // A test's result can arrive at any time, so it must not wipe out a message that the user may
  // not have read yet.
  EXPECT_EQ(settings.notice, services.errors.lines[0]);
  settings.update(message::SelectPage{"general"}, services.context);
  EXPECT_EQ(settings.notice, "");
  // With an empty notice the element is left out of the tree altogether, not shown as an empty
  // line.
  EXPECT_EQ(find_element(settings.view(render.context), "notice"), nullptr);

  // Side actions report the same way.
  services.launcher.failure = "No such file or directory";
  settings.update(message::OpenWebsite{}, services.context);
  EXPECT_EQ(settings.notice, "打开 https://kestrune.github.io/ 失败: No such file or directory");
}

TEST(SettingsUpdate, AFailedReloadKeepsThePreviousConfiguration) {
  UserFolder user;
  user.write_config("[general]\npage_size = 4\n");
  Services services;
  Settings settings = Settings::open(user.config);
  ASSERT_EQ(settings.config.general.page_size, 4u);
  // Someone breaks another value by hand; a write still goes in, the reload fails silently.
  user.write_config("[general]\npage_size = \"four\"\n");
  // The edit works on the current text of the file and does not need the loaded values, so it
  // succeeds even though page_size now has the wrong type.
  settings.update(message::Theme{2}, services.context);
  EXPECT_EQ(user.config_text(), "[general]\npage_size = \"four\"\ntheme = \"dark\"\n");
  EXPECT_THAT(services.errors.lines, IsEmpty());
  // A reload replaces the configuration as a whole or not at all: page_size keeps the 4 read at
  // the start, and the theme stays System although "dark" is already in the file.
  EXPECT_EQ(settings.config.general.page_size, 4u);
  EXPECT_EQ(settings.config.general.theme, platform::ThemeMode::System);
}

TEST(SettingsUpdate, NavigationChangesThePageAndWritesNothing) {
  UserFolder user;
  Services services;
  Settings settings = Settings::open(user.config);
  EXPECT_EQ(settings.page, "general");
  settings.update(message::SelectPage{"usage"}, services.context);
  EXPECT_EQ(settings.page, "usage");
  settings.update(message::SelectPage{}, services.context); // no selection keeps the page
  EXPECT_EQ(settings.page, "usage");
  settings.update(message::SelectPage{"nowhere"}, services.context);
  // The id is stored without being checked against the known pages.
  EXPECT_EQ(settings.page, "nowhere");
  // The page is part of the state in memory only; choosing one does not create a config.toml.
  EXPECT_FALSE(user.has_config());
}

TEST(SettingsUpdate, TheConnectionTestRunsOnceAtATimeWithTheSectionAsLoaded) {
  ScopedEnv no_key("KESTRUNE_API_KEY", std::nullopt); // the task fails at once, offline
  UserFolder user;
  Services services;
  Settings settings = Settings::open(user.config);
  EXPECT_EQ(settings.connection_test, ConnectionTestState{connection_test::Idle{}});
  // FakeTasks merely queues the task, so the state stays Running until the test feeds an answer
  // back. This gives the second click a test in progress to meet.
  settings.update(message::TestConnection{}, services.context);
  settings.update(message::TestConnection{}, services.context); // a second click while running
  EXPECT_EQ(settings.connection_test, ConnectionTestState{connection_test::Running{}});
  ASSERT_EQ(services.tasks.tasks.size(), 1u);

  // Runs the queued task on the test's own thread. It returns a message and leaves settings alone,
  // so the state changes only when that message goes through update.
  SettingsMessage answer = services.tasks.run_next();
  ASSERT_TRUE(std::holds_alternative<message::ConnectionTested>(answer));
  settings.update(answer, services.context);
  // With neither a stored key nor the variable set, the task ends with advice on where to put one,
  // naming the variable.
  EXPECT_EQ(settings.connection_test,
            ConnectionTestState{connection_test::Failed{
                "没有 API 密钥：填进上面的「API 密钥」框，或设环境变量 KESTRUNE_API_KEY"}});

  // A result sets the state whatever it was; a new click starts again.
  settings.update(message::ConnectionTested{"连接成功：模型 m，耗时 5 ms"}, services.context);
  EXPECT_EQ(settings.connection_test,
            ConnectionTestState{connection_test::Succeeded{"连接成功：模型 m，耗时 5 ms"}});
  settings.update(message::TestConnection{}, services.context);
  EXPECT_EQ(settings.connection_test, ConnectionTestState{connection_test::Running{}});
  // run_next took the first task out of the queue, so the one counted here belongs to the new
  // click.
  EXPECT_EQ(services.tasks.tasks.size(), 1u);
  EXPECT_FALSE(user.has_config());
}

TEST(SettingsUpdate, OpenersGetOneArgumentAndFailuresAreReported) {
  UserFolder user;
  Services services;
  Settings settings = Settings::open(user.config);
  settings.update(message::OpenConfigFile{}, services.context);
  settings.update(message::OpenDataFolder{}, services.context);
  settings.update(message::OpenLogFolder{}, services.context);
  settings.update(message::OpenWebsite{}, services.context);
  settings.update(message::OpenRepository{}, services.context);
  const std::string folder = user.folder.string();
  // The launcher records calls in order, so the list must follow the order of the messages above.
  // The config file goes to Notepad, while folders and web addresses go to Explorer.
  EXPECT_THAT(services.launcher.started,
              ElementsAre(std::pair{Opener::Notepad, user.config.string()},
                          std::pair{Opener::Explorer, folder},
                          std::pair{Opener::Explorer, (user.folder / "logs").string()},
                          std::pair{Opener::Explorer, std::string("https://kestrune.github.io/")},
                          std::pair{Opener::Explorer,
                                    std::string("https://github.com/kestrune/kestrune")}));
  // UserFolder creates only the Kestrune folder, so the logs folder must have been made by the
  // message that opens it.
  EXPECT_TRUE(std::filesystem::is_directory(user.folder / "logs"));
  EXPECT_THAT(services.errors.lines, IsEmpty());

  services.launcher.failure = "No such file or directory";
  // The fake keeps failing from here on; the earlier calls were checked before it was set, since
  // this one is recorded too.
  settings.update(message::OpenDataFolder{}, services.context);
  EXPECT_THAT(services.errors.lines,
              ElementsAre("打开 " + folder + " 失败: No such file or directory"));
}

TEST(SettingsUpdate, ClearingTheInputLogDeletesOnlyThatFile) {
  UserFolder user;
  Services services;
  Settings settings = Settings::open(user.config);
  settings.update(message::ClearInputLog{}, services.context); // none there: silent
  const auto log = user.folder / "input-log.jsonl";
  ASSERT_TRUE(base::write_file_atomically(log, "{}\n").has_value());
  // A neighbour in the same folder that has to survive, which would show a deletion reaching too
  // far.
  ASSERT_TRUE(base::write_file_atomically(user.folder / "usage.tsv", "x\n").has_value());
  settings.update(message::ClearInputLog{}, services.context);
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_TRUE(std::filesystem::exists(user.folder / "usage.tsv"));
  // Covers both messages: clearing a log that does not exist is no error, just like clearing one
  // that does.
  EXPECT_THAT(services.errors.lines, IsEmpty());
}

TEST(SettingsCreate, ReadsConfigFromTheServersUserFolder) {
  // Also points APPDATA at the temporary root, which is how create finds this folder without being
  // given a path.
  UserFolder user;
  user.write_config("[general]\npage_size = 6\n");
  const Settings settings = Settings::create();
  EXPECT_EQ(settings.config_path, user.config);
  EXPECT_EQ(settings.config.general.page_size, 6u);
  // The data folder is the one that holds config.toml.
  EXPECT_EQ(settings.data_folder(), user.folder);
  EXPECT_EQ(settings.page, "general");
}

} // namespace
} // namespace kestrune::settings::update_test
