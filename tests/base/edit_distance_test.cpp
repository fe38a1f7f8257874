/*
 * Checks the distance for whole texts, for each prefix of the second text, and for code points in
 * place of bytes.
 */
#include "kestrune/base/edit_distance.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kestrune::base {
namespace {

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutions) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::size_t distance;
  };
  for (const Case& c : {Case{"", "", 0}, Case{"abc", "", 3}, Case{"", "ab", 2},
                        Case{"nihao", "nihao", 0}, Case{"nihao", "nihoa", 2},
                        Case{"kitten", "sitting", 3}, Case{"zhong", "zong", 1}}) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    // Swapping the texts turns insertions into deletions, so the count must stay.
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(EditDistance, TheRowHoldsTheDistanceToEveryPrefix) {
  // Entry i compares "shi" with the first i letters: 3 for none, 0 at "shi", 3 at "shiyan".
  EXPECT_EQ(edit_distance_row("shi", "shiyan"), (std::vector<std::size_t>{3, 2, 1, 0, 1, 2, 3}));
}

TEST(EditDistance, CodePointsCountAsOneEach) {
  const std::vector<char32_t> a{U'你', U'好'};
  const std::vector<char32_t> b{U'你', U'们', U'好'};
  EXPECT_EQ(edit_distance(std::span<const char32_t>(a), std::span<const char32_t>(b)), 1u);
}

} // namespace
} // namespace kestrune::base
