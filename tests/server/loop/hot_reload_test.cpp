// Hot reload of config.toml at the dispatcher's ticks, with a real file in a temporary folder
// and a FakeClock: what is re-applied and in which cases, a broken file reported once, a
// deleted file giving the defaults, at most one look a second, the sections whose change
// alone restarts the cloud workers, reloads the extra dictionaries or switches the model, and
// the log level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/tick.h"
#include "apps/server/startup/log_filter.h"
#include "apps/server/startup/log_output.h"
#include "kestrune/base/env.h"
#include "kestrune/base/log.h"
#include "kestrune/learning/input_log.h"
#include "kestrune/platform/config.h"
#include "tests/server/support/dispatcher_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

using namespace std::chrono_literals;

constexpr SessionId kTypingSession{1};

constexpr std::string_view kReloaded = "配置已热加载";
constexpr std::string_view kParseFailed = "配置热加载解析失败，保持原配置";
constexpr std::string_view kPredictOff = "云联想未开启（[predict] enabled = false）";
constexpr std::string_view kDictionariesReloaded = "附加词库已热重装";

class HotReloadTest : public ::testing::Test {
protected:
  // Writes config.toml with `text`, loads it as the start-up would, and watches it.
  void start_with(std::string_view text) {
    write_config(text);
    auto config = platform::load_config(config_path());
    ASSERT_TRUE(config.has_value()) << platform::to_string(config.error());
    watch_config_file(h.dispatcher, *config, config_path(), dir / "installed", dir / "user",
                      input_log_path());
  }

  // Each write gets a modification time of its own, however coarse the file system's clock.
  void write_config(std::string_view text) {
    dir.write("config.toml", text);
    std::filesystem::last_write_time(config_path(), base_time + std::chrono::seconds(++writes));
  }

  // One tick a whole second after the last check.
  void tick_after_a_second() {
    h.clock->advance(1s);
    dispatcher_tick(h.dispatcher);
  }

  std::filesystem::path config_path() const { return dir / "config.toml"; }
  std::filesystem::path input_log_path() const { return dir / "input-log.jsonl"; }
  std::size_t count(std::string_view message) const { return logs->with_message(message).size(); }

  base::ScopedLogCapture logs;
  testing::TempDir dir;
  testing::DispatcherHarness h = testing::make_dispatcher();
  std::filesystem::file_time_type base_time = std::filesystem::file_time_type::clock::now();
  int writes = 0;
};

TEST_F(HotReloadTest, AChangedFileIsAppliedToTheEngineAndTheStyle) {
  start_with("[general]\npage_size = 9\n");
  write_config("[general]\npage_size = 5\nshuangpin = \"xiaohe\"\ntheme = \"dark\"\n"
               "[fuzzy]\nz_zh = true\nin_ing = true\n"
               "[shortcut]\nexpression = \"i\"\nquestion = \"u\"\n"
               "[status_bar]\nenabled = true\n");
  tick_after_a_second();

  const core::Engine& engine = h.dispatcher.engine;
  EXPECT_TRUE(engine.fuzzy_rules.z_zh);
  EXPECT_TRUE(engine.fuzzy_rules.in_ing);
  EXPECT_FALSE(engine.fuzzy_rules.n_l);
  EXPECT_EQ(engine.scheme, 0); // xiaohe
  EXPECT_EQ(engine.expression_key, 'i');
  EXPECT_EQ(h.dispatcher.style.page_size, 5u);
  EXPECT_EQ(h.dispatcher.style.theme, platform::ThemeMode::Dark);
  EXPECT_TRUE(h.dispatcher.style.status_bar_enabled);
  // The status bar is told (hidden here: no client has said which input method is active).
  EXPECT_GE(h.log->count("status.hide") + h.log->count("status.update"), 1u);
  EXPECT_EQ(count(kReloaded), 1u);
  // [predict] and [dictionaries] did not change: nothing of theirs is redone.
  EXPECT_EQ(count(kPredictOff), 0u);
  EXPECT_EQ(count(kDictionariesReloaded), 0u);
}

TEST_F(HotReloadTest, LooksAtMostOnceASecondAndAppliesTwoSavesOnce) {
  start_with("[general]\npage_size = 9\n");
  write_config("[general]\npage_size = 4\n");
  write_config("[general]\npage_size = 3\n");

  h.clock->advance(999ms);
  dispatcher_tick(h.dispatcher);
  EXPECT_EQ(count(kReloaded), 0u);
  EXPECT_EQ(h.dispatcher.style.page_size, 9u);

  h.clock->advance(1ms);
  dispatcher_tick(h.dispatcher);
  EXPECT_EQ(count(kReloaded), 1u);
  EXPECT_EQ(h.dispatcher.style.page_size, 3u);

  // An unchanged file is not read again.
  tick_after_a_second();
  tick_after_a_second();
  EXPECT_EQ(count(kReloaded), 1u);
}

TEST_F(HotReloadTest, ABrokenFileIsReportedOnceAndKeptOutUntilFixed) {
  start_with("[general]\npage_size = 6\n");
  write_config("[general]\npage_size = = 2\n");
  tick_after_a_second();
  tick_after_a_second();
  tick_after_a_second();

  const auto errors = logs->with_message(kParseFailed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, base::LogLevel::Error);
  EXPECT_EQ(errors[0].target, "kestrune_windows_server::dispatch::reload");
  EXPECT_NE(errors[0].field("error"), nullptr);
  EXPECT_EQ(count(kReloaded), 0u);

  write_config("[general]\npage_size = 2\n");
  tick_after_a_second();
  EXPECT_EQ(count(kParseFailed), 1u);
  EXPECT_EQ(count(kReloaded), 1u);
  EXPECT_EQ(h.dispatcher.style.page_size, 2u);
}

TEST_F(HotReloadTest, DeletingTheFileReappliesTheDefaults) {
  start_with("[general]\npage_size = 4\nshuangpin = \"ziranma\"\n");
  h.dispatcher.engine.set_shuangpin_scheme(1);
  h.dispatcher.style.page_size = 4;

  std::filesystem::remove(config_path());
  tick_after_a_second();

  EXPECT_EQ(count(kReloaded), 1u);
  EXPECT_EQ(h.dispatcher.style.page_size, 9u);
  EXPECT_EQ(h.dispatcher.engine.scheme, core::kFullPinyin);
  tick_after_a_second(); // still gone: nothing new
  EXPECT_EQ(count(kReloaded), 1u);
}

TEST_F(HotReloadTest, OnlyAPredictChangeRestartsTheCloudSlots) {
  base::unset_env("KESTRUNE_HOT_RELOAD_TEST_KEY");
  const std::string env = "api_key_env = \"KESTRUNE_HOT_RELOAD_TEST_KEY\"\n";
  start_with("[predict]\n" + env);

  write_config("[general]\ntheme = \"light\"\n[predict]\n" + env);
  tick_after_a_second();
  EXPECT_EQ(count(kReloaded), 1u);
  EXPECT_EQ(count(kPredictOff), 0u);

  write_config("[general]\ntheme = \"light\"\n[predict]\n" + env + "timeout_ms = 800\n");
  tick_after_a_second();
  EXPECT_EQ(count(kPredictOff), 1u);

  // Switched on without a key: both slots report it and stay no-ops.
  write_config("[predict]\nenabled = true\n" + env + "timeout_ms = 800\n");
  tick_after_a_second();
  EXPECT_EQ(count("云联想接入失败（缺 API key？），退回本地候选"), 1u);
  EXPECT_EQ(count("释义兜底未启用"), 1u);
  EXPECT_FALSE(h.dispatcher.engine.prediction_enabled());
  EXPECT_FALSE(h.dispatcher.engine.gloss_fallback().is_enabled());
  EXPECT_EQ(count(kReloaded), 3u);
}

TEST_F(HotReloadTest, ReorderingDomainsReloadsTheExtraDictionaries) {
  std::filesystem::create_directories(dir / "installed");
  dir.write("installed/law.tsv", "法律\tfa lv\t100\n");
  dir.write("installed/med.tsv", "医学\tyi xue\t100\n");
  start_with("[dictionaries]\ndomains = [\"law\", \"med\"]\n");
  EXPECT_TRUE(h.dispatcher.engine.extra_dictionaries.empty());

  write_config("[general]\ntheme = \"dark\"\n[dictionaries]\ndomains = [\"law\", \"med\"]\n");
  tick_after_a_second();
  EXPECT_EQ(count(kDictionariesReloaded), 0u); // same list: nothing reloaded

  write_config("[dictionaries]\ndomains = [\"med\", \"law\"]\n");
  tick_after_a_second();
  const auto reloaded = logs->with_message(kDictionariesReloaded);
  ASSERT_EQ(reloaded.size(), 1u);
  EXPECT_EQ(*reloaded[0].field("count"), "2");
  EXPECT_EQ(h.dispatcher.engine.extra_dictionaries.size(), 2u);

  write_config("[dictionaries]\ndomains = [\"med\", \"law\"]\ndisabled = [\"mine\"]\n");
  tick_after_a_second();
  EXPECT_EQ(count(kDictionariesReloaded), 2u);
}

TEST_F(HotReloadTest, SwitchingTheModelOffWhileLoadingInstallsNothing) {
  start_with("[model]\nenabled = true\n");
  auto [sender, receiver] = base::make_channel<ModelLoadResult>();
  h.dispatcher.model_loader.emplace(std::move(receiver)); // a load in progress

  write_config("[model]\nenabled = false\n");
  tick_after_a_second();
  EXPECT_EQ(count("本地整句模型已卸载（[model] enabled = false）"), 1u);
  EXPECT_FALSE(h.dispatcher.model_enabled);
  EXPECT_FALSE(h.dispatcher.model_loader.has_value());
  // The loader finishing later finds nobody listening; nothing is installed.
  EXPECT_FALSE(sender.send(std::unexpected(neural::NeuralError::model("late"))));
  tick_after_a_second();
  EXPECT_FALSE(h.dispatcher.engine.rescore_worker.has_value());

  // On again: loading is due once more (here there is no model to load).
  write_config("[model]\nenabled = true\n");
  tick_after_a_second();
  EXPECT_TRUE(h.dispatcher.model_enabled);
  EXPECT_EQ(count("没有本地整句模型文件，不重排"), 1u);
}

// Nothing typed after the switch is turned off reaches the file; turned on, it records again.
TEST_F(HotReloadTest, TheInputLogClosesWhenTurnedOffAndOpensWhenTurnedOn) {
  start_with("[general]\ninput_log = true\n");
  core::Engine& engine = h.dispatcher.engine;
  engine.set_input_log(std::make_unique<learning::InputLog>( // as the start-up opens it
      learning::open_input_log(input_log_path(), *h.clock)));
  dispatch_client_message(h.dispatcher, testing::open_session(kTypingSession, "notepad.exe"));
  // The lines of one kind of event in the file, once what is buffered has gone there.
  auto lines_of = [&](std::string_view event) {
    engine.input_log().flush();
    std::vector<std::string> found;
    std::istringstream file(testing::read_all(input_log_path()));
    for (std::string line; std::getline(file, line);) {
      if (line.find("\"event\":\"" + std::string(event) + "\"") != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  };
  testing::type_keys(h.dispatcher, kTypingSession, "nihao ");
  ASSERT_EQ(lines_of("commit").size(), 1u);

  write_config("[general]\ninput_log = false\n");
  tick_after_a_second();
  EXPECT_EQ(count("输入日志已关闭（[general] input_log = false）"), 1u);
  EXPECT_FALSE(engine.input_log().is_open());
  testing::type_keys(h.dispatcher, kTypingSession, "zhong ,"); // a commit and a passthrough comma
  EXPECT_EQ(lines_of("commit").size(), 1u);

  write_config("[general]\ninput_log = true\n");
  tick_after_a_second();
  EXPECT_TRUE(engine.input_log().is_open());
  EXPECT_EQ(lines_of("session").size(), 1u);
  testing::type_keys(h.dispatcher, kTypingSession, "shi ");
  const auto commits = lines_of("commit");
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_THAT(commits[1], ::testing::HasSubstr("\"text\":\"是\""));
  const std::string file = testing::read_all(input_log_path());
  EXPECT_EQ(file.find("中"), std::string::npos) << file;
  EXPECT_EQ(file.find("，"), std::string::npos) << file;

  // An unrelated change leaves the log as it is.
  write_config("[general]\ninput_log = true\ntheme = \"dark\"\n");
  tick_after_a_second();
  EXPECT_TRUE(engine.input_log().is_open());
  EXPECT_EQ(lines_of("session").size(), 1u);
}

// The server's own filter follows [general] log_level from the next event on; a valid
// KESTRUNE_LOG outranks the file, as at the start.
TEST_F(HotReloadTest, TheLogLevelFollowsTheFileUnlessTheVariableSetsIt) {
  const struct {
    const char* name;
    std::optional<std::string_view> variable;
    bool debug_after_switch_on;
  } cases[] = {
      {"no variable", std::nullopt, true},
      {"a variable that does not parse", "=nonsense=", true},
      {"a valid variable", "warn,kestrune_server=info", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv variable(std::string(kLogFilterVariable), c.variable);
    // As the start-up installs it, with the filter of the configured level.
    start_with("[general]\nlog_level = \"info\"\n");
    auto guard = start_file_logging(
        choose_log_filter(base::get_env(kLogFilterVariable), platform::LogLevel::Info),
        dir / "logs");
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_FALSE(base::log_enabled(base::LogLevel::Debug, "kestrune_server"));

    write_config("[general]\nlog_level = \"debug\"\n");
    tick_after_a_second();
    EXPECT_EQ(base::log_enabled(base::LogLevel::Debug, "kestrune_server"), c.debug_after_switch_on);
    EXPECT_TRUE(base::log_enabled(base::LogLevel::Info, "kestrune_server"));

    write_config("[general]\nlog_level = \"info\"\n");
    tick_after_a_second();
    EXPECT_FALSE(base::log_enabled(base::LogLevel::Debug, "kestrune_server"));
    EXPECT_TRUE(base::log_enabled(base::LogLevel::Info, "kestrune_server"));
  }
}

TEST(HotReload, WithoutAWatchedFileNothingHappens) {
  auto h = testing::make_dispatcher();
  base::ScopedLogCapture logs;
  h.clock->advance(5s);
  dispatcher_tick(h.dispatcher);
  EXPECT_TRUE(logs->records().empty());
}

} // namespace
} // namespace kestrune::server
