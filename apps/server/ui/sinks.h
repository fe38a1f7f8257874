// The two sinks through which the dispatcher drives the user-interface thread: the candidate
// window (CandidateSink) and the floating status bar (StatusSink), with StatusView, the bar's
// content. Every operation posts work to that thread and returns at once; the dispatcher
// starts with the no-op sinks below and keeps them while no user-interface thread runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/frame.h"
#include "kestrune/platform/general_config.h"

namespace kestrune::server {

class CandidateSink {
public:
  virtual ~CandidateSink() = default;
  // Shows the frame next to the caret rectangle.
  virtual void show(Frame frame, ScreenRect caret) = 0;
  virtual void hide() = 0;
};

class NoopCandidateSink final : public CandidateSink {
public:
  void show(Frame, ScreenRect) override {}
  void hide() override {}
};

// The bar's top-left corner in physical screen pixels.
struct StatusPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const StatusPosition&, const StatusPosition&) = default;
};

struct StatusView {
  std::optional<std::string> scheme; // display name of the double-pinyin scheme; none: full pinyin
  std::optional<StatusPosition> position; // none: the bar's default place
  std::uint8_t mode = 0;                  // 0 Chinese, 1 English
  bool full_width = false;                // the full-width punctuation switch of that mode
  platform::ThemeMode theme = platform::ThemeMode::System;

  friend bool operator==(const StatusView&, const StatusView&) = default;
};

class StatusSink {
public:
  virtual ~StatusSink() = default;
  virtual void update(StatusView view) = 0;
  virtual void hide() = 0;
};

class NoopStatusSink final : public StatusSink {
public:
  void update(StatusView) override {}
  void hide() override {}
};

} // namespace kestrune::server
