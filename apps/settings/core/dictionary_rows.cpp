/*
 * Turns a dictionary file into the row a page shows for it, with either its title and entry count
 * or a sentence saying why it cannot be used. The cache answers first when the file's name, size
 * and time are unchanged; otherwise the file is opened, and a failure is narrowed down to the most
 * useful error before it is put into words. A separate lookup resolves a relative name under the
 * data root and gives a path only for something that exists.
 */
#include "apps/settings/core/dictionary_rows.h"

#include <string>
#include <system_error>
#include <utility>

#include "kestrune/base/path.h"
#include "kestrune/format/container.h"

namespace kestrune::settings {

namespace fs = std::filesystem;

std::optional<fs::path> data_file_path(const std::optional<fs::path>& data_root,
                                       std::string_view relative) {
  if (!data_root) {
    return std::nullopt;
  }
  fs::path path = *data_root / base::path_from_utf8(relative);
  std::error_code error;
  // A status that cannot be read counts as absent, so the caller gets no path that could not be
  // checked.
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    return std::nullopt;
  }
  return path;
}

namespace {

// Shared by the container case below and by the check for a file cut short inside its header, so
// both read the same.
constexpr std::string_view kTruncated = "文件不完整，也许没有复制完";

} // namespace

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
    // This limit concerns the whole dictionary, so the text leaves the line number out.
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
      return std::string(kTruncated);
    case Container::BadMagic:
      return "不是岚舟的 .zk 文件";
    case Container::MissingSection:
      return "文件坏了：缺少 " + format::section_tag_text(error.container.tag) + " 段";
    case Container::MalformedSection:
      return "文件坏了：" + format::section_tag_text(error.container.tag) + " 段不对";
    case Container::MetadataToml:
      return "文件坏了：文件信息（META 段）读不出来";
    }
    // A container kind without a case above ends here and gets the same general text as Corrupt.
    break;
  case Kind::Corrupt:
    break;
  }
  return "文件内容坏了";
}

DictionaryRow describe_dictionary_file(const fs::path& path, std::string_view name) {
  auto dictionary = dictionary::open_dictionary_file(path);
  if (!dictionary) {
    using Kind = dictionary::DictionaryError::Kind;
    dictionary::DictionaryError error = std::move(dictionary.error());
    // A .zk without the magic was read as a word list, as the server reads it; when that fails
    // too, the owner meant a container, and the text reader's reason (a bad first line, not
    // UTF-8) would send them looking in the wrong place.
    if (path.extension() == ".zk" && error.kind != Kind::Format && error.kind != Kind::Corrupt) {
      // The file is mapped only to obtain the container reader's error. Should the mapping
      // succeed, the text reader's error stays.
      if (auto container = dictionary::map_dictionary(path); !container) {
        error = std::move(container.error());
      }
    }
    // The reader calls any file shorter than a header "not a container"; one that begins with
    // the magic is a container cut short.
    const bool cut_short = error.kind == Kind::Format &&
                           error.container.kind == format::ContainerError::Kind::BadMagic &&
                           format::is_container_file(path);
    return DictionaryRow{.title = std::string(name),
                         .damaged = true,
                         .reason = cut_short ? std::string(kTruncated) : damage_reason(error)};
  }
  DictionaryRow row{.title = std::string(name), .entries = dictionary->entry_count()};
  // Without metadata the row keeps the listed name as its title and an empty detail.
  if (const auto& metadata = dictionary->metadata()) {
    row.title = metadata->name;
    row.detail = metadata->license;
  }
  return row;
}

DictionaryRow DictionaryRowCache::describe(const fs::path& path, std::string_view name) {
  std::error_code size_error;
  std::error_code time_error;
  // Size and time are taken before the file is read. If it changes during the reading, the row is
  // stored under the older stamps, so the next call sees a difference and describes it again.
  const std::uintmax_t size = fs::file_size(path, size_error);
  const fs::file_time_type modified = fs::last_write_time(path, time_error);
  const bool known = !size_error && !time_error;
  if (known) {
    // The name is compared too because it can be the row's title: the same path asked for under
    // another name must not return the old one.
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
    // Without both stamps a later call could not tell whether the row is still right, so an
    // earlier entry for this path is dropped as well.
    entries_.erase(path);
  }
  return row;
}

} // namespace kestrune::settings
