/*
 * Checks how a platform::Config becomes the CandidateStyle the candidate UI works with. The first
 * test fixes the result for a default configuration field by field, and the table test builds on
 * it: each case changes the configuration, makes the same change to the default style and compares
 * the two whole, so a setting that spills into an unrelated field fails as well. Settings that
 * cannot be used are expected to fall back or be clamped rather than stop the conversion. Log
 * capture covers the other side: defaults convert silently, an unknown scheme name leaves a
 * warning.
 */
#include "apps/server/ui/candidate_style.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrune/base/log.h"

namespace kestrune::server {
namespace {

TEST(CandidateStyleTest, DefaultConfiguration) {
  // The capture has to exist before the conversion, or records written during it would be missed.
  base::ScopedLogCapture logs;
  const CandidateStyle style = candidate_style_from_config(platform::Config{});

  EXPECT_EQ(style.page_size, 9u);
  EXPECT_EQ(style.page_keys, (platform::PageKeys{.previous = '[', .next = ']'}));
  EXPECT_EQ(style.translate_selection, platform::ShortcutConfig{}.translate_selection);
  // The three modifier sets differ by default: ctrl, shift with ctrl, and alt. The conversion
  // keeps them apart, as the delete case in the table below shows.
  EXPECT_EQ(style.translation, (platform::ModifierSet{.ctrl = true}));
  EXPECT_EQ(style.translation_second, (platform::ModifierSet{.shift = true, .ctrl = true}));
  EXPECT_EQ(style.delete_candidate, (platform::ModifierSet{.alt = true}));
  EXPECT_TRUE(style.english_candidates);
  EXPECT_EQ(style.apps.english_candidates_off, platform::default_english_candidates_off());
  EXPECT_TRUE(style.full_width_punctuation);
  EXPECT_FALSE(style.english_full_width_punctuation);
  EXPECT_EQ(style.layout, platform::LayoutMode::Vertical);
  EXPECT_EQ(style.theme, platform::ThemeMode::System);
  EXPECT_FALSE(style.status_bar_enabled);
  EXPECT_EQ(style.status_bar_position, std::nullopt);
  // An unknown scheme name also ends at 4, so the number alone cannot tell a default from a
  // fallback; the empty log further down does.
  EXPECT_EQ(style.scheme, 4);
  EXPECT_EQ(style.cloud_cap, 2u);
  EXPECT_THAT(logs->records(), ::testing::IsEmpty());
  // A style made in code starts from the same defaults.
  EXPECT_EQ(style, CandidateStyle{});
}

// An empty expect function means that the setting is refused and the default style comes out
// unchanged, as with the page keys "ab" or a position that has only x.
TEST(CandidateStyleTest, FieldsComeFromTheirSections) {
  struct Case {
    std::string_view name;
    std::function<void(platform::Config&)> configure;
    std::function<void(CandidateStyle&)> expect; // applied to the style of the defaults
  };
  // Page size is held between 1 and 9, so 0 becomes 1 and 12 becomes 9, while a cloud cap of 0 is
  // a valid choice and is kept. Scheme names are matched without regard to case or surrounding
  // spaces: " ZiRanMa " still gives 1.
  const std::vector<Case> cases = {
      {"page size 0 is raised", [](auto& c) { c.general.page_size = 0; },
       [](auto& s) { s.page_size = 1; }},
      {"page size above 9 is lowered", [](auto& c) { c.general.page_size = 12; },
       [](auto& s) { s.page_size = 9; }},
      {"page keys", [](auto& c) { c.general.page_keys = ",."; },
       [](auto& s) { s.page_keys = {.previous = ',', .next = '.'}; }},
      {"unusable page keys fall back", [](auto& c) { c.general.page_keys = "ab"; }, [](auto&) {}},
      {"ziranma", [](auto& c) { c.general.shuangpin = " ZiRanMa "; },
       [](auto& s) { s.scheme = 1; }},
      {"sogou", [](auto& c) { c.general.shuangpin = "sogou"; }, [](auto& s) { s.scheme = 3; }},
      {"unknown scheme is full pinyin", [](auto& c) { c.general.shuangpin = "bopomofo"; },
       [](auto&) {}},
      {"position needs both x and y", [](auto& c) { c.status_bar.x = 10; }, [](auto&) {}},
      {"position", [](auto& c) { c.status_bar.x = -5, c.status_bar.y = 7; },
       [](auto& s) { s.status_bar_position = StatusPosition{.x = -5, .y = 7}; }},
      {"bar switched on", [](auto& c) { c.status_bar.enabled = true; },
       [](auto& s) { s.status_bar_enabled = true; }},
      {"cloud cap", [](auto& c) { c.predict.slots = 0; }, [](auto& s) { s.cloud_cap = 0; }},
      {"look and punctuation",
       [](auto& c) {
         // Each value here is the opposite of its default or at least different from it, so a
         // field that was not carried over would show.
         c.general.layout = platform::LayoutMode::Horizontal;
         c.general.theme = platform::ThemeMode::Light;
         c.general.full_width_punctuation = false;
         c.general.english_full_width_punctuation = true;
         c.general.english_candidates = false;
       },
       [](auto& s) {
         s.layout = platform::LayoutMode::Horizontal;
         s.theme = platform::ThemeMode::Light;
         s.full_width_punctuation = false;
         s.english_full_width_punctuation = true;
         s.english_candidates = false;
       }},
      {"apps list", [](auto& c) { c.apps.english_candidates_off = {"code.exe"}; },
       [](auto& s) { s.apps.english_candidates_off = {"code.exe"}; }},
      {"translate-selection chord as configured",
       [](auto& c) { c.shortcut.translate_selection = {.key = 'y', .modifiers = {.win = true}}; },
       [](auto& s) { s.translate_selection = {.key = 'y', .modifiers = {.win = true}}; }},
      // Delete may not share the translation's modifiers: it falls back to alt.
      {"modifier sets are resolved",
       [](auto& c) { c.shortcut.delete_candidate = platform::ModifierSet{.ctrl = true}; },
       [](auto&) {}},
  };
  for (const Case& c : cases) {
    // A failed EXPECT does not end the loop, so the trace names the case each failure belongs to.
    SCOPED_TRACE(c.name);
    platform::Config config;
    c.configure(config);
    // Starting from the converted defaults means a case has to state only what it changes.
    CandidateStyle expected = candidate_style_from_config(platform::Config{});
    c.expect(expected);
    EXPECT_EQ(candidate_style_from_config(config), expected);
  }
}

TEST(CandidateStyleTest, UnknownSchemeWarns) {
  base::ScopedLogCapture logs;
  platform::Config config;
  config.general.shuangpin = "bopomofo";
  // The style gives no sign that the name was rejected, which leaves the warning as the only trace
  // of a misspelt scheme.
  EXPECT_EQ(candidate_style_from_config(config).scheme, 4);
  EXPECT_FALSE(logs->records().empty());
  EXPECT_EQ(logs->records().front().level, base::LogLevel::Warn);
}

} // namespace
} // namespace kestrune::server
