// The page builders, one per entry of the navigation pane. Each reads the state (and, for the
// dictionaries, usage and cloud pages, files and the connection test) and returns the page as
// page_frame(title, body).
#pragma once

#include "apps/settings/core/element.h"
#include "apps/settings/core/services.h"

namespace kestrune::settings {

struct Settings;

Element general_page(const Settings& settings, const RenderContext& context);
Element candidates_page(const Settings& settings, const RenderContext& context);
Element shortcut_page(const Settings& settings, const RenderContext& context);
Element cloud_page(const Settings& settings, const RenderContext& context);
Element fuzzy_page(const Settings& settings, const RenderContext& context);
Element dictionaries_page(const Settings& settings, const RenderContext& context);
Element usage_page(const Settings& settings, const RenderContext& context);
Element advanced_page(const Settings& settings, const RenderContext& context);
Element about_page(const Settings& settings, const RenderContext& context);

} // namespace kestrune::settings
