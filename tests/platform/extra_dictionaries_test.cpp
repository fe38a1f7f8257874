/*
 * Checks how extra dictionary files are listed and loaded from two folders, an installed one
 * filtered by the config's domains and a user one filtered by its disabled names. The tests write
 * small text or container dictionaries into a temporary folder, each with its own number of
 * entries, then call the listing or loading function. The entry counts of the result show which
 * files were loaded and in what order, and the captured log events show why others were left out.
 */
#include "kestrune/platform/extra_dictionaries.h"

#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "test_support.h"
#include "tools/container_writer/container_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace kestrune::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempFolder;

constexpr std::string_view kTarget = "kestrune_platform::extra_dictionaries";

// A dictionary text with `entries` words, so that loaded dictionaries tell apart by size.
std::string dictionary_text(std::size_t entries) {
  // The two arrays run in parallel and hold five items each, so entries must not exceed 5.
  static constexpr std::string_view kWords[] = {"你好", "世界", "拼音", "输入", "词库"};
  static constexpr std::string_view kKeys[] = {"ni hao", "shi jie", "pin yin", "shu ru", "ci ku"};
  std::string text = "# a test dictionary\n";
  for (std::size_t i = 0; i < entries; ++i) {
    // Word, pinyin and a number, parted by tabs; the first line is "你好", "ni hao", 1.
    text +=
        std::string(kWords[i]) + "\t" + std::string(kKeys[i]) + "\t" + std::to_string(i + 1) + "\n";
  }
  return text;
}

// The same entries as a Dictionary container with its own metadata name.
std::string dictionary_container(std::size_t entries, std::string name) {
  // Parsing the text first lets the real parser build the index and slot tables, which are then
  // copied into the container unchanged. Both forms therefore hold the same entries, and a test
  // can swap one for the other.
  auto parsed = dictionary::parse_dictionary_tsv(dictionary_text(entries));
  EXPECT_TRUE(parsed.has_value());
  const auto index = parsed->index().records();
  const auto slots = parsed->slots().records();
  // The name and licence set here are the ones the loader later logs for a container.
  tools::ContainerBuilder builder(
      format::ContainerKind::Dictionary,
      format::Metadata{.name = std::move(name), .license = "CC-BY-4.0"});
  builder.add_section(format::section_tag("TEXT"), parsed->text().as_str());
  builder.add_section(format::section_tag("KEYS"), parsed->keys().as_str());
  builder.add_table(format::section_tag("INDX"), index);
  builder.add_table(format::section_tag("SLOT"), slots);
  return builder.bytes();
}

std::vector<std::string> names_of(const std::vector<DictionaryFile>& files) {
  std::vector<std::string> names;
  for (const DictionaryFile& file : files) {
    names.push_back(file.name);
  }
  return names;
}

// Entry counts stand in for identity: a test gives its files different counts, so {3, 1} tells
// both which files were loaded and their order.
std::vector<std::uint64_t> sizes_of(const std::vector<dictionary::Dictionary>& dictionaries) {
  std::vector<std::uint64_t> sizes;
  for (const dictionary::Dictionary& d : dictionaries) {
    sizes.push_back(d.entry_count());
  }
  return sizes;
}

// The named field of each of the component's events with this message.
std::vector<std::string> fields_of(const base::CaptureSink& logs, std::string_view message,
                                   std::string_view field) {
  std::vector<std::string> values;
  for (const base::LogRecord& record : logs.with_message(message)) {
    EXPECT_EQ(record.target, kTarget);
    const std::string* value = record.field(field);
    // A missing field still takes a place in the list, so it fails the comparison instead of
    // shifting the later values.
    values.push_back(value != nullptr ? *value : "<none>");
  }
  return values;
}

std::string file_text(const std::filesystem::path& path) {
  return base::path_to_utf8(path);
}

// Binary mode keeps line feeds and container bytes as given, where text mode on Windows would turn
// "\n" into "\r\n". The stream closes on return, so the bytes are on disk before a loader opens
// the file.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(ListDictionaryFiles, KeepsZkAndTsvSortedByNameBytesOneEntryPerName) {
  TempFolder folder;
  // The extension must match in lower case, which drops x.ZK and y.Tsv. The name ".zk" counts as a
  // stem with no extension, and two.dots.tsv loses just its last part.
  for (const std::string_view name : {"law.tsv", "law.zk", "b.tsv", "C.zk", "a.zk", "Poetry.zk",
                                      "x.ZK", "y.Tsv", "z.txt", "noext", ".zk", "two.dots.tsv"}) {
    folder.write(std::string(name), "");
  }
  std::filesystem::create_directories(folder.path() / "folder.zk");
  std::filesystem::create_directories(folder.path() / "sub");
  // Must stay out of the result: subfolders are not searched.
  folder.write("sub/inside.zk", "");

  const auto files = list_dictionary_files(folder.path());
  // Upper case sorts first; a folder with the extension is listed too; of law.zk and law.tsv
  // only the container stays.
  EXPECT_THAT(names_of(files), ElementsAre("C", "Poetry", "a", "b", "folder", "law", "two.dots"));
  // Guards the indexes below: b is at 3 and law at 5 in the sorted order.
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(files[5].path, folder.path() / "law.zk");
  EXPECT_EQ(files[3].path, folder.path() / "b.tsv");
}

TEST(ListDictionaryFiles, AFolderThatCannotBeListedGivesNothing) {
  TempFolder folder;
  // A missing folder, a file in place of a folder and an empty folder give the same empty result,
  // with no exception to the caller.
  EXPECT_TRUE(list_dictionary_files(folder.path() / "missing").empty());
  EXPECT_TRUE(list_dictionary_files(folder.write("file.zk", "")).empty());
  std::filesystem::create_directories(folder.path() / "empty");
  EXPECT_TRUE(list_dictionary_files(folder.path() / "empty").empty());
}

// The ASCII letter z is byte 7A, below the first byte of either Chinese name, so it comes first.
TEST(ListDictionaryFiles, NamesOutsideAsciiSortByTheirBytes) {
  TempFolder folder;
  for (const std::string_view name : {"诗词.zk", "成语.tsv", "z.zk"}) {
    write_file(folder.path() / base::path_from_utf8(name), "");
  }
  // 成 is E6 88 90, 诗 is E8 AF 97.
  EXPECT_THAT(names_of(list_dictionary_files(folder.path())), ElementsAre("z", "成语", "诗词"));
}

// Gives each test an empty installed and user folder under one temporary root, and a log capture
// that starts before the test body. folder_ must be declared first, because both paths are built
// from it.
class ExtraDictionaries : public ::testing::Test {
protected:
  ExtraDictionaries() {
    std::filesystem::create_directories(installed_);
    std::filesystem::create_directories(user_);
  }

  void write(const std::filesystem::path& folder, std::string_view name,
             std::string_view bytes) const {
    write_file(folder / base::path_from_utf8(name), bytes);
  }

  TempFolder folder_;
  std::filesystem::path installed_ = folder_.path() / "data" / "generated" / "dicts";
  std::filesystem::path user_ = folder_.path() / "Kestrune" / "dicts";
  base::ScopedLogCapture logs_;
};

TEST_F(ExtraDictionaries, LoadsOnlyTheDomainsNamedInTheConfig) {
  write(installed_, "idioms.zk", dictionary_container(3, "成语词库"));
  write(installed_, "law.zk", dictionary_container(2, "law"));
  write(installed_, "Poetry.zk", dictionary_container(1, "poetry"));
  DictionariesConfig config;
  // A domain named twice loads once, and places matches no file and adds nothing. That leaves the
  // three entries of idioms.zk as the whole result.
  config.domains = {"idioms", "poetry", "idioms", "places"};

  const auto loaded = load_extra_dictionaries(installed_, std::nullopt, config);
  EXPECT_THAT(sizes_of(loaded), ElementsAre(3u));
  // The comparison is case-sensitive: Poetry is not poetry.
  EXPECT_THAT(fields_of(*logs_, "随包领域词库未打开，跳过", "name"), ElementsAre("Poetry", "law"));

  // A container logs its own name, which may differ from the file's, and its licence.
  const auto info = logs_->with_message("附加词库已加载");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].level, base::LogLevel::Info);
  std::vector<std::pair<std::string, std::string>> fields;
  // Copies the fields in logged order, so an added, missing or reordered field fails the
  // comparison.
  for (const base::LogField& field : info[0].fields) {
    fields.emplace_back(field.name, field.value);
  }
  EXPECT_THAT(fields, ElementsAre(std::pair<std::string, std::string>("name", "成语词库"),
                                  std::pair<std::string, std::string>(
                                      "file", file_text(installed_ / "idioms.zk")),
                                  std::pair<std::string, std::string>("entries", "3"),
                                  std::pair<std::string, std::string>("license", "CC-BY-4.0")));
}

TEST_F(ExtraDictionaries, LoadsEveryUserDictionaryButTheDisabledOnesInNameOrder) {
  write(user_, "b.tsv", dictionary_text(1));
  write(user_, "C.zk", dictionary_container(2, "C"));
  write(user_, "a.zk", dictionary_container(3, "a"));
  write(user_, "my.tsv", dictionary_text(5));
  write(user_, "my.zk", dictionary_container(4, "mine"));

  // Sorted by name the files are C, a, b and my, which gives 2, 3, 1 and 4. The 5 of my.tsv is
  // absent because my.zk takes its place.
  EXPECT_THAT(sizes_of(load_extra_dictionaries(std::nullopt, user_, DictionariesConfig{})),
              ElementsAre(2u, 3u, 1u, 4u));

  // Drops the events of the first load, which would otherwise be counted in the checks below.
  logs_->clear();
  DictionariesConfig config;
  // Matches the file stem my, not the name "mine" inside the container. Disabling it does not
  // bring my.tsv back, and a name with no file, such as nothing, logs no skip.
  config.disabled = {"my", "nothing"};
  EXPECT_THAT(sizes_of(load_extra_dictionaries(std::nullopt, user_, config)),
              ElementsAre(2u, 3u, 1u));
  EXPECT_THAT(fields_of(*logs_, "附加词库已关闭，跳过", "name"), ElementsAre("my"));
  // A text dictionary logs its file stem and an empty licence.
  EXPECT_THAT(fields_of(*logs_, "附加词库已加载", "name"), ElementsAre("C", "a", "b"));
  EXPECT_THAT(fields_of(*logs_, "附加词库已加载", "license"),
              ElementsAre("CC-BY-4.0", "CC-BY-4.0", ""));
}

TEST_F(ExtraDictionaries, InstalledFirstAndANameInBothFoldersLoadsTwice) {
  write(installed_, "idioms.tsv", dictionary_text(1));
  write(user_, "idioms.tsv", dictionary_text(2));
  write(user_, "a.tsv", dictionary_text(3));
  // The 1 is the installed idioms; then the user folder follows in name order, a with 3 and idioms
  // with 2. This relies on the default config naming idioms among its domains, or the installed
  // file would be skipped.
  EXPECT_THAT(sizes_of(load_extra_dictionaries(installed_, user_, DictionariesConfig{})),
              ElementsAre(1u, 3u, 2u));
  logs_->clear();
  // Folders that do not exist are an ordinary case: nothing is loaded and, as the next line
  // checks, nothing is logged.
  EXPECT_TRUE(load_extra_dictionaries(folder_.path() / "none", folder_.path() / "nor", {}).empty());
  EXPECT_TRUE(logs_->records().empty());
}

TEST_F(ExtraDictionaries, TheFirstBytesChooseTheReaderNotTheExtension) {
  write(user_, "text.zk", dictionary_text(2));
  write(user_, "container.tsv", dictionary_container(3, "packed"));
  // container.tsv sorts before text.zk, hence 3 before 2. Both load although each extension
  // suggests the other format.
  EXPECT_THAT(sizes_of(load_extra_dictionaries(std::nullopt, user_, {})), ElementsAre(3u, 2u));
  EXPECT_THAT(fields_of(*logs_, "附加词库已加载", "name"), ElementsAre("packed", "text"));
}

TEST_F(ExtraDictionaries, ABadFileIsSkippedWithOneWarning) {
  std::string corrupt = dictionary_container(2, "corrupt");
  corrupt.resize(40); // the magic stays, the sections are cut off
  write(user_, "a.zk", corrupt);
  write(user_, "b.tsv", "词\n");       // a line without pinyin
  write(user_, "c.tsv", "\xFF\xFE\n"); // not UTF-8
  // A folder with a dictionary extension passes the listing, so it fails later, when it is read.
  std::filesystem::create_directories(user_ / "d.zk");
  write(user_, "e.tsv", dictionary_text(2));

  // e.tsv sorts last, so its 2 entries show that loading goes on after four failures.
  EXPECT_THAT(sizes_of(load_extra_dictionaries(std::nullopt, user_, {})), ElementsAre(2u));
  EXPECT_THAT(fields_of(*logs_, "附加词库加载失败，跳过", "file"),
              ElementsAre(file_text(user_ / "a.zk"), file_text(user_ / "b.tsv"),
                          file_text(user_ / "c.tsv"), file_text(user_ / "d.zk")));
  const auto errors = fields_of(*logs_, "附加词库加载失败，跳过", "error");
  // Errors follow file order, so index 1 is b.tsv, 2 is c.tsv and 3 is d.zk. The count is asserted
  // first to keep those indexes in range.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_THAT(errors[1], HasSubstr("missing pinyin"));
  EXPECT_THAT(errors[2],
              HasSubstr("failed to read dictionary: stream did not contain valid UTF-8"));
  // Just the prefix is compared for the folder; the rest of the message is left open.
  EXPECT_THAT(errors[3], HasSubstr("failed to read dictionary: "));
  for (const base::LogRecord& record : logs_->with_message("附加词库加载失败，跳过")) {
    EXPECT_EQ(record.level, base::LogLevel::Warn);
  }
}

} // namespace
} // namespace kestrune::platform
