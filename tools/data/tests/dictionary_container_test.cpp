/*
 * Checks that a dictionary built from text survives the trip through a container file. Text is
 * parsed, built into a container, written to a temporary folder, then either mapped back and
 * searched or compared with a parsed dictionary by check_dictionary_container. The failure tests
 * give that check a dictionary that differs from the file, or a file of another kind, and look at
 * the error text.
 */
#include "tools/data/builders/dictionary_container.h"

#include "tools/data/tests/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// 的 under two keys, 行 under two keys, a key with two words, a key written with extra spaces.
constexpr std::string_view kText = "# comment\n"
                                   "的\tde\t300\n"
                                   "的\tdi\t10\n"
                                   "行\txing\t20\n"
                                   "行\thang\t15\n"
                                   "航\thang\t40\n"
                                   "你好\tni   hao\t5\n";

// The text must parse: EXPECT_TRUE records a failure but does not stop before the value is taken.
dictionary::Dictionary parse(std::string_view text) {
  auto parsed = dictionary::parse_dictionary_tsv(text);
  EXPECT_TRUE(parsed.has_value());
  return std::move(*parsed);
}

// Flattens each match to "word:frequency" in the order the lookup returns, so one ElementsAre
// checks words, frequencies and ranking together.
std::vector<std::string> words_under(const dictionary::Dictionary& dictionary,
                                     std::string_view syllable) {
  const dictionary::SyllableAlternative alternative{syllable, true};
  std::vector<std::string> words;
  for (const auto& match : dictionary.lookup_flagged(std::span(&alternative, 1))) {
    words.push_back(std::string(match.text) + ":" + std::to_string(match.frequency));
  }
  return words;
}

TEST(DictionaryContainer, MapsToTheParsedDictionaryWithKeysAndWordsStoredOnce) {
  testing::TempFolder folder;
  const auto parsed = parse(kText);
  auto builder = dictionary_container(parsed, {.name = "test", .license = "MIT"});
  ASSERT_TRUE(builder.has_value());
  const auto path = folder / "dict.zk";
  ASSERT_TRUE(builder->write(path).has_value());

  EXPECT_TRUE(check_dictionary_container(parsed, path).has_value());
  auto mapped = dictionary::map_dictionary(path);
  ASSERT_TRUE(mapped.has_value()) << dictionary::to_string(mapped.error());
  EXPECT_EQ(mapped->metadata()->name, "test");
  // Entries count lines of data, not distinct words: 的 and 行 count twice. The total is 300 + 10 +
  // 20 + 15 + 40 + 5 = 390.
  EXPECT_EQ(mapped->metadata()->entries, 6u);
  EXPECT_EQ(mapped->frequency_total(), 390u);
  // Four distinct keys, each once; five distinct words, each once.
  EXPECT_EQ(mapped->keys().as_str(), "dedihangni haoxing");
  // Only the size is compared, so the order of the words in the text is left open.
  EXPECT_EQ(mapped->text().as_str().size(), std::string_view("的行航你好").size());
  // 行 comes before 航 in the source text; the higher frequency puts 航 first here.
  EXPECT_THAT(words_under(*mapped, "hang"), ElementsAre("航:40", "行:15"));
  EXPECT_THAT(words_under(*mapped, "di"), ElementsAre("的:10"));
}

TEST(DictionaryContainer, CheckNotesAFileThatDiffersFromTheText) {
  testing::TempFolder folder;
  const auto path = folder / "dict.zk";
  ASSERT_TRUE(dictionary_container(parse(kText), {.name = "test"})->write(path).has_value());

  // The first "40" in kText is the frequency of 航, so one entry under "hang" changes and the error
  // must name that key.
  const auto other_frequency = parse(std::string(kText).replace(kText.find("40"), 2, "41"));
  EXPECT_THAT(check_dictionary_container(other_frequency, path).error(), HasSubstr("hang"));
  const auto fewer = parse("的\tde\t300\n");
  EXPECT_THAT(check_dictionary_container(fewer, path).error(), HasSubstr("keys"));
}

TEST(DictionaryContainer, CheckReportsAFileTheReaderRefuses) {
  testing::TempFolder folder;
  const auto path = folder / "dict.zk";
  // A well-formed container of the wrong kind, so the refusal comes from the kind and not from
  // damaged bytes.
  ContainerBuilder glossary(format::ContainerKind::Glossary, {.name = "not a dictionary"});
  ASSERT_TRUE(glossary.write(path).has_value());
  EXPECT_EQ(check_dictionary_container(parse(kText), path).error(),
            "dictionary file: wrong data kind: expected Dictionary, found 3");
}

} // namespace
} // namespace kestrune::tools::data
