// CandidateStyle: the front-end settings that the dispatcher, the candidate window and the
// status bar read, built from the whole configuration by candidate_style_from_config at start
// and at every hot reload. The dispatcher changes the full-width switches and the status-bar
// position in place when the bar asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/server/ui/sinks.h"
#include "kestrune/platform/config.h"

namespace kestrune::server {

// The defaults are those of the default configuration.
struct CandidateStyle {
  std::uint64_t page_size = 9; // at least 1
  platform::PageKeys page_keys;
  platform::KeyChord translate_selection = platform::ShortcutConfig{}.translate_selection;
  // The digit-key modifier sets, resolved.
  platform::ModifierSet translation = platform::ShortcutConfig{}.resolved_modifiers().translation;
  platform::ModifierSet translation_second =
      platform::ShortcutConfig{}.resolved_modifiers().translation_second;
  platform::ModifierSet delete_candidate =
      platform::ShortcutConfig{}.resolved_modifiers().delete_candidate;
  bool english_candidates = true;
  platform::AppsConfig apps;                   // a copy of the [apps] list
  bool full_width_punctuation = true;          // Chinese mode
  bool english_full_width_punctuation = false; // English mode
  platform::LayoutMode layout = platform::LayoutMode::Vertical;
  platform::ThemeMode theme = platform::ThemeMode::System;
  bool status_bar_enabled = false;
  std::optional<StatusPosition> status_bar_position; // only when both x and y are configured
  std::uint8_t scheme = 4;                           // 0-3 a double-pinyin scheme, 4 full pinyin
  std::uint64_t cloud_cap = 2;                       // [predict] slots

  friend bool operator==(const CandidateStyle&, const CandidateStyle&) = default;
};

// Does not fail; an unknown double-pinyin scheme logs its warning and means full pinyin.
CandidateStyle candidate_style_from_config(const platform::Config& config);

} // namespace kestrune::server
