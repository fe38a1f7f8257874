// The English-candidate tests' measure: the frequency at which the English reading of typed
// letters just beats the reading of their pinyin head alone.
//
//   const double threshold = threshold_frequency(engine, "nihaomean", 5);
#pragma once

#include <cstddef>
#include <string_view>

#include <gtest/gtest.h>

#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"

namespace kestrune::core::test {

inline constexpr double kLn10 = 2.302585092994046;

// The threshold frequency at which the English reading of `typed` just beats the pinyin one
// of its first `head` letters.
inline double threshold_frequency(const Engine& engine, std::string_view typed, std::size_t head) {
  const auto a = rank_first_segmentation(engine, typed.substr(0, head), false);
  const auto b = rank_first_segmentation(engine, typed, true);
  EXPECT_TRUE(a && b);
  if (!a || !b) {
    return 0.0;
  }
  return 1000.0 * ((b->score - a->score + 3.0) / kLn10 + 9.0);
}

} // namespace kestrune::core::test
