#include "apps/settings/core/dictionary_rows.h"

#include <string>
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

std::string damage_reason(const dictionary::DictionaryError& error) {
  using Kind = dictionary::DictionaryError::Kind;
  using Container = format::ContainerError::Kind;
  constexpr std::string_view kLineForm = "（每行一个词：词、拼音、词频，以 Tab 隔开）";
  switch (error.kind) {
  case Kind::Io:
    if (error.detail == dictionary::kNotUtf8) {
      return "不是 UTF-8 文本；GBK 等编码的词表请先另存为 UTF-8";
    }
    return "读不出来：" + error.detail;
  case Kind::Parse: {
    const std::string line = "第 " + std::to_string(error.line) + " 行";
    if (error.detail == dictionary::kMissingWord) {
      return line + "缺词" + std::string(kLineForm);
    }
    if (error.detail == dictionary::kMissingPinyin) {
      return line + "缺拼音" + std::string(kLineForm);
    }
    if (error.detail == dictionary::kBadFrequency) {
      return line + "的词频不是非负整数" + std::string(kLineForm);
    }
    if (error.detail == dictionary::kWordTooLong) {
      return line + "的词太长";
    }
    if (error.detail == dictionary::kPinyinTooLong) {
      return line + "的拼音太长";
    }
    if (error.detail == dictionary::kDictionaryTooLarge) {
      return "词库太大";
    }
    return line + "格式不对" + std::string(kLineForm);
  }
  case Kind::Format:
    switch (error.container.kind) {
    case Container::Io:
      return "读不出来：" + error.container.detail;
    case Container::UnsupportedVersion:
      return "文件的格式版本（" + std::to_string(error.container.found) + "）比这个岚舟新";
    case Container::WrongKind:
      return "是岚舟的另一种数据文件，不是词库";
    case Container::Truncated:
      return "文件不完整，也许没有复制完";
    case Container::BadMagic:
    case Container::MissingSection:
    case Container::MalformedSection:
    case Container::MetadataToml:
      break;
    }
    break;
  case Kind::Corrupt:
    break;
  }
  return "文件内容坏了";
}

DictionaryRow describe_dictionary_file(const fs::path& path, std::string_view name) {
  auto dictionary = dictionary::open_dictionary_file(path);
  if (!dictionary) {
    return DictionaryRow{
        .title = std::string(name), .damaged = true, .reason = damage_reason(dictionary.error())};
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
