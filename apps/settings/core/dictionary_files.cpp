/*
 * Lets the user add a dictionary file to the folder beside config.toml and take one out again.
 * Both operations derive that folder from the path in Settings and stop at the first step that
 * fails; a failed file operation leaves a line in the context's errors, and the caller gets no
 * result back. An import reads the whole chosen file and writes it under its own name, while a
 * removal looks the name up in the folder's listing and renames the file into a subfolder.
 */
#include "apps/settings/core/dictionary_files.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "apps/settings/core/settings.h"
#include "kestrune/base/file_io.h"
#include "kestrune/platform/extra_dictionaries.h"

namespace kestrune::settings {
namespace {

namespace fs = std::filesystem;

std::string error_text(const std::error_code& error) {
  return error.message();
}

// The one file `source` stands for is already `target`: copying it onto itself would truncate
// it.
bool same_file(const fs::path& source, const fs::path& target) {
  // Both calls report through this code instead of throwing. A comparison that fails counts as
  // "not the same file", so the import goes on and a real problem shows up when the file is read.
  std::error_code error;
  return fs::exists(target, error) && fs::equivalent(source, target, error);
}

// Renames over an existing file; where the platform's rename refuses to replace, the old
// file is removed first.
std::error_code move_replacing(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  // If nothing stands at `to`, removing could not help, so the first error is returned as it is.
  if (error && fs::exists(to)) {
    std::error_code ignored;
    fs::remove(to, ignored);
    error.clear();
    fs::rename(from, to, error);
  }
  return error;
}

} // namespace

std::array<FileFilter, 2> import_dialog_filters() {
  return {FileFilter{"词库文件", {"tsv", "yaml", "yml", "zk"}}, FileFilter{"所有文件", {"*"}}};
}

std::optional<fs::path> imported_dictionaries_folder(const Settings& settings) {
  const auto data = settings.data_folder();
  if (!data) {
    return std::nullopt;
  }
  return *data / "dicts";
}

void import_dictionary(const Settings& settings, UpdateContext& context) {
  const auto filters = import_dialog_filters();
  const auto chosen = context.file_dialog.choose_file(kImportDialogTitle, filters);
  if (!chosen) {
    return;
  }
  const auto folder = imported_dictionaries_folder(settings);
  if (!folder) {
    context.errors.line("建用户词库目录失败: no user folder (APPDATA is not set)");
    return;
  }
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) {
    context.errors.line("建用户词库目录失败: " + error_text(error));
    return;
  }
  const fs::path name = chosen->filename();
  // A path that ends in a separator has no file name; joined to the folder it would make the
  // folder itself the target.
  if (name.empty()) {
    return;
  }
  const fs::path target = *folder / name;
  if (same_file(*chosen, target)) {
    return;
  }
  // Through a temporary file, so a failed copy never leaves half a dictionary under the name.
  auto bytes = base::read_file(*chosen);
  if (!bytes) {
    context.errors.line("导入词库失败: " + error_text(bytes.error()));
    return;
  }
  if (auto written = base::write_file_atomically(target, *bytes); !written) {
    context.errors.line("导入词库失败: " + error_text(written.error()));
  }
}

void remove_imported_dictionary(const Settings& settings, UpdateContext& context,
                                std::string_view name) {
  const auto folder = imported_dictionaries_folder(settings);
  if (!folder) {
    return;
  }
  const auto files = platform::list_dictionary_files(*folder);
  // The name is compared with the listed names and not joined into a path, so the file that moves
  // is one the listing returned.
  const auto entry = std::find_if(files.begin(), files.end(),
                                  [name](const auto& file) { return file.name == name; });
  if (entry == files.end()) {
    return;
  }
  const fs::path removed = *folder / "removed";
  std::error_code error;
  fs::create_directories(removed, error);
  if (error) {
    context.errors.line("建 removed 目录失败: " + error_text(error));
    return;
  }
  const fs::path file_name = entry->path.filename();
  if (file_name.empty()) {
    return;
  }
  if (const auto moved = move_replacing(entry->path, removed / file_name)) {
    context.errors.line("移除词库 " + std::string(name) + " 失败: " + error_text(moved));
  }
}

} // namespace kestrune::settings
