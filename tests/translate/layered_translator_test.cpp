/*
 * Checks the translator that puts a personal glossary in front of an installed one. Lookups ask
 * the personal glosses first and fall back to the installed table; additions go to the personal
 * side alone, and save writes that side to its file. save returns nothing, so a failure shows only
 * in the log and in the dirty flag. The last test uses a bare GlossTable through the same
 * Translator interface, where adding and saving have no effect.
 */
#include "kestrune/translate/layered_translator.h"

#include "kestrune/base/log.h"
#include "tests/support/temp_dir.h"
#include "tests/translate/glossary_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kestrune::translate {
namespace {

using core::Language;
using core::Translation;
using test::gloss_text;

// Holds 猫 and 狗 in whichever language is asked for, so a test can tell an installed gloss from a
// personal one by its text.
GlossTable installed(Language language) {
  auto table = parse_glossary_text(language, "猫\tn. cat\n狗\tn. dog\n");
  EXPECT_TRUE(table.has_value());
  return table ? std::move(*table) : GlossTable(language, GlossTable::WordMap{});
}

TEST(LayeredTranslator, PersonalGlossesComeBeforeInstalledOnes) {
  const kestrune::testing::TempDir dir;
  dir.write("user-glossary-en.tsv", "# header\n猫\tkitty\n鱼\tfish\n");
  // Held by the base class, so the calls below go through the Translator interface.
  std::unique_ptr<core::Translator> translator = std::make_unique<LayeredTranslator>(
      installed(Language::English),
      open_personal_glossary(Language::English, dir / "user-glossary-en.tsv"));
  EXPECT_EQ(translator->language(), Language::English);
  EXPECT_EQ(gloss_text(translator->lookup_gloss("猫")), "kitty");  // both: the personal one
  EXPECT_EQ(gloss_text(translator->lookup_gloss("狗")), "n. dog"); // installed only
  EXPECT_EQ(gloss_text(translator->lookup_gloss("鱼")), "fish");   // personal only
  EXPECT_EQ(gloss_text(translator->lookup_gloss("鸟")), "-");

  translator->add_personal_glosses("狗", {Language::English, {{std::nullopt, "puppy"}}});
  // A gloss in another language than the glossary's is dropped, so 鸟 still misses and is absent
  // from the saved file.
  translator->add_personal_glosses("鸟", {Language::Japanese, {{std::nullopt, "とり"}}});
  EXPECT_EQ(gloss_text(translator->lookup_gloss("狗")), "puppy");
  EXPECT_EQ(gloss_text(translator->lookup_gloss("鸟")), "-");

  translator->save();
  // The file's own "# header" gives way to the standard two lines, the words are sorted by bytes,
  // and "n. cat" and "n. dog" stay out because they are installed glosses.
  EXPECT_EQ(kestrune::testing::read_all(dir / "user-glossary-en.tsv"),
            personal_glossary_header(Language::English) + "\n" +
                std::string(kPersonalGlossaryEscapesLine) + "\n狗\tpuppy\n猫\tkitty\n鱼\tfish\n");
}

TEST(LayeredTranslator, LanguageIsTheInstalledGlossarysLanguage) {
  const LayeredTranslator translator(installed(Language::Japanese),
                                     new_memory_personal_glossary(Language::Japanese));
  EXPECT_EQ(translator.language(), Language::Japanese);
  EXPECT_EQ(translator.lookup_gloss("猫")->language, Language::Japanese);
}

TEST(LayeredTranslator, FailedSaveIsLoggedAndRetried) {
  const kestrune::testing::TempDir dir;
  // The folder does not exist yet: opening a glossary there works, as for a missing file, but
  // writing fails.
  const auto folder = dir / "later";
  LayeredTranslator translator(
      installed(Language::English),
      open_personal_glossary(Language::English, folder / "user-glossary-en.tsv"));
  translator.add_personal_glosses("鱼", {Language::English, {{std::nullopt, "fish"}}});

  base::ScopedLogCapture logs;
  translator.save();
  const auto events = logs->with_message("个人释义表保存失败");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Warn);
  EXPECT_EQ(events[0].target, "kestrune_translate::layered_translator");
  EXPECT_THAT(*events[0].field("error"), ::testing::StartsWith("failed to read glossary: "));
  // Still dirty, so the gloss is not lost and the next save tries again.
  EXPECT_TRUE(translator.personal_glossary().dirty());

  std::filesystem::create_directory(folder);
  translator.save();
  EXPECT_FALSE(translator.personal_glossary().dirty());
  // The capture still holds the first failure, so a count of 1 means the second save logged none.
  EXPECT_EQ(logs->with_message("个人释义表保存失败").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(folder / "user-glossary-en.tsv"));
}

// The added gloss is dropped without an error, and the entry count stays at the two installed
// words.
TEST(GlossTable, AsATranslatorItIsReadOnly) {
  const kestrune::testing::TempDir dir;
  GlossTable table = installed(Language::English);
  core::Translator& translator = table;
  translator.add_personal_glosses("鱼", {Language::English, {{std::nullopt, "fish"}}});
  translator.save();
  EXPECT_EQ(gloss_text(translator.lookup_gloss("鱼")), "-");
  EXPECT_EQ(translator.language(), Language::English);
  EXPECT_EQ(glossary_entry_count(table), 2u);
}

} // namespace
} // namespace kestrune::translate
