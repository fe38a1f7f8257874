/*
 * Checks how a pager lays cloud candidates into the first page of local ones. The constructor
 * takes the local list, the page size and a limit for cloud candidates; merge_cloud_candidates
 * returns how many it kept. page and candidate_at then read the same merged order, in which
 * displaced local candidates move on to later pages.
 */
#include "kestrune/core/engine/candidate_pager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::vector<CandidateItem> candidate_list(std::initializer_list<std::string_view> texts,
                                          CandidateKind kind = CandidateKind::Chinese) {
  std::vector<CandidateItem> out;
  for (std::string_view text : texts) {
    out.push_back(CandidateItem{.text = std::string(text), .kind = kind});
  }
  return out;
}

// "a" for a local candidate, "x*" for a cloud one.
std::vector<std::string> shown(const std::vector<PagedCandidate>& page) {
  std::vector<std::string> out;
  for (const PagedCandidate& entry : page) {
    out.push_back(entry.candidate->text + (entry.origin == CandidateOrigin::Cloud ? "*" : ""));
  }
  return out;
}

TEST(CandidatePagerTest, CloudCandidatesFillTheEndOfTheFirstPage) {
  CandidatePager pager(candidate_list({"a", "b", "c", "d", "e"}), 5, 2);
  // With five places and a limit of two, three local candidates stay on the page and z is dropped;
  // d and e open the next page.
  EXPECT_EQ(pager.merge_cloud_candidates(candidate_list({"x", "y", "z"}, CandidateKind::Chinese)),
            2u);
  EXPECT_THAT(shown(pager.page(0)), ElementsAre("a", "b", "c", "x*", "y*"));
  EXPECT_THAT(shown(pager.page(1)), ElementsAre("d", "e"));
  EXPECT_THAT(pager.page(2), IsEmpty());
  for (const CandidateItem& cloud : pager.cloud()) {
    // The items were passed in as Chinese, so the merge itself sets the kind.
    EXPECT_EQ(cloud.kind, CandidateKind::Cloud);
  }
}

TEST(CandidatePagerTest, CloudTextsAlreadyShownAreDropped) {
  CandidatePager pager(candidate_list({"a", "b"}), 5, 2);
  // b is already a local candidate and the second x repeats the first, which leaves x and y.
  EXPECT_EQ(pager.merge_cloud_candidates(candidate_list({"x", "b", "x", "y"})), 2u);
  EXPECT_THAT(shown(pager.page(0)), ElementsAre("a", "b", "x*", "y*"));
}

TEST(CandidatePagerTest, WithoutLocalCandidatesAWholePageOfCloudCandidates) {
  CandidatePager pager({}, 3, 1);
  // With no local candidate the limit of 1 gives way to the page size, so three are kept and w is
  // dropped.
  EXPECT_EQ(pager.merge_cloud_candidates(candidate_list({"x", "y", "z", "w"})), 3u);
  EXPECT_THAT(shown(pager.page(0)), ElementsAre("x*", "y*", "z*"));
  EXPECT_THAT(pager.page(1), IsEmpty());
}

TEST(CandidatePagerTest, PageSizeOneShowsNoCloudCandidate) {
  CandidatePager pager(candidate_list({"a", "b"}), 1, 2);
  // The only place goes to the local candidate, whatever the limit allows.
  EXPECT_EQ(pager.merge_cloud_candidates(candidate_list({"x"})), 0u);
  EXPECT_THAT(shown(pager.page(0)), ElementsAre("a"));
  EXPECT_THAT(shown(pager.page(1)), ElementsAre("b"));
}

TEST(CandidatePagerTest, PageSizeZeroIsOne) {
  CandidatePager pager(candidate_list({"a", "b"}), 0, 2);
  EXPECT_EQ(pager.page_size(), 1u);
  EXPECT_THAT(shown(pager.page(1)), ElementsAre("b"));
}

TEST(CandidatePagerTest, MergingAgainReplacesTheCloudCandidates) {
  CandidatePager pager(candidate_list({"a", "b", "c"}), 3, 5);
  pager.merge_cloud_candidates(candidate_list({"x", "y"}));
  EXPECT_THAT(shown(pager.page(0)), ElementsAre("a", "x*", "y*"));
  // Merging an empty list clears the earlier cloud candidates, and b and c return to the first
  // page.
  EXPECT_EQ(pager.merge_cloud_candidates({}), 0u);
  EXPECT_THAT(shown(pager.page(0)), ElementsAre("a", "b", "c"));
}

TEST(CandidatePagerTest, CandidateAtWalksTheMergedOrder) {
  CandidatePager pager(candidate_list({"a", "b", "c", "d"}), 3, 1);
  pager.merge_cloud_candidates(candidate_list({"x"}));
  std::vector<std::string> all;
  for (std::uint64_t i = 0; i < pager.size(); ++i) {
    const auto entry = pager.candidate_at(i);
    ASSERT_TRUE(entry);
    all.push_back(entry->candidate->text);
  }
  // x takes index 2, the last place of the first page, and c moves to index 3.
  EXPECT_THAT(all, ElementsAre("a", "b", "x", "c", "d"));
  // size() counts local and cloud candidates together, five here, so it is the first index past
  // the end.
  EXPECT_EQ(pager.candidate_at(pager.size()), std::nullopt);
  EXPECT_EQ(pager.candidate_at(kMax), std::nullopt);
}

TEST(CandidatePagerTest, HugePageNumbersAndSizesNeverWrap) {
  CandidatePager pager(candidate_list({"a", "b", "c"}), 2, 0);
  EXPECT_THAT(pager.page(kMax), IsEmpty());
  EXPECT_THAT(pager.page(kMax / 2 + 1), IsEmpty()); // k × 2 would wrap to 0

  CandidatePager wide(candidate_list({"a", "b", "c"}), kMax, kMax);
  EXPECT_EQ(wide.merge_cloud_candidates(candidate_list({"x"})), 1u);
  // The page is not full, so x follows directly after the last local candidate.
  EXPECT_THAT(shown(wide.page(0)), ElementsAre("a", "b", "c", "x*"));
  EXPECT_THAT(wide.page(1), IsEmpty());
  // The product kMax × kMax would wrap to 1 in 64 bits and show the list from b on.
  EXPECT_THAT(wide.page(kMax), IsEmpty());
  EXPECT_EQ(wide.candidate_at(3)->candidate->text, "x");

  CandidatePager empty({}, 4, 2);
  EXPECT_THAT(empty.page(0), IsEmpty());
  EXPECT_EQ(empty.candidate_at(0), std::nullopt);
}

} // namespace
} // namespace kestrune::core
