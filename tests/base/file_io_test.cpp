/*
 * Tests how files are replaced and read, using real files in a temporary folder that each test
 * makes for itself. Writing goes to a temporary file beside the target, which a commit then puts
 * in the target's place, so a failure at either step must leave the old content and no stray file.
 * The two ways of reading differ when a file changes after it was opened: MappedFile must go on
 * showing the old bytes, while ReadOnlyFile must report the change.
 */
#include "kestrune/base/file_io.h"
#include "kestrune/base/mapped_file.h"
#include "kestrune/base/path.h"
#include "kestrune/base/read_only_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::base {
namespace {

using testing::read_all;
using testing::TempDir;

// Sorted because a directory iterator gives no fixed order. It lists one level only, which is
// enough to reveal a temporary file left beside its target.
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
  // A path without a file name still gets a temporary name: the dot, nothing, then the suffix.
  EXPECT_EQ(temp_path_for(folder / "").filename(), std::filesystem::path("..tmp-" + pid));
}

TEST(TempPath, NamesTheTargetItWasMadeFor) {
  // The round trip ties the two functions together: a change to the name's form in one must be
  // made in the other.
  EXPECT_EQ(temp_file_target(path_to_utf8(temp_path_for("user-ngram.tsv").filename())),
            std::optional<std::string_view>("user-ngram.tsv"));
  struct Case {
    std::string_view name;
    std::optional<std::string_view> target;
  };
  // The last ".tmp-" is the one that counts, so ".a.tmp-1.tmp-23" gives "a.tmp-1". The leading
  // dot, a target name that is not empty and a process id made of digits alone are all required.
  const Case cases[] = {
      {".用户.tsv.tmp-7", "用户.tsv"},   {".a.tmp-1.tmp-23", "a.tmp-1"},
      {"user.tsv", std::nullopt},        {".user.tsv", std::nullopt},
      {".user.tsv.tmp-", std::nullopt},  {".user.tsv.tmp-12a", std::nullopt},
      {"user.tsv.tmp-12", std::nullopt}, {"..tmp-12", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(temp_file_target(c.name), c.target) << c.name;
  }
}

TEST(AtomicWrite, CreatesAndReplacesWholly) {
  TempDir dir;
  const auto target = dir / "config.toml";
  // Sizes on both sides of the write buffer, which larger content bypasses.
  for (std::size_t size : {std::size_t{20000}, std::size_t{8192}, std::size_t{8191},
                           std::size_t{8193}, std::size_t{3}, std::size_t{0}}) {
    std::string content(size, '\0');
    // The pattern repeats every 26 bytes and 8192 is no multiple of 26, so a buffer's worth of
    // bytes lost or written twice changes the content. Starting with the largest size also shows
    // whether a shorter write leaves an old tail behind.
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(write_file_atomically(target, content)) << size;
    EXPECT_EQ(read_all(target), content) << size;
  }
  // Six writes later only the target remains, so each one took its temporary file away.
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
  // The 2000 rows come to 29,780 bytes, so they pass through the write buffer several times before
  // the commit.
  for (int i = 0; i < 2000; ++i) {
    const std::string row = "词" + std::to_string(i) + "\tci\t" + std::to_string(i) + "\n";
    ASSERT_TRUE(file->write(row));
    expected += row;
  }
  EXPECT_EQ(read_all(target), "old\n"); // nothing replaced before the commit
  // The open file is moved into the commit, so no row can be written through it afterwards.
  ASSERT_TRUE(commit_temp_file(std::move(*file), temp, target));
  EXPECT_EQ(read_all(target), expected);
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(AtomicWrite, AMissingFolderFailsTheOpenAndLeavesNothing) {
  TempDir dir;
  const auto target = dir / "missing" / "usage.tsv";
  auto written = write_file_atomically(target, "x");
  ASSERT_FALSE(written);
  // The error keeps its cause, so a caller can tell a missing folder from other failures. The
  // folder is not created on the way.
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
  // The write had got as far as a complete temporary file, so its absence here shows the clean-up
  // after the failed rename.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"user-vocab.tsv"});
}

TEST(ReadTextIfExists, MissingIsNoneAndInvalidBytesAreReplaced) {
  TempDir dir;
  // Two layers: the outer result says whether reading worked, the inner optional whether there was
  // a file. A missing file is therefore a success that holds nothing.
  auto missing = read_text_if_exists(dir / "absent.tsv");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  auto missing_folder = read_text_if_exists(dir / "absent" / "absent.tsv");
  ASSERT_TRUE(missing_folder);
  EXPECT_EQ(*missing_folder, std::nullopt);

  // The literal is split because a hex escape takes every hex digit after it: "\xFEA" would be
  // read as one escape. Each of the two invalid bytes becomes its own U+FFFD, and the valid letter
  // stays.
  auto text = read_text_if_exists(dir.write("bad.tsv", "\xFF\xFE"
                                                       "A"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::optional<std::string>("\xEF\xBF\xBD\xEF\xBF\xBD"
                                              "A"));

  // An empty file gives an empty text, not the nullopt of a missing one.
  auto empty = read_text_if_exists(dir.write("empty.tsv", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::optional<std::string>(""));
}

TEST(ReadTextIfExists, AFolderInPlaceOfTheFileIsAnError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "usage.tsv");
  // Must not look like a missing file: open_personal_glossary keeps its path for a missing file
  // but falls back to memory only on an error.
  EXPECT_FALSE(read_text_if_exists(dir / "usage.tsv"));
}

TEST(MappedFile, MapsWholeFilesEmptyOnesIncluded) {
  TempDir dir;
  auto mapped = MappedFile::open(dir.write("dict.zk", "KESTRUNE-bytes"));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>((*mapped)->data()), (*mapped)->size()),
            "KESTRUNE-bytes");
  // Callers may view the bytes as integers of up to eight bytes, which needs this alignment of the
  // start.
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
      // The overload with an error code does not throw, so a platform that refuses the cut leaves
      // the file whole and the test goes on.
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
  // 12,388 bytes fill three pages of 4096 and part of a fourth, so a cut to 4096 takes away whole
  // pages that the reader has yet to touch. The replacements use other letters, so new bytes
  // showing through would be noticed.
  std::string original(3 * 4096 + 100, 'a');
  original.replace(0, 8, "KESTRUNE");
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // A fresh folder for each change, since the one before has altered or removed its file.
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

std::string read_range(const ByteSource& source, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  // The expectation below does not stop the test: after a failed read the caller goes on with
  // whatever the buffer holds, zeros at first.
  auto read = source.read_at(
      offset, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(read) << read.error().message();
  return bytes;
}

TEST(ReadOnlyFile, ReadsRangesInsideTheFileOnly) {
  TempDir dir;
  const std::string digits = "0123456789";
  auto file = ReadOnlyFile::open(dir.write("m.safetensors", digits));
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ((*file)->size(), 10u);
  EXPECT_EQ(read_range(**file, 2, 3), "234");
  EXPECT_EQ(read_range(**file, 0, 10), digits);
  // An empty range exactly at the end is still inside the file.
  EXPECT_EQ(read_range(**file, 10, 0), "");
  std::uint8_t past[3];
  // Offset 8 plus 3 bytes ends at 11, one past the end, and 11 starts beyond it. The largest
  // offset plus 3 wraps round to 2, so a bounds check that simply adds the two would let it
  // through.
  for (const std::uint64_t offset : {std::uint64_t{8}, std::uint64_t{11}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(offset);
    const auto read = (*file)->read_at(offset, past);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error(), file_changed_error()); // the caller's range, not the file, is wrong
  }
  EXPECT_TRUE((*file)->check_unchanged());

  // The span, four bytes long, sets the limit, not the ten bytes of the buffer: 1 + 3 reaches 4
  // and fits, 2 + 3 reaches 5 and is refused.
  const MemoryBytes memory(MappedFile::copy_of(std::string_view(digits)),
                           std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), 4));
  EXPECT_EQ(read_range(memory, 1, 3), "123");
  EXPECT_FALSE(memory.read_at(2, past));

  auto empty = ReadOnlyFile::open(dir.write("empty", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->size(), 0u);
  EXPECT_TRUE((*empty)->check_unchanged());
  EXPECT_FALSE(ReadOnlyFile::open(dir / "absent"));
  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(ReadOnlyFile::open(dir / "folder"));
}

// A file written to while it is open, as a copy over an installed model does: whatever was read
// may mix two versions, so the reader is told. Where the platform refuses the change (Windows
// shares no write access to the open file), the file reads as it was.
TEST(ReadOnlyFile, AFileWrittenToSinceItWasOpenedIsReportedAsChanged) {
  struct Change {
    std::string name;
    std::function<bool(const std::filesystem::path&)> apply; // false: the platform refused it
    bool reads_short;                                        // the first bytes are gone
  };
  const auto cut_to = [](std::uintmax_t size) {
    return [size](const std::filesystem::path& path) {
      std::error_code refused;
      std::filesystem::resize_file(path, size, refused);
      return !refused;
    };
  };
  const std::vector<Change> changes = {
      {"cut to nothing", cut_to(0), true},
      {"cut to its first page", cut_to(4096), true},
      {"grown",
       [](const std::filesystem::path& path) {
         std::ofstream out(path, std::ios::binary | std::ios::app);
         out << "more";
         // Closed before the state is read, because buffered bytes may fail to reach the file only
         // at this point.
         out.close();
         return out.good();
       },
       false},
      {"rewritten in place at the same size, as its new times show",
       [](const std::filesystem::path& path) {
         std::error_code refused;
         // The size stays the same, so the changed time is the only sign left to find.
         std::filesystem::last_write_time(
             path, std::filesystem::file_time_type(std::chrono::hours(24)), refused);
         return !refused;
       },
       false},
  };
  const std::string original(3 * 4096 + 100, 'a');
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TempDir dir;
    const auto path = dir.write("model.safetensors", original);
    auto file = ReadOnlyFile::open(path);
    ASSERT_TRUE(file);
    const bool applied = change.apply(path);
    std::string whole(original.size(), '\0');
    // The read comes before the check, as a reader would do it: a read can succeed on a changed
    // file, and only the check afterwards tells whether its bytes can be used.
    const auto read =
        (*file)->read_at(0, std::span(reinterpret_cast<std::uint8_t*>(whole.data()), whole.size()));
    const auto same = (*file)->check_unchanged();
    // A refused change must leave no trace: the bytes are the old ones and the check passes.
    if (!applied) {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(whole, original);
      EXPECT_TRUE(same) << same.error().message();
      continue;
    }
    // Only the cuts must fail the read itself. For the other changes its result is left open, and
    // the check below has to report them.
    if (change.reads_short) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), file_changed_error());
    }
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error(), file_changed_error());
  }
}

TEST(MappedFile, CopiesInMemoryAreEightByteAligned) {
  const auto copy = MappedFile::copy_of(std::string_view("abc"));
  EXPECT_EQ(copy->size(), 3u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy->data()) % 8, 0u);
  // The last byte is in place, so the alignment has not shifted or shortened the copy.
  EXPECT_EQ(copy->data()[2], 'c');
}

} // namespace
} // namespace kestrune::base
