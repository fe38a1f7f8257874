/*
 * Checks that candidate texts are taken from the front of a list in order, and that each kind
 * listed here has its fixed name.
 */
#include "kestrune/core/candidate/candidate_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fills in the text alone and leaves the other members at their defaults, which is enough because
// the tests using it compare only texts.
std::vector<CandidateItem> items(std::initializer_list<std::string_view> texts) {
  std::vector<CandidateItem> out;
  for (auto text : texts) {
    CandidateItem item;
    item.text = text;
    out.push_back(std::move(item));
  }
  return out;
}

// The count is an upper limit: 10 for a list of three gives all three, 0 gives none, and an empty
// list is no error.
TEST(CandidateTexts, TakesTheFirstNInOrder) {
  const auto list = items({"你", "尼", "呢"});
  EXPECT_THAT(candidate_texts(list, 2), ElementsAre("你", "尼"));
  EXPECT_THAT(candidate_texts(list, 3), ElementsAre("你", "尼", "呢"));
  EXPECT_THAT(candidate_texts(list, 10), ElementsAre("你", "尼", "呢"));
  EXPECT_THAT(candidate_texts(list, 0), IsEmpty());
  EXPECT_THAT(candidate_texts({}, 5), IsEmpty());
}

TEST(CandidateKindName, NamesEachKind) {
  EXPECT_EQ(candidate_kind_name(CandidateKind::Chinese), "Chinese");
  EXPECT_EQ(candidate_kind_name(CandidateKind::English), "English");
  EXPECT_EQ(candidate_kind_name(CandidateKind::Cloud), "Cloud");
  EXPECT_EQ(candidate_kind_name(CandidateKind::Shortcut), "Shortcut");
  EXPECT_EQ(candidate_kind_name(CandidateKind::Emoji), "Emoji");
  EXPECT_EQ(candidate_kind_name(CandidateKind::Sentence), "Sentence");
}

} // namespace
} // namespace kestrune::core
