#include "apps/settings/core/dictionary_rows.h"

#include <system_error>

#include "kestrune/base/path.h"

namespace kestrune::settings {

namespace fs = std::filesystem;

std::optional<fs::path> data_file_path(const std::optional<fs::path>& data_root,
                                       std::string_view relative) {
  if (!data_root) {
    return std::nullopt;
  }
  fs::path path = *data_root / base::path_from_utf8(relative);
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    return std::nullopt;
  }
  return path;
}

DictionaryRow describe_dictionary_file(const fs::path& path, std::string_view name) {
  auto dictionary = dictionary::open_dictionary_file(path);
  if (!dictionary) {
    return DictionaryRow{.title = std::string(name), .damaged = true};
  }
  DictionaryRow row{.title = std::string(name), .entries = dictionary->entry_count()};
  if (const auto& metadata = dictionary->metadata()) {
    row.title = metadata->name;
    row.detail = metadata->license;
  }
  return row;
}

DictionaryRow DictionaryRowCache::describe(const fs::path& path, std::string_view name) {
  std::error_code size_error;
  std::error_code time_error;
  const std::uintmax_t size = fs::file_size(path, size_error);
  const fs::file_time_type modified = fs::last_write_time(path, time_error);
  const bool known = !size_error && !time_error;
  if (known) {
    const auto found = entries_.find(path);
    if (found != entries_.end() && found->second.name == name && found->second.size == size &&
        found->second.modified == modified) {
      return found->second.row;
    }
  }
  ++described_;
  DictionaryRow row = describe_dictionary_file(path, name);
  if (known) {
    entries_[path] = Entry{std::string(name), size, modified, row};
  } else {
    entries_.erase(path);
  }
  return row;
}

} // namespace kestrune::settings
