/*
 * Keeps local and cloud candidates in separate lists and computes the merged order by index
 * arithmetic, so a merge moves no local candidate. Pages are read one position at a time. The
 * arithmetic relies on a page size of at least 1 and on no more cloud candidates than fit one
 * page.
 */
#include "kestrune/core/engine/candidate_pager.h"

#include <algorithm>
#include <utility>

namespace kestrune::core {

CandidatePager::CandidatePager(std::vector<CandidateItem> local, std::uint64_t page_size,
                               std::uint64_t cloud_cap)
    : local_(std::move(local)), page_size_(std::max<std::uint64_t>(page_size, 1)),
      cloud_cap_(cloud_cap) {}

std::optional<PagedCandidate> CandidatePager::candidate_at(std::uint64_t index) const {
  // The merge keeps the cloud candidates within one page, so this never wraps.
  const std::uint64_t head = std::min<std::uint64_t>(page_size_ - cloud_.size(), local_.size());
  if (index < head) {
    return PagedCandidate{&local_[index], CandidateOrigin::Local};
  }
  if (index - head < cloud_.size()) {
    return PagedCandidate{&cloud_[index - head], CandidateOrigin::Cloud};
  }
  // With page size 5, 2 cloud and 10 local candidates, head is 3: positions 3 and 4 are cloud, and
  // position 5 is local_[5 - 2].
  if (index - cloud_.size() < local_.size()) {
    return PagedCandidate{&local_[index - cloud_.size()], CandidateOrigin::Local};
  }
  return std::nullopt;
}

std::vector<PagedCandidate> CandidatePager::page(std::uint64_t k) const {
  std::vector<PagedCandidate> shown;
  // k × page_size is formed only once it is known to lie within the candidates.
  const std::uint64_t total = size();
  // The page count is rounded up: 12 candidates at 5 a page make 2 + 1 pages, so k = 2 shows the
  // last two.
  if (k >= total / page_size_ + (total % page_size_ != 0 ? 1 : 0)) {
    return shown;
  }
  const std::uint64_t start = k * page_size_;
  const std::uint64_t end = start + std::min(page_size_, total - start);
  shown.reserve(end - start);
  for (std::uint64_t index = start; index < end; ++index) {
    shown.push_back(*candidate_at(index));
  }
  return shown;
}

std::uint64_t CandidatePager::merge_cloud_candidates(std::vector<CandidateItem> offered) {
  cloud_.clear();
  // With local candidates and a page size of 1 the cap is 0, so the only place stays local.
  const std::uint64_t cap =
      local_.empty() ? page_size_ : std::min<std::uint64_t>(page_size_ - 1, cloud_cap_);
  auto has_text = [](const std::vector<CandidateItem>& items, const std::string& text) {
    return std::any_of(items.begin(), items.end(),
                       [&](const CandidateItem& item) { return item.text == text; });
  };
  for (CandidateItem& candidate : offered) {
    if (cloud_.size() >= cap) {
      break;
    }
    // Duplicates do not count towards the cap, so a later offer can take the place.
    if (has_text(local_, candidate.text) || has_text(cloud_, candidate.text)) {
      continue;
    }
    candidate.kind = CandidateKind::Cloud;
    cloud_.push_back(std::move(candidate));
  }
  return cloud_.size();
}

} // namespace kestrune::core
