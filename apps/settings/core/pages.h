// The page builders, one per entry of the navigation pane, and the pieces they share. Each
// reads the state (and, for the dictionaries, usage and cloud pages, files and the connection
// test) and returns the page as page_frame(title, body); none keeps anything between renders.
#pragma once

#include "apps/settings/core/element.h"
#include "apps/settings/core/services.h"
#include "apps/settings/core/settings.h"

#include <string_view>

#include <string>

#include "kestrune/platform/general_config.h"
#include "kestrune/platform/predict_config.h"
#include "kestrune/platform/shortcut_config.h"

namespace kestrune::settings {

Element general_page(const Settings& settings, const RenderContext& context);
Element candidates_page(const Settings& settings, const RenderContext& context);
Element shortcut_page(const Settings& settings, const RenderContext& context);
Element cloud_page(const Settings& settings, const RenderContext& context);
Element fuzzy_page(const Settings& settings, const RenderContext& context);
Element dictionaries_page(const Settings& settings, const RenderContext& context);
Element usage_page(const Settings& settings, const RenderContext& context);
Element advanced_page(const Settings& settings, const RenderContext& context);
Element about_page(const Settings& settings, const RenderContext& context);

// The build of this program: its source revision and that revision's date, fixed when the
// build was configured.
std::string_view build_id();

// The labels of the candidate window's three looks.
std::string_view theme_label(platform::ThemeMode theme);
std::string_view layout_label(bool horizontal);
std::string_view preedit_label(platform::PreeditMode preedit);

// The six modifier choices, with the first whose set equals `configured` selected ("Ctrl" when
// none does).
Element modifier_combo(const platform::ModifierSet& configured, SettingsMessage message);

// A check box 150 wide that sends FuzzyRule with `key`.
Element fuzzy_toggle(std::string_view label, std::string_view key, bool checked);

// True when config.toml holds a key for the cloud service: a protected one that this user can
// unprotect and that is not blank, or a plain one that is not blank.
bool api_key_stored(const platform::PredictConfig& predict);

// The line beside the connection test's button: "", "测试中…", the success text, or "失败："
// and the error text.
std::string connection_result_line(const ConnectionTestState& state);

} // namespace kestrune::settings
