// UiEvent: what the floating status bar reports to the main thread (a click on the mode or the
// punctuation cell, or the end of a drag). The user-interface thread sends it inside a
// MainMessage; the main loop hands it to the status-bar handler.
#pragma once

#include <cstdint>
#include <variant>

namespace kestrune::server {

struct UiEvent {
  struct ToggleMode {
    friend bool operator==(const ToggleMode&, const ToggleMode&) = default;
  };
  struct TogglePunctuation {
    friend bool operator==(const TogglePunctuation&, const TogglePunctuation&) = default;
  };
  // A drag ended with the bar's top-left corner at (x, y), in screen pixels.
  struct Moved {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Moved&, const Moved&) = default;
  };

  std::variant<ToggleMode, TogglePunctuation, Moved> kind;

  friend bool operator==(const UiEvent&, const UiEvent&) = default;
};

} // namespace kestrune::server
