// CandidatePager: the paged view the dispatcher builds over a query's candidates. Cloud
// candidates arrive later and are merged onto the first page without pushing the best local
// candidates off it: the merged order is the first m local candidates, then every cloud
// candidate, then the rest of the local ones, with m = min(page_size - cloud, local).
//
//   CandidatePager pager(std::move(result.candidates), page_size, settings.slots);
//   pager.merge_cloud_candidates(cloud_items);
//   for (const PagedCandidate& shown : pager.page(0)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kestrune/core/candidate/candidate_item.h"

namespace kestrune::core {

enum class CandidateOrigin : std::uint8_t { Local, Cloud };

// A candidate of the merged order; the pointer stays valid until the pager changes.
struct PagedCandidate {
  const CandidateItem* candidate = nullptr;
  CandidateOrigin origin = CandidateOrigin::Local;

  friend bool operator==(const PagedCandidate&, const PagedCandidate&) = default;
};

class CandidatePager {
public:
  // A page size of 0 is taken as 1.
  CandidatePager(std::vector<CandidateItem> local, std::uint64_t page_size,
                 std::uint64_t cloud_cap);

  // Positions k × page_size onwards of the merged order, at most page_size of them; empty past
  // the end.
  std::vector<PagedCandidate> page(std::uint64_t k) const;
  // Position `index` of the merged order; none past the end.
  std::optional<PagedCandidate> candidate_at(std::uint64_t index) const;
  // Replaces the cloud candidates with those of `offered` that are new (no local candidate or
  // earlier cloud candidate has the same text), as Cloud candidates, at most page_size - 1 and
  // `cloud_cap` of them while there are local candidates (page_size without). Returns how many
  // were kept.
  std::uint64_t merge_cloud_candidates(std::vector<CandidateItem> offered);

  // Local plus cloud candidates.
  std::uint64_t size() const { return local_.size() + cloud_.size(); }
  const std::vector<CandidateItem>& local() const { return local_; }
  const std::vector<CandidateItem>& cloud() const { return cloud_; }
  std::uint64_t page_size() const { return page_size_; }
  std::uint64_t cloud_cap() const { return cloud_cap_; }

private:
  std::vector<CandidateItem> local_;
  std::vector<CandidateItem> cloud_;
  std::uint64_t page_size_;
  std::uint64_t cloud_cap_;
};

} // namespace kestrune::core
