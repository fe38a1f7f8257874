// An engine with a frequency learner that learns in memory, typed into key by key as a user
// types: what a commit teaches shows in the next query as the user would see it.
//
//   LearningEngine e(sample_dictionary_tsv());
//   e.commit("ni", "尼");
//   EXPECT_EQ(e.first("nihao"), "你好");
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/clock.h"
#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/learning/frequency_learner.h"

namespace kestrune::learning::testing {

struct LearningEngine {
  explicit LearningEngine(std::string_view dictionary_tsv) : engine(make(dictionary_tsv)) {}

  base::FakeClock clock;
  FrequencyLearner* learner = nullptr;
  core::Engine engine;

  core::Engine make(std::string_view dictionary_tsv) {
    auto dictionary = dictionary::parse_dictionary_tsv(dictionary_tsv);
    EXPECT_TRUE(dictionary);
    auto owned = std::make_unique<FrequencyLearner>(empty_frequency_learner());
    learner = owned.get();
    return core::new_engine(dictionary ? std::move(*dictionary) : dictionary::Dictionary(), clock)
        .with_learner(std::move(owned));
  }

  std::vector<core::CandidateItem> type(std::string_view keys) {
    engine.clear_composition();
    for (char key : keys) {
      engine.type_letter(static_cast<unsigned char>(key));
    }
    auto result = core::query_snapshot(engine);
    return result ? std::move(result->candidates) : std::vector<core::CandidateItem>{};
  }

  std::string first(std::string_view keys) {
    const std::vector<core::CandidateItem> candidates = type(keys);
    return candidates.empty() ? std::string() : candidates.front().text;
  }

  // Commits the candidate with this text from the current composition's query.
  void pick(std::string_view text) {
    auto result = core::query_snapshot(engine);
    for (const core::CandidateItem& candidate :
         result ? result->candidates : std::vector<core::CandidateItem>{}) {
      if (candidate.text == text) {
        core::select_candidate(engine, candidate);
        return;
      }
    }
    ADD_FAILURE() << text << " is not a candidate of " << engine.composition.text();
  }

  // Types the keys and commits the candidate with this text.
  void commit(std::string_view keys, std::string_view text) {
    type(keys);
    pick(text);
    engine.clear_composition();
  }

  // Types the keys and commits them in these pieces, one after the other.
  void commit_in_pieces(std::string_view keys, const std::vector<std::string_view>& pieces) {
    type(keys);
    for (std::string_view piece : pieces) {
      pick(piece);
    }
    engine.clear_composition();
  }

  // Backspace with nothing composed, as the application erases the characters committed last.
  void erase(int characters) {
    for (int i = 0; i < characters; ++i) {
      engine.erase_committed_char();
    }
  }

  // What a restart of the server keeps: what was learned, not the run of commits.
  void restart() { engine.finish_composition_session(); }
};

} // namespace kestrune::learning::testing
