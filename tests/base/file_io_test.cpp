#include "kestrune/base/file_io.h"
#include "kestrune/base/mapped_file.h"
#include "kestrune/base/path.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::base {
namespace {

using testing::read_all;
using testing::TempDir;

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TempPath, IsADotTheFileNameTmpAndTheProcessIdBesideTheTarget) {
  const auto pid = std::to_string(current_process_id());
  const std::filesystem::path folder = std::filesystem::path("data") / "user";
  EXPECT_EQ(temp_path_for(folder / "usage.tsv"), folder / (".usage.tsv.tmp-" + pid));
  EXPECT_EQ(path_to_utf8(temp_path_for(folder / path_from_utf8("用户.tsv")).filename()),
            ".用户.tsv.tmp-" + pid);
  EXPECT_EQ(path_to_utf8(path_from_utf8("岚舟/词.tsv")), "岚舟/词.tsv");
  EXPECT_EQ(temp_path_for(folder / "").filename(), std::filesystem::path("..tmp-" + pid));
}

TEST(AtomicWrite, CreatesAndReplacesWholly) {
  TempDir dir;
  const auto target = dir / "config.toml";
  // Sizes on both sides of the write buffer, which larger content bypasses.
  for (std::size_t size : {std::size_t{20000}, std::size_t{8192}, std::size_t{8191},
                           std::size_t{8193}, std::size_t{3}, std::size_t{0}}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(write_file_atomically(target, content)) << size;
    EXPECT_EQ(read_all(target), content) << size;
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});
}

TEST(AtomicWrite, StreamedRowsGoThroughTheSameSteps) {
  TempDir dir;
  const auto target = dir / "user.tsv";
  dir.write("user.tsv", "old\n");
  const auto temp = temp_path_for(target);
  auto file = create_temp_file(temp);
  ASSERT_TRUE(file);
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    const std::string row = "词" + std::to_string(i) + "\tci\t" + std::to_string(i) + "\n";
    ASSERT_TRUE(file->write(row));
    expected += row;
  }
  EXPECT_EQ(read_all(target), "old\n"); // nothing replaced before the commit
  ASSERT_TRUE(commit_temp_file(std::move(*file), temp, target));
  EXPECT_EQ(read_all(target), expected);
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(AtomicWrite, AMissingFolderFailsTheOpenAndLeavesNothing) {
  TempDir dir;
  const auto target = dir / "missing" / "usage.tsv";
  auto written = write_file_atomically(target, "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(is_not_found(written.error())) << written.error().message();
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(AtomicWrite, AFailedRenameKeepsTheOldTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  // A folder that holds a file cannot be replaced by a file: the rename step fails.
  const auto target = dir / "user-vocab.tsv";
  std::filesystem::create_directory(target);
  const auto kept = dir.write("user-vocab.tsv/kept", "kept");
  auto written = write_file_atomically(target, "new content");
  EXPECT_FALSE(written);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(read_all(kept), "kept");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"user-vocab.tsv"});
}

TEST(ReadTextIfExists, MissingIsNoneAndInvalidBytesAreReplaced) {
  TempDir dir;
  auto missing = read_text_if_exists(dir / "absent.tsv");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  auto missing_folder = read_text_if_exists(dir / "absent" / "absent.tsv");
  ASSERT_TRUE(missing_folder);
  EXPECT_EQ(*missing_folder, std::nullopt);

  auto text = read_text_if_exists(dir.write("bad.tsv", "\xFF\xFE"
                                                       "A"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::optional<std::string>("\xEF\xBF\xBD\xEF\xBF\xBD"
                                              "A"));

  auto empty = read_text_if_exists(dir.write("empty.tsv", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::optional<std::string>(""));
}

TEST(ReadTextIfExists, AFolderInPlaceOfTheFileIsAnError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "usage.tsv");
  EXPECT_FALSE(read_text_if_exists(dir / "usage.tsv"));
}

TEST(MappedFile, MapsWholeFilesEmptyOnesIncluded) {
  TempDir dir;
  auto mapped = MappedFile::open(dir.write("dict.zk", "KESTRUNE-bytes"));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>((*mapped)->data()), (*mapped)->size()),
            "KESTRUNE-bytes");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>((*mapped)->data()) % 8, 0u);

  auto empty = MappedFile::open(dir.write("empty.zk", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->size(), 0u);

  EXPECT_FALSE(MappedFile::open(dir / "absent.zk"));
  std::filesystem::create_directory(dir / "folder.zk");
  EXPECT_FALSE(MappedFile::open(dir / "folder.zk"));
}

// `cp new old` truncates `old` in place and writes the new bytes into it: whatever a reader
// opened before must stay as it was and readable to the end. Where the platform refuses the
// change (Windows will not cut a mapped file short), the bytes stay as well.
TEST(MappedFile, KeepsTheBytesOfAFileCutShortOrRewrittenAfterItWasOpened) {
  struct Change {
    std::string name;
    std::function<void(const std::filesystem::path&)> apply;
  };
  const auto cut_to = [](std::uintmax_t size) {
    return [size](const std::filesystem::path& path) {
      std::error_code refused;
      std::filesystem::resize_file(path, size, refused);
    };
  };
  const auto rewrite_with = [](std::string bytes) {
    return [bytes](const std::filesystem::path& path) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
  };
  const std::vector<Change> changes = {
      {"cut to nothing", cut_to(0)},
      {"cut to its first page", cut_to(4096)},
      {"rewritten shorter", rewrite_with(std::string(5000, 'b'))},
      {"rewritten as long", rewrite_with(std::string(3 * 4096 + 100, 'c'))},
      {"removed",
       [](const auto& path) {
         std::error_code refused;
         std::filesystem::remove(path, refused);
       }},
  };
  std::string original(3 * 4096 + 100, 'a');
  original.replace(0, 8, "KESTRUNE");
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TempDir dir;
    const auto path = dir.write("dict.zk", original);
    auto opened = MappedFile::open(path);
    ASSERT_TRUE(opened);
    change.apply(path);
    const std::string_view seen(reinterpret_cast<const char*>((*opened)->data()),
                                (*opened)->size());
    EXPECT_EQ(seen, original); // reads every page
  }
}

TEST(MappedFile, CopiesInMemoryAreEightByteAligned) {
  const auto copy = MappedFile::copy_of(std::string_view("abc"));
  EXPECT_EQ(copy->size(), 3u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy->data()) % 8, 0u);
  EXPECT_EQ(copy->data()[2], 'c');
}

} // namespace
} // namespace kestrune::base
