/*
 * Flattens the configuration into the one struct the front end reads, resolving derived settings
 * such as page size, page keys, modifiers and scheme through the configuration's own methods. It
 * keeps no state, so each call depends only on the configuration passed in.
 */
#include "apps/server/ui/candidate_style.h"

namespace kestrune::server {

CandidateStyle candidate_style_from_config(const platform::Config& config) {
  const platform::GeneralConfig& general = config.general;
  const platform::ResolvedModifiers modifiers = config.shortcut.resolved_modifiers();
  const std::optional<core::ShuangpinScheme> scheme = general.shuangpin_scheme();

  std::optional<StatusPosition> position;
  // A lone x or y is no remembered place: the bar then takes its default one.
  if (config.status_bar.x && config.status_bar.y) {
    position = StatusPosition{.x = *config.status_bar.x, .y = *config.status_bar.y};
  }

  // The initializers must keep the struct's declaration order, or this won't compile. The scheme
  // field is a plain byte with no empty state, so an absent double-pinyin scheme is stored as
  // core::kFullPinyin.
  return CandidateStyle{
      .page_size = general.effective_page_size(),
      .page_keys = general.page_key_pair(),
      .translate_selection = config.shortcut.translate_selection,
      .translation = modifiers.translation,
      .translation_second = modifiers.translation_second,
      .delete_candidate = modifiers.delete_candidate,
      .english_candidates = general.english_candidates,
      .apps = config.apps,
      .full_width_punctuation = general.full_width_punctuation,
      .english_full_width_punctuation = general.english_full_width_punctuation,
      .layout = general.layout,
      .theme = general.theme,
      .status_bar_enabled = config.status_bar.enabled,
      .status_bar_position = position,
      .scheme = scheme ? static_cast<std::uint8_t>(*scheme) : core::kFullPinyin,
      .cloud_cap = config.predict.slots,
  };
}

} // namespace kestrune::server
