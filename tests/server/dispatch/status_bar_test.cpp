/*
 * Checks what status bar clicks, drags and mode changes do to the dispatcher, to the view pushed
 * to the bar and to the configuration file. Each dispatcher test builds a harness on the fixture
 * dictionary, puts the dispatcher into a mode by writing its fields, sends an event or pushes the
 * view, then reads the harness log, where `calls` holds call names in order and `views` holds the
 * pushed contents. A test that expects a write to disk must first set the reload state, since that
 * is where the configuration path is kept. Log capture is the second witness: it shows that a
 * switch was recorded or that a write failed.
 */
#include "apps/server/dispatch/status_bar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/server/dispatch/dispatcher.h"
#include "kestrune/base/log.h"
#include "kestrune/platform/config.h"
#include "tests/server/support/dispatcher_fixture.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

using testing::DispatcherHarness;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::make_dispatcher;
using testing::read_all;
using testing::TempDir;

// Log records are matched on this exact target as well as on their message text.
constexpr std::string_view kStatusTarget = "kestrune_windows_server::dispatch::status";

// The two punctuation values agree with the style a harness starts with, so a toggle moves memory
// and file to the same value. The comments are there to show that an edit leaves the rest of the
// text alone, and `[status_bar]` has no `x` or `y`, so a drag has to add them.
constexpr std::string_view kConfigText = "# my settings\n"
                                         "[general]\n"
                                         "full_width_punctuation = true # Chinese\n"
                                         "english_full_width_punctuation = false\n"
                                         "\n"
                                         "[status_bar]\n"
                                         "enabled = true\n";

// Writes the mode straight into the dispatcher instead of sending a message, so the call log is
// still empty when a test performs its own action.
DispatcherHarness bar_dispatcher(std::uint8_t mode) {
  DispatcherHarness h =
      make_dispatcher(testing::kFixtureDictionary, CandidateStyle{.status_bar_enabled = true});
  h.dispatcher.status_mode = mode;
  return h;
}

// Gives the dispatcher a file to write back to. Only the path is set; `bar_dispatcher` alone
// leaves `reload` empty, and then changes stay in memory.
void watch(Dispatcher& dispatcher, const std::filesystem::path& config) {
  dispatcher.reload = ReloadState{.config_path = config};
}

// Reports a file that doesn't load as a test failure but still returns a default configuration, so
// the caller goes on to its own comparisons instead of dereferencing an empty result.
platform::Config load(const std::filesystem::path& path) {
  auto config = platform::load_config(path);
  EXPECT_TRUE(config.has_value()) << (config ? "" : platform::to_string(config.error()));
  return config ? *config : platform::Config{};
}

// Schemes 0 to 3 have names. 4 is the first number past them and 200 is far outside, and both must
// give no name rather than a wrong one.
TEST(StatusBarTest, SchemeDisplayNames) {
  const std::vector<std::pair<std::uint8_t, std::optional<std::string>>> cases = {
      {0, "小鹤双拼"}, {1, "自然码"},     {2, "微软双拼"},
      {3, "搜狗双拼"}, {4, std::nullopt}, {200, std::nullopt},
  };
  for (const auto& [scheme, name] : cases) {
    EXPECT_EQ(scheme_display_name(scheme), name) << int{scheme};
  }
}

TEST(StatusBarTest, PushShowsTheModeAndItsPunctuationOrHides) {
  struct Case {
    std::string_view name;
    // 0 is Chinese, 1 is English and 2 means another input method is active.
    std::uint8_t mode;
    bool enabled;
    std::optional<StatusView> view; // none: hidden
  };
  // The two punctuation flags differ on purpose: the expected `full_width` is true in mode 0 and
  // false in mode 1, so a view that read the wrong flag would fail. The negative `x` checks that a
  // signed position reaches the view unchanged.
  const CandidateStyle style{.full_width_punctuation = true,
                             .english_full_width_punctuation = false,
                             .theme = platform::ThemeMode::Dark,
                             .status_bar_enabled = true,
                             .status_bar_position = StatusPosition{.x = -20, .y = 900},
                             .scheme = 1};
  // The last two cases each fail one condition while the other holds: mode 2 with the bar enabled,
  // and mode 0 with it disabled. Either one alone is enough to hide the bar.
  const std::vector<Case> cases = {
      {"Chinese", 0, true,
       StatusView{.scheme = "自然码",
                  .position = StatusPosition{.x = -20, .y = 900},
                  .mode = 0,
                  .full_width = true,
                  .theme = platform::ThemeMode::Dark}},
      {"English", 1, true,
       StatusView{.scheme = "自然码",
                  .position = StatusPosition{.x = -20, .y = 900},
                  .mode = 1,
                  .full_width = false,
                  .theme = platform::ThemeMode::Dark}},
      {"another input method", 2, true, std::nullopt},
      {"bar switched off", 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CandidateStyle case_style = style;
    case_style.status_bar_enabled = c.enabled;
    DispatcherHarness h = make_dispatcher(testing::kFixtureDictionary, case_style);
    h.dispatcher.status_mode = c.mode;

    push_status_view(h.dispatcher);

    // `ElementsAre` also fixes the number of calls, so a push makes one update or one hide, never
    // both.
    if (c.view) {
      EXPECT_THAT(h.log->calls, ElementsAre("status.update"));
      EXPECT_THAT(h.log->views, ElementsAre(*c.view));
    } else {
      EXPECT_THAT(h.log->calls, ElementsAre("status.hide"));
    }
  }
}

TEST(StatusBarTest, FullPinyinShowsNoSchemeName) {
  DispatcherHarness h = bar_dispatcher(0);
  h.dispatcher.style.scheme = 4;
  push_status_view(h.dispatcher);
  // An assertion rather than an expectation, because the next line indexes the first view.
  ASSERT_EQ(h.log->views.size(), 1u);
  EXPECT_EQ(h.log->views[0].scheme, std::nullopt);
}

// Uses the default harness style, in which the bar is off. Each of the two mode changes still
// sends its own hide, even though the bar was hidden already.
TEST(StatusBarTest, SwitchedOffBarIsHiddenOnModeChanged) {
  DispatcherHarness h = make_dispatcher();
  ASSERT_FALSE(h.dispatcher.style.status_bar_enabled);
  for (const bool english : {false, true}) {
    dispatch_client_message(h.dispatcher, ClientMessage{request::ModeChanged{
                                              .session = SessionId{1}, .english = english}});
  }
  EXPECT_THAT(h.log->calls, ElementsAre("status.hide", "status.hide"));
}

TEST(StatusBarTest, ModeClickWhileAnotherInputMethodIsActiveDoesNothing) {
  DispatcherHarness h = bar_dispatcher(2);
  // Capture starts after the harness is built, so the check for no records covers the click alone.
  base::ScopedLogCapture logs;

  handle_status_bar_event(h.dispatcher, UiEvent{UiEvent::ToggleMode{}});

  EXPECT_EQ(h.dispatcher.status_mode, 2);
  EXPECT_EQ(h.dispatcher.mode_sync, std::nullopt);
  EXPECT_THAT(h.log->calls, IsEmpty());
  EXPECT_THAT(logs->records(), IsEmpty());
}

// The first click takes mode 0 to 1 and leaves `mode_sync` true; the second takes it back to 0 and
// overwrites the request with false. The requests are not queued: the one SyncMode afterwards is
// answered with false, the latest value.
TEST(StatusBarTest, ModeClickSwitchesAtOnceAndKeepsTheLatestRequest) {
  base::ScopedLogCapture logs;
  DispatcherHarness h = bar_dispatcher(0);

  handle_status_bar_event(h.dispatcher, UiEvent{UiEvent::ToggleMode{}});
  EXPECT_EQ(h.dispatcher.status_mode, 1);
  EXPECT_EQ(h.dispatcher.mode_sync, true);
  ASSERT_EQ(h.log->views.size(), 1u);
  EXPECT_EQ(h.log->views[0].mode, 1);
  const auto events = logs->with_message("状态条：请求切换中英模式");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, kStatusTarget);
  EXPECT_EQ(*events[0].field("english"), "true");

  handle_status_bar_event(h.dispatcher, UiEvent{UiEvent::ToggleMode{}});
  EXPECT_EQ(h.dispatcher.status_mode, 0);
  EXPECT_EQ(h.dispatcher.mode_sync, false);
  const auto reply = dispatch_client_message(
      h.dispatcher, ClientMessage{request::SyncMode{.session = SessionId{1}}});
  EXPECT_EQ(std::get<ServerMessage::ModeSync>(reply.value().kind).english, false);
}

// Starting from Chinese true and English false, a click in mode 0 gives false and false, and a
// click in mode 1 gives true and true. The flag of the mode not in use must keep its value in
// memory and on disk.
TEST(StatusBarTest, PunctuationClickSwitchesTheCurrentModesKey) {
  struct Case {
    std::uint8_t mode;
    std::string_view key;
    bool chinese_after;
    bool english_after;
  };
  const std::vector<Case> cases = {
      {0, "full_width_punctuation", false, false},
      {1, "english_full_width_punctuation", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    base::ScopedLogCapture logs;
    // Created inside the loop, so each case starts from an unedited file.
    TempDir dir;
    const auto path = dir.write("config.toml", kConfigText);
    DispatcherHarness h = bar_dispatcher(c.mode);
    watch(h.dispatcher, path);

    handle_status_bar_event(h.dispatcher, UiEvent{UiEvent::TogglePunctuation{}});

    const bool english = c.mode == 1;
    EXPECT_EQ(h.dispatcher.style.full_width_punctuation, c.chinese_after);
    EXPECT_EQ(h.dispatcher.style.english_full_width_punctuation, c.english_after);
    ASSERT_EQ(h.log->views.size(), 1u);
    // The pushed view carries the new value of the flag that belongs to the current mode.
    EXPECT_EQ(h.log->views[0].full_width, english ? c.english_after : c.chinese_after);

    const platform::Config written = load(path);
    EXPECT_EQ(written.general.full_width_punctuation, c.chinese_after);
    EXPECT_EQ(written.general.english_full_width_punctuation, c.english_after);
    const std::string text = read_all(path);
    // The leading comment survives only if the write edits the existing text rather than
    // generating the file anew.
    EXPECT_THAT(text, HasSubstr("# my settings\n"));
    if (english) {
      // The trailing `# Chinese` has to be part of the match: `english_full_width_punctuation =
      // true` ends in the same key and value and would satisfy a shorter search.
      EXPECT_THAT(text, HasSubstr("full_width_punctuation = true # Chinese\n"));
    }
    const auto events = logs->with_message("状态条：切换全角标点");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(*events[0].field("english"), english ? "true" : "false");
    EXPECT_TRUE(logs->with_message("写回配置失败").empty());
  }
}

TEST(StatusBarTest, DragIsRememberedInTheConfigurationAcrossARestart) {
  TempDir dir;
  const auto path = dir.write("config.toml", kConfigText);
  DispatcherHarness h = bar_dispatcher(0);
  watch(h.dispatcher, path);

  handle_status_bar_event(h.dispatcher, UiEvent{UiEvent::Moved{.x = -20, .y = 900}});

  const StatusPosition dragged{.x = -20, .y = 900};
  EXPECT_EQ(h.dispatcher.style.status_bar_position, dragged);
  ASSERT_EQ(h.log->views.size(), 1u);
  EXPECT_EQ(h.log->views[0].position, dragged);
  // Both keys are new to the file, as the starting text has neither.
  EXPECT_THAT(read_all(path), HasSubstr("x = -20\n"));
  EXPECT_THAT(read_all(path), HasSubstr("y = 900\n"));
  // The next start takes the place from the file.
  EXPECT_EQ(candidate_style_from_config(load(path)).status_bar_position, dragged);
}

// With no reload state, both events still change the style and push a view each. Having nowhere to
// write is not a failure, so no warning is logged.
TEST(StatusBarTest, WithoutAConfigurationPathNothingIsWritten) {
  base::ScopedLogCapture logs;
  TempDir dir;
  DispatcherHarness h = bar_dispatcher(0);
  ASSERT_FALSE(h.dispatcher.reload);

  handle_status_bar_event(h.dispatcher, UiEvent{UiEvent::TogglePunctuation{}});
  handle_status_bar_event(h.dispatcher, UiEvent{UiEvent::Moved{.x = 3, .y = 4}});

  EXPECT_FALSE(h.dispatcher.style.full_width_punctuation);
  EXPECT_EQ(h.dispatcher.style.status_bar_position, (StatusPosition{.x = 3, .y = 4}));
  EXPECT_THAT(h.log->calls, ElementsAre("status.update", "status.update"));
  EXPECT_TRUE(logs->with_message("写回配置失败").empty());
}

// A file the user broke is not overwritten; the change holds in memory.
TEST(StatusBarTest, FailedWriteBackWarnsAndKeepsTheChange) {
  base::ScopedLogCapture logs;
  TempDir dir;
  // The section header lacks its closing bracket, so the text can't be parsed as TOML and the edit
  // has to fail.
  constexpr std::string_view kBroken = "[general\nfull_width_punctuation = true\n";
  const auto path = dir.write("config.toml", kBroken);
  DispatcherHarness h = bar_dispatcher(0);
  watch(h.dispatcher, path);

  handle_status_bar_event(h.dispatcher, UiEvent{UiEvent::TogglePunctuation{}});
  handle_status_bar_event(h.dispatcher, UiEvent{UiEvent::Moved{.x = 7, .y = 8}});

  EXPECT_FALSE(h.dispatcher.style.full_width_punctuation);
  EXPECT_EQ(h.dispatcher.style.status_bar_position, (StatusPosition{.x = 7, .y = 8}));
  EXPECT_EQ(read_all(path), kBroken);
  // Two events give three warnings, because a drag writes `x` and `y` as separate edits and each
  // one fails by itself. The order below is the order of the writes.
  const auto warnings = logs->with_message("写回配置失败");
  std::vector<std::pair<std::string, std::string>> where;
  for (const base::LogRecord& warning : warnings) {
    EXPECT_EQ(warning.level, base::LogLevel::Warn);
    EXPECT_EQ(warning.target, kStatusTarget);
    EXPECT_THAT(*warning.field("error"), HasSubstr("cannot edit config"));
    where.emplace_back(*warning.field("section"), *warning.field("key"));
  }
  EXPECT_THAT(where,
              ElementsAre(std::pair<std::string, std::string>{"general", "full_width_punctuation"},
                          std::pair<std::string, std::string>{"status_bar", "x"},
                          std::pair<std::string, std::string>{"status_bar", "y"}));
  // One push for each event, not for each key, and the failed writes do not hold it back.
  EXPECT_EQ(h.log->count("status.update"), 2u);
}

} // namespace
} // namespace kestrune::server
