// The dictionaries page against a temporary data root and user folder.
#include "apps/settings/core/dictionary_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/settings/core/pages.h"
#include "kestrune/dictionary/dictionary.h"
#include "settings_test_support.h"
#include "tools/container_writer/container_writer.h"

namespace kestrune::settings::dictionaries_page_test {
namespace {

using namespace settings_test_support;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string dictionary_text(std::size_t entries) {
  const std::string_view lines[] = {"法律\tfa'lv\t10\n", "合同\the'tong\t8\n",
                                    "条款\ttiao'kuan\t5\n", "诉讼\tsu'song\t3\n"};
  std::string text;
  for (std::size_t i = 0; i < entries; ++i) {
    text += lines[i % 4];
  }
  return text;
}

std::string dictionary_container(std::size_t entries, std::string name, std::string license) {
  auto parsed = dictionary::parse_dictionary_tsv(dictionary_text(entries));
  EXPECT_TRUE(parsed.has_value());
  const auto index = parsed->index().records();
  const auto slots = parsed->slots().records();
  tools::ContainerBuilder builder(
      format::ContainerKind::Dictionary,
      format::Metadata{.name = std::move(name), .license = std::move(license)});
  builder.add_section(format::section_tag("TEXT"), parsed->text().as_str());
  builder.add_section(format::section_tag("KEYS"), parsed->keys().as_str());
  builder.add_table(format::section_tag("INDX"), index);
  builder.add_table(format::section_tag("SLOT"), slots);
  return builder.bytes();
}

void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(base::write_file_atomically(path, bytes).has_value());
}

struct PageFixture {
  UserFolder user;
  TempDir root;
  fs::path installed = root / "data" / "generated" / "dicts";
  fs::path imported = user.folder / "dicts";
  Render render;
  DictionaryRowCache cache;

  PageFixture() { render.context.data_root = root.path(); }

  Element page(bool cached = true) {
    Settings settings = Settings::open(user.config);
    RenderContext context = render.context;
    context.dictionary_rows = cached ? &cache : nullptr;
    return dictionaries_page(settings, context);
  }
};

TEST(SettingsDictionariesPage, ListsBothFoldersWithTheirRows) {
  PageFixture f;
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
  EXPECT_EQ(dump(f.page()), settings_fixture("dictionaries.txt"));
  // Rows are the same without the cache.
  EXPECT_EQ(f.page(false), f.page());
}

TEST(SettingsDictionariesPage, EmptyAndMissingFoldersHaveTheirNotes) {
  PageFixture f;
  std::string text = dump(f.page());
  EXPECT_THAT(text, HasSubstr("没找到随包领域词库目录（安装布局待定）。"));
  EXPECT_THAT(text, HasSubstr("还没有导入词库。点下面「导入词库」加一本，或把文件放进 "
                              "%APPDATA%\\\\Kestrune\\\\dicts。"));
  fs::create_directories(f.installed);
  fs::create_directories(f.imported);
  put(f.imported / "x.txt", "not a dictionary name");
  text = dump(f.page());
  EXPECT_THAT(text, HasSubstr("随包领域词库目录是空的。"));
  EXPECT_THAT(text, HasSubstr("还没有导入词库。"));
  f.render.context.data_root.reset();
  EXPECT_THAT(dump(f.page()), HasSubstr("没找到随包领域词库目录（安装布局待定）。"));
}

TEST(SettingsDictionariesPage, RemovalShowsTheHiddenTextFileAtTheNextRender) {
  PageFixture f;
  put(f.imported / "x.zk", dictionary_container(4, "X 词库", ""));
  put(f.imported / "x.tsv", dictionary_text(1));
  Services services;
  Settings settings = Settings::open(f.user.config);
  EXPECT_THAT(dump(f.page()), HasSubstr("text=\"X 词库 · 4 条\""));
  settings.update(message::RemoveDictionary{"x"}, services.context);
  const std::string text = dump(f.page());
  EXPECT_THAT(text, HasSubstr("text=\"x · 1 条\""));
  EXPECT_THAT(text, HasSubstr("on=RemoveDictionary(\"x\")"));
}

TEST(SettingsDictionaryRowCache, DescribesAFileAgainOnlyWhenItChanged) {
  TempDir folder;
  const auto path = folder.write("law.tsv", dictionary_text(2));
  DictionaryRowCache cache;
  const DictionaryRow first = cache.describe(path, "law");
  EXPECT_EQ(first, (DictionaryRow{"law", "", 2, false}));
  EXPECT_EQ(cache.describe(path, "law"), first);
  EXPECT_EQ(cache.described(), 1u);

  // Another size, or another modification time with the same size, is described again.
  folder.write("law.tsv", dictionary_text(3));
  EXPECT_EQ(cache.describe(path, "law").entries, 3u);
  folder.write("law.tsv", "法律\tfa'lv\t10\n合同\the'tong\t8\n诉讼\tsu'song\t3\n");
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(cache.describe(path, "law").entries, 3u);
  EXPECT_EQ(cache.described(), 3u);
  folder.write("law.tsv", "broken");
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
  EXPECT_TRUE(cache.describe(path, "law").damaged);
  fs::remove(path);
  EXPECT_TRUE(cache.describe(path, "law").damaged);
}

TEST(SettingsDataFilePath, FindsFilesAndFoldersUnderTheRoot) {
  TempDir root;
  root.write("a.tsv", "x");
  fs::create_directories(root / "data" / "generated");
  EXPECT_EQ(data_file_path(root.path(), "a.tsv"), root / "a.tsv");
  EXPECT_EQ(data_file_path(root.path(), "data/generated"), root.path() / "data" / "generated");
  EXPECT_EQ(data_file_path(root.path(), "b.tsv"), std::nullopt);
  EXPECT_EQ(data_file_path(std::nullopt, "a.tsv"), std::nullopt);
}

} // namespace
} // namespace kestrune::settings::dictionaries_page_test
