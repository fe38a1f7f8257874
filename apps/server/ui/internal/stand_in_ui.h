// The Linux stand-in of the user-interface thread: the same window core painting into pixel
// surfaces with FreeType text, shown in X11 windows that never take the focus when a display is
// wanted and can be opened, kept off screen otherwise; each painted image can be saved as PNG.
// Defined in stand_in_ui_posix.cpp; ui_thread_main runs it with the options of the environment.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "apps/server/ui/layered_painter.h"
#include "apps/server/ui/ui_thread.h"

namespace kestrune::server::internal {

// The environment variable naming the folder for PNG dumps.
inline constexpr std::string_view kUiDumpVariable = "KESTRUNE_UI_DUMP";

// One painted image: "candidates" or "status", and the request it was painted for.
struct PaintedWindow {
  std::string_view window;
  PixelView pixels; // the window's image, valid during the call
  const LayeredPaint& paint;
};

struct StandInOptions {
  bool use_display = false; // open the X display named by DISPLAY
  std::optional<std::filesystem::path> dump_folder;
  // Called on the user-interface thread after each image is shown (tests wait on it).
  std::function<void(const PaintedWindow&)> on_paint;
};

// use_display when DISPLAY is set and not empty; the dump folder from KESTRUNE_UI_DUMP.
StandInOptions stand_in_options_from_environment();

void stand_in_ui_thread_main(StandInOptions options, base::Receiver<UiCommand> commands,
                             UiReportSender report, UiEventCallback callback);

} // namespace kestrune::server::internal
