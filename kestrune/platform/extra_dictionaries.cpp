/*
 * Finds dictionary files in a folder and opens those the configuration lets through.
 * list_dictionary_files reduces a folder to one file per name in a fixed order;
 * load_extra_dictionaries runs it on the installed folder, then on the user's, and filters by
 * name; load_extra_dictionary opens a single file and logs the outcome. A file that fails to open
 * costs only itself, as the loop goes on with the next.
 */
#include "kestrune/platform/extra_dictionaries.h"

#include "kestrune/base/file_io.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"

#include <algorithm>
#include <system_error>

namespace kestrune::platform {
namespace {

constexpr std::string_view kTarget = "kestrune_platform::extra_dictionaries";

enum class FileKind { Container, Text }; // the order of preference for one name

// The kind is kept beside the file only for sorting and is dropped from the result.
struct Candidate {
  DictionaryFile file;
  FileKind kind;
};

// Matches the last extension exactly, case included: "a.b.tsv" is Text, while "a.TSV" gives
// nullopt and is left out of the listing.
std::optional<FileKind> kind_of(const std::filesystem::path& path) {
  const std::u8string extension = path.extension().u8string();
  if (extension == u8".zk") {
    return FileKind::Container;
  }
  if (extension == u8".tsv") {
    return FileKind::Text;
  }
  return std::nullopt;
}

// The stem as UTF-8, or nullopt when it is not valid Unicode (a Linux name of stray bytes, a
// Windows name with an unpaired surrogate).
std::optional<std::string> stem_text(const std::filesystem::path& path) {
  std::u8string stem;
  try {
    stem = path.stem().u8string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::string text(stem.begin(), stem.end());
  // Where paths are plain bytes, as on Linux, u8string hands them over unchecked, so bad names are
  // caught here rather than by the exception above.
  if (!base::is_valid_utf8(text)) {
    return std::nullopt;
  }
  return text;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::vector<DictionaryFile> list_dictionary_files(const std::filesystem::path& folder) {
  std::vector<Candidate> candidates;
  std::error_code error;
  // The error_code overload keeps a missing or unreadable folder from throwing; it simply counts
  // as holding no dictionaries.
  std::filesystem::directory_iterator entries(folder, error);
  if (error) {
    return {};
  }
  // An entry the system fails to report is skipped; since the listing cannot go on past a
  // failure to advance, it ends there with what it found.
  for (const std::filesystem::directory_iterator end; !error && entries != end;
       entries.increment(error)) {
    const std::filesystem::path& path = entries->path();
    const auto kind = kind_of(path);
    if (!kind) {
      continue;
    }
    auto name = stem_text(path);
    if (!name) {
      continue;
    }
    // The path is copied, since the reference points into the iterator's current entry and does
    // not outlast the increment.
    candidates.push_back({{std::move(*name), path}, *kind});
  }

  // Directory order is unspecified, so sorting makes the result repeatable. Equal names become
  // neighbours with the container first: base.tsv, base.zk and art.tsv turn into art.tsv, base.zk,
  // base.tsv, and the loop below keeps art.tsv and base.zk.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.file.name != b.file.name) {
                       return a.file.name < b.file.name;
                     }
                     if (a.kind != b.kind) {
                       return a.kind < b.kind;
                     }
                     return a.file.path < b.file.path;
                   });
  std::vector<DictionaryFile> files;
  files.reserve(candidates.size());
  for (Candidate& candidate : candidates) {
    // Comparing with the last kept file is enough because equal names are adjacent after the sort.
    if (files.empty() || files.back().name != candidate.file.name) {
      files.push_back(std::move(candidate.file));
    }
  }
  return files;
}

std::vector<dictionary::Dictionary>
load_extra_dictionaries(const std::optional<std::filesystem::path>& installed_folder,
                        const std::optional<std::filesystem::path>& user_folder,
                        const DictionariesConfig& config) {
  std::vector<dictionary::Dictionary> loaded;
  if (installed_folder) {
    for (const DictionaryFile& file : list_dictionary_files(*installed_folder)) {
      // Installed dictionaries are opt-in: an empty `domains` loads none. The list only filters,
      // so its order does not affect the load order, and a listed name without a file passes
      // silently.
      if (!contains(config.domains, file.name)) {
        base::log_debug(kTarget, "随包领域词库未打开，跳过", {{"name", file.name}});
        continue;
      }
      if (auto dictionary = load_extra_dictionary(file.name, file.path)) {
        loaded.push_back(std::move(*dictionary));
      }
    }
  }
  if (user_folder) {
    for (const DictionaryFile& file : list_dictionary_files(*user_folder)) {
      // User dictionaries are opt-out, the reverse of the test above. Names are not compared
      // across the two folders, so the same name may be loaded from both.
      if (contains(config.disabled, file.name)) {
        base::log_debug(kTarget, "附加词库已关闭，跳过", {{"name", file.name}});
        continue;
      }
      if (auto dictionary = load_extra_dictionary(file.name, file.path)) {
        loaded.push_back(std::move(*dictionary));
      }
    }
  }
  return loaded;
}

// `name` serves only the log line, as the fallback when the dictionary carries no metadata; in
// that case the license is logged as empty.
std::optional<dictionary::Dictionary> load_extra_dictionary(std::string_view name,
                                                            const std::filesystem::path& path) {
  auto dictionary = dictionary::open_dictionary_file(path);
  if (!dictionary) {
    base::log_warn(
        kTarget, "附加词库加载失败，跳过",
        {{"file", base::path_to_utf8(path)}, {"error", dictionary::to_string(dictionary.error())}});
    return std::nullopt;
  }
  const auto& metadata = dictionary->metadata();
  base::log_info(
      kTarget, "附加词库已加载",
      {{"name", metadata ? std::string_view(metadata->name) : name},
       {"file", base::path_to_utf8(path)},
       {"entries", dictionary->entry_count()},
       {"license", metadata ? std::string_view(metadata->license) : std::string_view()}});
  return std::move(*dictionary);
}

} // namespace kestrune::platform
