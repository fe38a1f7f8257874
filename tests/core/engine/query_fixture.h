// A small engine for the query and commit tests: a handful of words over a few syllables, a
// recording learner that keeps counts, and the recording sinks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/clock.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"
#include "tests/core/support/recording_components.h"

namespace kestrune::core::test {

// Builds an engine over a fixed word table and lets a test type keys, query, and read back what
// the learner and sinks recorded. Keys reach the engine through type_keys, query takes a snapshot
// of the outcome, and calls filters the one log handed to the learner and both sinks. The table
// has homophones with unequal counts (中 800, 种 300) and letters with two readings: xian is 先, or
// 西安 when split as xi an.
inline constexpr std::string_view kFixtureDictionary = "中国\tzhong guo\t1000\n"
                                                       "中\tzhong\t800\n"
                                                       "种\tzhong\t300\n"
                                                       "国\tguo\t700\n"
                                                       "你好\tni hao\t900\n"
                                                       "你\tni\t800\n"
                                                       "好\thao\t700\n"
                                                       "号\thao\t100\n"
                                                       "吗\tma\t500\n"
                                                       "妈\tma\t400\n"
                                                       "西安\txi an\t500\n"
                                                       "西\txi\t400\n"
                                                       "安\tan\t400\n"
                                                       "先\txian\t600\n"
                                                       "现在\txian zai\t400\n"
                                                       "想\txiang\t500\n"
                                                       "我们\two men\t800\n"
                                                       "我\two\t900\n"
                                                       "们\tmen\t300\n";

// Types `keys` into `engine`, one letter at a time.
inline void type_keys(Engine& engine, std::string_view keys) {
  for (char key : keys) {
    // Plain char may be signed, so the cast keeps a byte above 127 from turning negative when
    // widened.
    engine.type_letter(static_cast<unsigned char>(key));
  }
}

struct QueryFixture {
  base::FakeClock clock;
  testing::CallLog log = testing::make_call_log();
  // These three pointers do not own: the components are moved into the engine, so use them only
  // while it holds them.
  testing::RecordingLearner* learner = nullptr;
  testing::RecordingInputLog* input_log = nullptr;
  testing::RecordingUsageSink* usage = nullptr;
  // Must stay the last member: make() reads clock and log and sets the pointers above, whose
  // nullptr initialisers would wipe them if they ran later.
  Engine engine = make();

  Engine make() {
    auto dictionary = dictionary::parse_dictionary_tsv(kFixtureDictionary);
    auto recording_learner = std::make_unique<testing::RecordingLearner>(log);
    recording_learner->keeps_counts = true;
    // Taken before the move below, which leaves the unique_ptr null.
    learner = recording_learner.get();
    auto sink = std::make_unique<testing::RecordingInputLog>(log);
    input_log = sink.get();
    auto usage_sink = std::make_unique<testing::RecordingUsageSink>(log);
    usage = usage_sink.get();
    return new_engine(std::move(*dictionary), clock)
        .with_learner(std::move(recording_learner))
        .with_input_log(std::move(sink))
        .with_usage_sink(std::move(usage_sink));
  }

  void type(std::string_view keys) { type_keys(engine, keys); }

  QueryResult query() {
    auto result = query_snapshot(engine);
    // No snapshot becomes an empty result, so tests cannot tell the two apart here.
    return result ? std::move(*result) : QueryResult{};
  }

  std::vector<std::string> texts(const QueryResult& result) const {
    return candidate_texts(result.candidates, result.candidates.size());
  }

  // The candidate of the latest query with this text.
  CandidateItem candidate(std::string_view text) {
    // Queries afresh; the loop keeps the temporary result alive, and the first match is returned
    // by value.
    for (const CandidateItem& item : query().candidates) {
      if (item.text == text) {
        return item;
      }
    }
    // A failed lookup shows up as a text mismatch in the test.
    return CandidateItem{.text = "<missing>"};
  }

  std::vector<std::string> calls(std::string_view prefix) const {
    return testing::calls_starting_with(log, prefix);
  }
};

} // namespace kestrune::core::test
