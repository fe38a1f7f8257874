/*
 * Checks that a bigram model written to a container and mapped back scores as the counts in its
 * text pair require. The second test compares the file with a model that has one changed count,
 * and expects the check to report it.
 */
#include "tools/data/builders/language_model_container.h"

#include "tools/data/tests/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace kestrune::tools::data {
namespace {

using ::testing::HasSubstr;

lm::BigramModel example_model() {
  auto model = lm::parse_language_model_tsv("<s>\t10\n我\t6\n们\t4\n", "<s>\t我\t5\n我\t们\t3\n");
  EXPECT_TRUE(model.has_value());
  return std::move(*model);
}

TEST(LanguageModelContainer, MappedModelScoresLikeTheTextPair) {
  testing::TempFolder folder;
  const auto path = folder / "lm.zk";
  const auto model = example_model();
  ASSERT_TRUE(language_model_container(model, {.name = "lm"}).write(path).has_value());

  EXPECT_TRUE(check_language_model_container(model, path).has_value());
  auto mapped = lm::map_language_model(path);
  ASSERT_TRUE(mapped.has_value()) << lm::to_string(mapped.error());
  // The three entries include the sentence start <s>.
  EXPECT_EQ(mapped->metadata()->entries, 3u);
  EXPECT_EQ(mapped->bigram_count(), 2u);
  // The scores fit log(0.8 × bigram share + 0.2 × unigram share), with <s> left out of the unigram
  // total of 10. From the start to 我: 0.8 × 5/10 + 0.2 × 6/10 = 0.52.
  EXPECT_DOUBLE_EQ(*mapped->transition_score(std::nullopt, "我"), std::log(0.52));
  EXPECT_DOUBLE_EQ(*mapped->transition_score("我", "们"), std::log(0.48));
  // This pair was not seen, so just 0.2 × 6/10 remains; the long decimal carries the rounding of 1
  // - 0.8.
  EXPECT_DOUBLE_EQ(*mapped->transition_score("们", "我"), std::log(0.11999999999999997));
  // A word outside the vocabulary has no score at all, unlike an unseen pair.
  EXPECT_EQ(mapped->transition_score(std::nullopt, "他"), std::nullopt);
}

TEST(LanguageModelContainer, CheckNotesAModelThatDiffers) {
  testing::TempFolder folder;
  const auto path = folder / "lm.zk";
  ASSERT_TRUE(language_model_container(example_model(), {.name = "lm"}).write(path).has_value());
  // Only the count of 我 们 changes, from 3 to 2; words and pairs stay the same, so the counts
  // themselves must be compared.
  auto other = lm::parse_language_model_tsv("<s>\t10\n我\t6\n们\t4\n", "<s>\t我\t5\n我\t们\t2\n");
  ASSERT_TRUE(other.has_value());
  EXPECT_THAT(check_language_model_container(*other, path).error(), HasSubstr("differ"));
}

} // namespace
} // namespace kestrune::tools::data
