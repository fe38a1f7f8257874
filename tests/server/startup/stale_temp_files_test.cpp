// The temporary files that a killed save left: those of the server's own files go at start,
// those of config.toml (which the settings program writes too) and every other file stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "apps/server/startup/stale_temp_files.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace stale_temp_files_test {

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(StaleTempFiles, TheServersOwnGoAtStart) {
  testing::TempDir dir;
  for (const char* name : {".user-ngram.tsv.tmp-4242", ".usage.tsv.tmp-7", "user-ngram.tsv",
                           ".config.toml.tmp-99", "config.toml", "notes.tmp-3", ".tmp-5"}) {
    dir.write(name, "x");
  }
  std::filesystem::create_directory(dir / ".dicts.tmp-8"); // not a file of a save
  EXPECT_EQ(remove_stale_temp_files(dir.path()), 2u);
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"user-ngram.tsv", ".config.toml.tmp-99", "config.toml",
                                   "notes.tmp-3", ".tmp-5", ".dicts.tmp-8"}));
  EXPECT_EQ(remove_stale_temp_files(dir / "missing"), 0u);
}

} // namespace stale_temp_files_test
} // namespace kestrune::server
