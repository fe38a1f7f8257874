// Fakes of the settings program's services and small helpers for its tests: a launcher that
// records what it was asked to start, a file dialog with a prepared answer, a task runner that
// keeps tasks until the test runs them, and a list of the standard-error lines.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/settings/core/services.h"
#include "apps/settings/core/settings.h"
#include "kestrune/base/clock.h"
#include "kestrune/base/env.h"
#include "kestrune/base/file_io.h"
#include "kestrune/base/path.h"
#include "kestrune/dictionary/dictionary.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tools/container_writer/container_writer.h"

namespace kestrune::settings::settings_test_support {

using kestrune::testing::read_all;
using kestrune::testing::ScopedEnv;
using kestrune::testing::TempDir;

class FakeLauncher final : public ProcessLauncher {
public:
  std::expected<void, std::string> open(Opener opener, std::string_view argument) override {
    started.emplace_back(opener, std::string(argument));
    if (failure) {
      return std::unexpected(*failure);
    }
    return {};
  }

  std::vector<std::pair<Opener, std::string>> started;
  std::optional<std::string> failure;
};

class FakeFileDialog final : public FileDialog {
public:
  std::optional<std::filesystem::path> choose_file(std::string_view title,
                                                   std::span<const FileFilter> filters) override {
    titles.emplace_back(title);
    last_filters.assign(filters.begin(), filters.end());
    return answer;
  }

  std::optional<std::filesystem::path> answer;
  std::vector<std::string> titles;
  std::vector<FileFilter> last_filters;
};

class FakeTasks final : public TaskRunner {
public:
  void spawn(BackgroundTask task) override { tasks.push_back(std::move(task)); }

  // Runs the oldest task as the runner's thread would, and gives its message.
  SettingsMessage run_next(bool cancelled = false) {
    EXPECT_FALSE(tasks.empty());
    BackgroundTask task = std::move(tasks.front());
    tasks.pop_front();
    return task([cancelled] { return cancelled; });
  }

  std::deque<BackgroundTask> tasks;
};

class RecordedErrors final : public ErrorLines {
public:
  void line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// One set of fakes and the context that hands them to update.
struct Services {
  FakeLauncher launcher;
  FakeFileDialog dialog;
  FakeTasks tasks;
  RecordedErrors errors;
  UpdateContext context{launcher, dialog, tasks, errors};
};

// A user folder in a temporary folder, with APPDATA pointing at its parent: the protection key
// file of the cloud key lives there too.
struct UserFolder {
  TempDir root;
  ScopedEnv appdata{"APPDATA", root.path().string()};
  std::filesystem::path folder = root.path() / "Kestrune";
  std::filesystem::path config = folder / "config.toml";

  UserFolder() { std::filesystem::create_directories(folder); }

  void write_config(std::string_view text) const {
    auto written = base::write_file_atomically(config, text);
    ASSERT_TRUE(written.has_value());
  }
  std::string config_text() const { return read_all(config); }
  bool has_config() const { return std::filesystem::exists(config); }
};

// `text` with its only occurrence of `from` replaced by `to`.
inline std::string replaced_once(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) {
    return text;
  }
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " is not unique";
  text.replace(at, from.size(), to);
  return text;
}

// The text of tests/fixtures/settings/<name>.
inline std::string settings_fixture(std::string_view name) {
  const auto root = base::get_env("KESTRUNE_FIXTURES");
  return read_all(std::filesystem::path(root ? *root : std::string("tests/fixtures")) / "settings" /
                  std::string(name));
}

// The dictionary of a TSV text as a container file with its name and licence.
inline std::string container_of_text(std::string_view tsv, std::string name, std::string license) {
  auto parsed = dictionary::parse_dictionary_tsv(tsv);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) {
    return {};
  }
  tools::ContainerBuilder builder(
      format::ContainerKind::Dictionary,
      format::Metadata{.name = std::move(name), .license = std::move(license)});
  builder.add_section(format::section_tag("TEXT"), parsed->text().as_str());
  builder.add_section(format::section_tag("KEYS"), parsed->keys().as_str());
  builder.add_table(format::section_tag("INDX"), parsed->index().records());
  builder.add_table(format::section_tag("SLOT"), parsed->slots().records());
  return builder.bytes();
}

// A render context on a fixed date, without a data root.
struct Render {
  base::FakeClock clock{std::chrono::sys_days{std::chrono::year{2026} / 3 / 15} +
                        std::chrono::hours{12}};
  RenderContext context{clock, std::nullopt};
};

} // namespace kestrune::settings::settings_test_support
