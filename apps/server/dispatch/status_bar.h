// The status bar as the dispatcher drives it: what it shows (push_status_view) and what its
// clicks and drags change (handle_status_bar_event), written back to config.toml.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/server/ipc/ui_event.h"

namespace kestrune::server {

struct Dispatcher;

// "小鹤双拼", "自然码", "微软双拼", "搜狗双拼" for the schemes 0-3; none for full pinyin.
std::optional<std::string> scheme_display_name(std::uint8_t scheme);

// Sends the current content to the bar, or hides it (another input method active, or the
// bar switched off).
void push_status_view(Dispatcher& dispatcher);
void handle_status_bar_event(Dispatcher& dispatcher, const UiEvent& event);
// Writes one integer of [status_bar] when a configuration path is known.
void write_status_bar_key(Dispatcher& dispatcher, std::string_view key, std::int64_t value);

} // namespace kestrune::server
