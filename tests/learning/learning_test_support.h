// Helpers of the learning tests: the fixture folder, clocks set to a local date and time, the
// files of a folder, and the check that the sentence records claim no more than their pairs hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kestrune/base/clock.h"
#include "kestrune/core/ngram/personal_ngram.h"
#include "kestrune/learning/calendar_date.h"
#include "kestrune/learning/frequency_learner.h"
#include "tests/support/temp_dir.h"

namespace kestrune::learning::testing {

// The UTC offset of Beijing time, in seconds, and a local date the tests count on.
inline constexpr std::int32_t kBeijing = 8 * 3600;
inline constexpr CalendarDate kDec14{2026, 12, 14};

inline std::filesystem::path fixtures_folder() {
  if (const char* env = std::getenv("KESTRUNE_FIXTURES")) {
    return std::filesystem::path(env) / "learning";
  }
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "learning";
}

// Copies the fixture folder `name` into `dir` and returns the path of its user.tsv.
inline std::filesystem::path copy_fixture(const std::string& name,
                                          const kestrune::testing::TempDir& dir) {
  std::filesystem::copy(fixtures_folder() / name, dir.path(),
                        std::filesystem::copy_options::recursive);
  return dir / "user.tsv";
}

// The moment at which a clock `utc_offset_seconds` east of UTC shows the given local time.
inline std::chrono::system_clock::time_point local_moment(int year, unsigned month, unsigned day,
                                                          int hour, int minute, int second,
                                                          std::int32_t utc_offset_seconds) {
  using namespace std::chrono;
  const sys_days date = std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day);
  return time_point_cast<system_clock::duration>(date + hours(hour) + minutes(minute) +
                                                 seconds(second) - seconds(utc_offset_seconds));
}

// The names of the files in `folder`.
inline std::set<std::string> file_names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every pair the records name holds at least what they claim of it; what a test checks after
// each step, as a deletion must never leave a record claiming what other commits taught.
inline void expect_records_within_their_pairs(const FrequencyLearner& learner) {
  core::PersonalNgram claimed(/*max_entries=*/0);
  for (const auto& [sentence, record] : learner.sentences()) {
    for (const TaughtPair& pair : record.pairs) {
      const auto word_of = [](const std::string& word) {
        return word == core::kSentenceStartWord ? std::nullopt
                                                : std::optional<std::string_view>(word);
      };
      claimed.add_transition({.previous = word_of(pair.previous), .earlier = word_of(pair.earlier)},
                             pair.word, pair.count);
    }
  }
  for (const auto& [previous, words] : claimed.bigrams()) {
    for (const auto& [word, count] : words) {
      EXPECT_LE(count, learner.ngram().count(previous, word)) << previous << " " << word;
    }
  }
  for (const auto& [earlier, pairs] : claimed.trigrams()) {
    for (const auto& [previous, words] : pairs) {
      for (const auto& [word, count] : words) {
        EXPECT_LE(count, learner.ngram().count(earlier, previous, word))
            << earlier << " " << previous << " " << word;
      }
    }
  }
}

} // namespace kestrune::learning::testing
