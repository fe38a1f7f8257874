// UsageSink: the daily usage statistics as the engine feeds them, and NoopUsageSink, which
// counts nothing. The engine counts every commit, in a private input field too.
#pragma once

#include "kestrune/core/engine/components/usage_counts.h"

namespace kestrune::core {

class UsageSink {
public:
  virtual ~UsageSink() = default;

  // Adds one commit's counts to today's.
  virtual void add_counts(const UsageCounts& counts) = 0;
  // Takes back the counts of a commit the user erased, from the latest day that holds counts
  // (today's, unless the day has turned since); no count goes below 0.
  virtual void remove_counts(const UsageCounts& counts) = 0;
  // Writes the statistics; reports its own failures.
  virtual void save() = 0;
  // For the settings program; the engine never asks.
  virtual UsageSnapshot snapshot() const = 0;
};

class NoopUsageSink final : public UsageSink {
public:
  void add_counts(const UsageCounts&) override {}
  void remove_counts(const UsageCounts&) override {}
  void save() override {}
  UsageSnapshot snapshot() const override { return {}; }
};

} // namespace kestrune::core
