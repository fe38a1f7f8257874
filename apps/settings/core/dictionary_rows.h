// What the dictionaries page shows of each file: its title, licence, entry count and whether
// it could be read, and the lookup of installed data files under the data root.
//
//   DictionaryRow row = rows.describe(path, "law");   // cached while the file is unchanged
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/dictionary/dictionary.h"
#include "kestrune/dictionary/dictionary_error.h"

namespace kestrune::settings {

struct DictionaryRow {
  std::string title;  // the container's own name, else the listed name
  std::string detail; // the container's licence; empty for text files
  std::uint64_t entries = 0;
  bool damaged = false;
  std::string reason; // a damaged file: why it cannot be used, in the user's words

  friend bool operator==(const DictionaryRow&, const DictionaryRow&) = default;
};

// `relative` under the data root, when something (a file or a folder) is there.
std::optional<std::filesystem::path>
data_file_path(const std::optional<std::filesystem::path>& data_root, std::string_view relative);

// The row of one file; a file that cannot be opened as a dictionary is damaged, and a .zk
// that fails gives the container reader's reason even when it was read as a word list.
DictionaryRow describe_dictionary_file(const std::filesystem::path& path, std::string_view name);

// Why a dictionary file cannot be used, said so that its owner can mend it ("不是 UTF-8 文本"
// for a list saved in GBK, the line of a bad entry).
std::string damage_reason(const dictionary::DictionaryError& error);

// Rows kept between renders by path, size and modification time, so that a page of large
// dictionaries is not parsed in full at every change made on it. A file that changes gets
// described again.
class DictionaryRowCache {
public:
  DictionaryRow describe(const std::filesystem::path& path, std::string_view name);

  // The number of files described afresh so far.
  std::uint64_t described() const { return described_; }

private:
  struct Entry {
    std::string name;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    DictionaryRow row;
  };
  std::map<std::filesystem::path, Entry> entries_;
  std::uint64_t described_ = 0;
};

} // namespace kestrune::settings
