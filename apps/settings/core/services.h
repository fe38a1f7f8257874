// What the settings program's update and view need of the world beyond their state, as narrow
// interfaces: the Windows program passes the real ones, tests pass fakes.
//
//   UpdateContext context{launcher, file_dialog, tasks, errors};
//   settings.update(message::OpenConfigFile{}, context);   // launcher.open(Notepad, path)
#pragma once

#include "apps/settings/core/settings_message.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/clock.h"

namespace kestrune::settings {

// The two programs the settings program starts, each with one argument.
enum class Opener : std::uint8_t {
  Notepad,  // a file
  Explorer, // a folder or a web address
};

class ProcessLauncher {
public:
  virtual ~ProcessLauncher() = default;
  // Starts the program with `argument` as its one argument and does not wait for it. The
  // error is the operating system's text.
  virtual std::expected<void, std::string> open(Opener opener, std::string_view argument) = 0;
};

// One filter of the file-open dialog: its name and the extensions it shows ("*": all files).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;

  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

class FileDialog {
public:
  virtual ~FileDialog() = default;
  // Lets the user choose one existing file; none when the dialog was cancelled. Returns only
  // once the dialog has closed.
  virtual std::optional<std::filesystem::path> choose_file(std::string_view title,
                                                           std::span<const FileFilter> filters) = 0;
};

// Lines for the program's standard error (each written with a line break after it).
class ErrorLines {
public:
  virtual ~ErrorLines() = default;
  virtual void line(std::string_view text) = 0;
};

// Writes to the process's standard error; a windowed program started from the desktop has
// none, and the lines are lost.
class StandardErrorLines final : public ErrorLines {
public:
  void line(std::string_view text) override;
};

// True once the task should stop (the window is closing).
using CancelCheck = std::function<bool()>;
// A task of the background task runner: runs away from the user-interface thread and ends
// with the one message it sends.
using BackgroundTask = std::function<SettingsMessage(const CancelCheck&)>;

class TaskRunner {
public:
  virtual ~TaskRunner() = default;
  // Runs `task` on another thread; its message reaches update later, like any other.
  virtual void spawn(BackgroundTask task) = 0;
};

// The services of one update.
struct UpdateContext {
  ProcessLauncher& processes;
  FileDialog& file_dialog;
  TaskRunner& tasks;
  ErrorLines& errors;
};

class DictionaryRowCache;

// What page builders read besides the state: the clock for today's date, the data root under
// which the installed data lie (found once when the program starts), and the runner's cache of
// dictionary rows (none: every file is described at every render).
struct RenderContext {
  const base::Clock& clock;
  std::optional<std::filesystem::path> data_root;
  DictionaryRowCache* dictionary_rows = nullptr;
};

} // namespace kestrune::settings
