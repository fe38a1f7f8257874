// The engine and the frequency learner together, on a small dictionary without a language
// model: what a commit teaches shows in the next query as a user would see it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/clock.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/learning/frequency_learner.h"

namespace kestrune::learning {
namespace {

// 家 reads jia well ahead of 假, and no two of the characters make a word, so a whole sentence
// of them is learned as pairs of single characters.
constexpr std::string_view kEngineLearningDictionary = "我\two\t900\n"
                                                       "窝\two\t200\n"
                                                       "刚\tgang\t600\n"
                                                       "钢\tgang\t300\n"
                                                       "到\tdao\t700\n"
                                                       "道\tdao\t500\n"
                                                       "家\tjia\t800\n"
                                                       "加\tjia\t400\n"
                                                       "假\tjia\t300\n";

struct LearningEngine {
  base::FakeClock clock;
  FrequencyLearner* learner = nullptr;
  core::Engine engine = make();

  core::Engine make() {
    auto dictionary = dictionary::parse_dictionary_tsv(kEngineLearningDictionary);
    auto owned = std::make_unique<FrequencyLearner>(empty_frequency_learner());
    learner = owned.get();
    return core::new_engine(std::move(*dictionary), clock).with_learner(std::move(owned));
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

  // Types the keys and commits the candidate with this text.
  void commit(std::string_view keys, std::string_view text) {
    for (const core::CandidateItem& candidate : type(keys)) {
      if (candidate.text == text) {
        core::select_candidate(engine, candidate);
        engine.clear_composition();
        return;
      }
    }
    ADD_FAILURE() << text << " is not a candidate of " << keys;
  }
};

TEST(EngineLearning, ASentenceCommittedWholeKeepsItsWordsAfterOneLaterCharacterChoice) {
  // Without the sentence learned, the same pick leaves the sentence as it was.
  {
    LearningEngine e;
    ASSERT_EQ(e.first("wogangdaojia"), "我刚到家");
    e.commit("jia", "假");
    EXPECT_EQ(e.first("wogangdaojia"), "我刚到家");
  }
  LearningEngine e;
  e.commit("wogangdaojia", "我刚到家");
  e.commit("jia", "假");
  EXPECT_EQ(e.first("jia"), "假");                // the pick is learned...
  EXPECT_EQ(e.first("wogangdaojia"), "我刚到家"); // ...but not over the sentence's own pair
}

} // namespace
} // namespace kestrune::learning
