// The dictionaries page against a temporary data root and user folder.
#include "apps/settings/core/dictionary_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "apps/settings/core/pages.h"
#include "settings_test_support.h"

namespace kestrune::settings::dictionaries_page_test {
namespace {

using namespace settings_test_support;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Repeats four fixed lines in turn, so more than four entries means repeated words: 1234 entries
// are 308 rounds and two more lines. The tests count on repeated lines being counted, not merged.
std::string dictionary_text(std::size_t entries) {
  const std::string_view lines[] = {"法律\tfa'lv\t10\n", "合同\the'tong\t8\n",
                                    "条款\ttiao'kuan\t5\n", "诉讼\tsu'song\t3\n"};
  std::string text;
  for (std::size_t i = 0; i < entries; ++i) {
    text += lines[i % 4];
  }
  return text;
}

// The name becomes the row's title and the license the note below it; tests that pass an empty
// license want a row without that text.
std::string dictionary_container(std::size_t entries, std::string name, std::string license) {
  return container_of_text(dictionary_text(entries), std::move(name), std::move(license));
}

// Returns void because ASSERT_TRUE needs it. A failed write ends this helper but not the calling
// test, which goes on without the file.
void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(base::write_file_atomically(path, bytes).has_value());
}

// The order of the members matters: installed and imported are built from root and user, which
// must be initialised before them. Neither dictionary folder is created here, so a fresh fixture
// stands for an installation where both are missing.
struct PageFixture {
  UserFolder user;
  TempDir root;
  fs::path installed = root / "data" / "generated" / "dicts";
  fs::path imported = user.folder / "dicts";
  Render render;
  DictionaryRowCache cache;

  PageFixture() { render.context.data_root = root.path(); }

  // Settings are opened anew for each render, so a config file written between two calls takes
  // effect. The context is a copy, which keeps the cache pointer out of render, while the cache
  // itself lives as long as the fixture and carries its rows from one render to the next.
  Element page(bool cached = true) {
    Settings settings = Settings::open(user.config);
    RenderContext context = render.context;
    context.dictionary_rows = cached ? &cache : nullptr;
    return dictionaries_page(settings, context);
  }
};

TEST(SettingsDictionariesPage, ListsBothFoldersWithTheirRows) {
  PageFixture f;
  // The lists name dictionaries by file name without extension: idioms and broken are files of the
  // installed folder, x is one of the imported folder. A name in domains may thus belong to a file
  // that cannot be read.
  f.user.write_config("[dictionaries]\ndomains = [\"idioms\", \"broken\"]\ndisabled = [\"x\"]\n");
  put(f.installed / "idioms.zk", dictionary_container(3, "成语词库", "CC-BY-4.0"));
  put(f.installed / "law.tsv", dictionary_text(2));
  put(f.installed / "broken.tsv", "no tab here\n");
  put(f.installed / "Upper.TSV", dictionary_text(1)); // not listed: the extension's case
  put(f.imported / "x.zk", dictionary_container(4, "X 词库", ""));
  put(f.imported / "x.tsv", dictionary_text(1)); // hidden by x.zk
  put(f.imported / "mine.zk", dictionary_container(2, "我的", "MIT"));
  put(f.imported / "plain.tsv", dictionary_text(3));
  put(f.imported / "damaged.zk", "KESTRUNE but nothing more");
  put(f.imported / "notes.yaml", "a: b\n");
  // The whole page is compared with a stored dump, so a deliberate change to a row's text, order
  // or handler has to be made in dictionaries.txt too.
  EXPECT_EQ(dump(f.page()), settings_fixture("dictionaries.txt"));
  // Rows are the same without the cache.
  EXPECT_EQ(f.page(false), f.page());
}

TEST(SettingsDictionariesPage, EmptyAndMissingFoldersHaveTheirNotes) {
  PageFixture f;
  // Neither folder exists yet. For the installed folder, missing and empty are told apart by
  // different notes; for the imported folder both lead to the same invitation to add a file.
  std::string text = dump(f.page());
  EXPECT_THAT(text, HasSubstr("没找到随包领域词库目录（安装布局待定）。"));
  EXPECT_THAT(text, HasSubstr("还没有导入词库。点下面「导入词库」加一本，或把文件放进 "
                              "%APPDATA%\\\\Kestrune\\\\dicts。"));
  fs::create_directories(f.installed);
  fs::create_directories(f.imported);
  // A file with another extension does not count, so the folder still passes for empty.
  put(f.imported / "x.txt", "not a dictionary name");
  text = dump(f.page());
  EXPECT_THAT(text, HasSubstr("随包领域词库目录是空的。"));
  EXPECT_THAT(text, HasSubstr("还没有导入词库。"));
  // Having no data root at all reads the same as a root without the dictionary folder.
  f.render.context.data_root.reset();
  EXPECT_THAT(dump(f.page()), HasSubstr("没找到随包领域词库目录（安装布局待定）。"));
}

TEST(SettingsDictionariesPage, RemovalShowsTheHiddenTextFileAtTheNextRender) {
  PageFixture f;
  put(f.imported / "x.zk", dictionary_container(4, "X 词库", ""));
  put(f.imported / "x.tsv", dictionary_text(1));
  Services services;
  Settings settings = Settings::open(f.user.config);
  // This render also fills the cache. The title differs from the name x, so the row adds the file
  // name in parentheses.
  EXPECT_THAT(dump(f.page()), HasSubstr("text=\"X 词库（x.zk） · 4 条\""));
  settings.update(message::RemoveDictionary{"x"}, services.context);
  // The same cache is used again, so this shows that a row kept for x.zk does not stand in for
  // x.tsv. The name x now belongs to the text file: one entry instead of four, and the bare name
  // as title, since a word list carries none.
  const std::string text = dump(f.page());
  EXPECT_THAT(text, HasSubstr("text=\"x · 1 条\""));
  EXPECT_THAT(text, HasSubstr("on=RemoveDictionary(\"x\")"));
}

// The texts of the check boxes of one section, in page order.
std::vector<std::string> row_texts(const Element& page, std::string_view section) {
  std::vector<std::string> texts;
  // A std::function, because the lambda has to call itself through a captured name. Visiting an
  // element before its children, and these from first to last, gives the page order.
  std::function<void(const Element&)> walk = [&](const Element& element) {
    if (element.kind == ElementKind::CheckBox) {
      texts.emplace_back(content_text(element));
    }
    for (const Element& child : element.children) {
      walk(child);
    }
  };
  // The section must be on the page, since the result of the search is dereferenced at once.
  walk(*find_element(page, section));
  return texts;
}

TEST(SettingsDictionariesPage, InstalledRowsGoByTheirChineseTitlesWithGroupedCounts) {
  PageFixture f;
  // The file names are chosen so that sorting by them would give another order: animals, food,
  // idioms, it_computing, law. The expected order has the Latin title first and then follows the
  // pinyin cheng, dong, fa, yin; plain code point order would put 动物 before 成语.
  put(f.installed / "animals.zk", dictionary_container(2, "动物", "MIT"));
  put(f.installed / "food.zk", dictionary_container(1234, "饮食", "MIT"));
  put(f.installed / "idioms.zk", dictionary_container(3, "成语", "MIT"));
  put(f.installed / "it_computing.zk", dictionary_container(4, "IT", "MIT"));
  put(f.installed / "law.zk", dictionary_container(1, "法律", "MIT"));
  EXPECT_THAT(row_texts(f.page(), "installed"),
              ::testing::ElementsAre("IT · 4 条 · 随包", "成语 · 3 条 · 随包", "动物 · 2 条 · 随包",
                                     "法律 · 1 条 · 随包", "饮食 · 1,234 条 · 随包"));
}

// A copy of an installed dictionary imported under a name of its own says which file it is.
TEST(SettingsDictionariesPage, AnImportedCopyShowsItsFileName) {
  PageFixture f;
  const std::string food = dictionary_container(1234, "饮食", "CC-BY-SA-4.0 AND MIT");
  // Both files hold the same bytes and so the same title. The imported one is told apart by its
  // file name, which is shown because it differs from the title.
  put(f.installed / "food.zk", food);
  put(f.imported / base::path_from_utf8("我的饮食.zk"), food);
  const Element page = f.page();
  EXPECT_THAT(row_texts(page, "installed"), ::testing::ElementsAre("饮食 · 1,234 条 · 随包"));
  EXPECT_THAT(row_texts(page, "imported"),
              ::testing::ElementsAre("饮食（我的饮食.zk） · 1,234 条"));
  // Its licence is the note below the row.
  const Element* row = find_element(page, "我的饮食");
  ASSERT_NE(row, nullptr);
  // Must stop the test on failure, because the next line reads the second child.
  ASSERT_EQ(row->children.size(), 2u);
  EXPECT_EQ(row->children[1].text, "CC-BY-SA-4.0 AND MIT");
}

TEST(SettingsDictionariesPage, ADamagedFileSaysWhy) {
  PageFixture f;
  // 法律 in GBK, as an older tool would save the list.
  put(f.imported / "gbk.tsv", "\xB7\xA8\xC2\xC9\tfa'lv\t10\n");
  const Element page = f.page();
  const Element* row = find_element(page, "gbk");
  ASSERT_NE(row, nullptr);
  // No title can be taken from a damaged file, so the row falls back to the file's name without
  // its extension.
  EXPECT_THAT(dump(*row), HasSubstr("text=\"gbk（文件损坏）\""));
  EXPECT_THAT(dump(*row), HasSubstr("text=\"不是 UTF-8 文本；GBK 等编码的词表请先另存为 UTF-8\""));

  using dictionary::DictionaryError;
  // The constants choose the sentence, and the line number is passed through as given. The column
  // hint follows the missing pinyin and the bad frequency but not the overlong word, where the
  // layout of the line is not the trouble. A corrupt error gets one general text, without its
  // internal detail.
  const std::pair<DictionaryError, std::string_view> cases[] = {
      {DictionaryError::parse(3, dictionary::kMissingPinyin),
       "第 3 行缺拼音（每行一个词：词、拼音、词频，以 Tab 隔开）"},
      {DictionaryError::parse(7, dictionary::kBadFrequency),
       "第 7 行的词频不是非负整数（每行一个词：词、拼音、词频，以 Tab 隔开）"},
      {DictionaryError::parse(2, dictionary::kWordTooLong), "第 2 行的词太长"},
      {DictionaryError::io("Permission denied"), "读不出来：Permission denied"},
      {DictionaryError::format_error(
           format::ContainerError{.kind = format::ContainerError::Kind::Truncated}),
       "文件不完整，也许没有复制完"},
      {DictionaryError::format_error(format::ContainerError{
           .kind = format::ContainerError::Kind::UnsupportedVersion, .found = 9}),
       "文件的格式版本（9）比这个岚舟新"},
      {DictionaryError::corrupt(dictionary::kSlotOutsideText), "文件内容坏了"},
  };
  for (const auto& [error, reason] : cases) {
    EXPECT_EQ(damage_reason(error), reason);
  }
}

// A .zk that cannot be read is judged as a container: never as a word list with a bad first
// line or in another encoding. A word list named .zk still reads as the server reads it.
TEST(SettingsDictionariesPage, AZkFileThatIsNoContainerSaysSo) {
  TempDir folder;
  const std::string good = dictionary_container(3, "法律", "MIT");
  // The seed is fixed and the standard defines the sequence of mt19937, so the noise is the same
  // in every run and a failure can be repeated.
  std::mt19937 random(46);
  std::string noise(4096, '\0');
  for (char& c : noise) {
    c = static_cast<char>(random() & 0xFF);
  }
  // Even a copy of 20 bytes is told apart from junk: it still begins like a container, so the
  // reason is a cut file and not a foreign one. The loss of a single byte at the end must be
  // noticed too. The last case shows that the extension alone does not decide how a file is read.
  const struct {
    std::string_view what;
    std::string bytes;
    std::string_view reason; // empty: readable, with `entries`
    std::uint64_t entries = 0;
  } cases[] = {
      {"junk text", "this is no dictionary\n", "不是岚舟的 .zk 文件"},
      {"random bytes", noise, "不是岚舟的 .zk 文件"},
      {"a copy cut inside its header", good.substr(0, 20), "文件不完整，也许没有复制完"},
      {"a copy cut in half", good.substr(0, good.size() / 2), "文件不完整，也许没有复制完"},
      {"a copy without its last byte", good.substr(0, good.size() - 1),
       "文件不完整，也许没有复制完"},
      {"a good one", good, "", 3},
      {"a word list named .zk", dictionary_text(2), "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same law.zk. That works because the file is described directly,
    // with no row cache in between.
    const DictionaryRow row = describe_dictionary_file(folder.write("law.zk", c.bytes), "law");
    EXPECT_EQ(row.damaged, !c.reason.empty());
    EXPECT_EQ(row.reason, c.reason);
    EXPECT_EQ(row.entries, c.entries);
  }
  // The same bytes named .tsv keep the word list's reasons.
  EXPECT_EQ(
      describe_dictionary_file(folder.write("law.tsv", "this is no dictionary\n"), "law").reason,
      "第 1 行缺拼音（每行一个词：词、拼音、词频，以 Tab 隔开）");

  // The container reader's other reasons, in the program's words.
  using dictionary::DictionaryError;
  using format::ContainerError;
  // For a missing or malformed section the tag is kept in the text, as a hint to which part is
  // bad, while the reader's English detail is dropped.
  const std::pair<ContainerError, std::string_view> reasons[] = {
      {ContainerError::bad_magic(), "不是岚舟的 .zk 文件"},
      {ContainerError::missing_section(format::section_tag("SLOT")), "文件坏了：缺少 SLOT 段"},
      {ContainerError::malformed_section(format::section_tag("TEXT"), "text is not valid UTF-8"),
       "文件坏了：TEXT 段不对"},
      {ContainerError::metadata_toml("expected a value"), "文件坏了：文件信息（META 段）读不出来"},
      {ContainerError::wrong_kind(format::ContainerKind::Dictionary, 2),
       "是岚舟的另一种数据文件，不是词库"},
  };
  for (const auto& [error, reason] : reasons) {
    EXPECT_EQ(damage_reason(DictionaryError::format_error(error)), reason);
  }
}

TEST(SettingsDictionaryRowCache, DescribesAFileAgainOnlyWhenItChanged) {
  TempDir folder;
  const auto path = folder.write("law.tsv", dictionary_text(2));
  DictionaryRowCache cache;
  const DictionaryRow first = cache.describe(path, "law");
  EXPECT_EQ(first, (DictionaryRow{"law", "", 2, false}));
  EXPECT_EQ(cache.describe(path, "law"), first);
  // The counter goes up when a file is really described. Two calls for an unchanged file count
  // once, so the second row came from the cache.
  EXPECT_EQ(cache.described(), 1u);

  // Another size, or another modification time with the same size, is described again.
  folder.write("law.tsv", dictionary_text(3));
  EXPECT_EQ(cache.describe(path, "law").entries, 3u);
  folder.write("law.tsv", "法律\tfa'lv\t10\n合同\the'tong\t8\n诉讼\tsu'song\t3\n");
  // The time is moved on by hand because two writes in quick succession can get the same timestamp
  // on a file system with coarse times.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(cache.describe(path, "law").entries, 3u);
  // One for the first look and one for each of the two rewrites; the repeated call at the start
  // added nothing.
  EXPECT_EQ(cache.described(), 3u);
  folder.write("law.tsv", "broken");
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
  EXPECT_TRUE(cache.describe(path, "law").damaged);
  fs::remove(path);
  // A path whose file is gone yields a damaged row, so a caller needs no separate check for a file
  // deleted between listing and describing.
  EXPECT_TRUE(cache.describe(path, "law").damaged);
}

TEST(SettingsDataFilePath, FindsFilesAndFoldersUnderTheRoot) {
  TempDir root;
  root.write("a.tsv", "x");
  fs::create_directories(root / "data" / "generated");
  // The result is a path only if something exists there, be it a file or a folder. A name that is
  // not found and a missing root both give nullopt, so callers handle one case.
  EXPECT_EQ(data_file_path(root.path(), "a.tsv"), root / "a.tsv");
  EXPECT_EQ(data_file_path(root.path(), "data/generated"), root.path() / "data" / "generated");
  EXPECT_EQ(data_file_path(root.path(), "b.tsv"), std::nullopt);
  EXPECT_EQ(data_file_path(std::nullopt, "a.tsv"), std::nullopt);
}

} // namespace
} // namespace kestrune::settings::dictionaries_page_test
