// The records that cross the component interfaces, and the bigram model in the language-model
// slot.
#include <gtest/gtest.h>

#include "kestrune/core/engine/components/input_event.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/core/engine/components/predict_records.h"
#include "kestrune/core/engine/components/usage_counts.h"

namespace kestrune::core {
namespace {

// Pins down small value types and one adapter through tables of expected results. The usage counts
// are worked out from text alone, the enum values and names are compared one by one, and the
// bigram adapter is held against a copy of the model it wraps. The tests share no state and can
// run in any order.
struct UsageCase {
  std::string_view text;
  std::uint64_t hanzi;
  std::uint64_t en_words;
};

TEST(UsageCountsTest, CountsHanAndEnglishRuns) {
  // The four escaped characters in one row come from four different Han blocks, one of them beyond
  // U+FFFF. The literal with the bad byte is split in two because a hex escape takes every hex
  // digit after it, and b is one.
  const UsageCase cases[] = {
      {"", 0, 0},
      {"我爱北京天安门", 7, 0},
      {"hello world", 0, 2},
      {"don't stop", 0, 2}, // apostrophes stay inside a word
      {"e-mail", 0, 1},     // so do hyphens
      {"--'", 0, 0},        // a run needs a letter
      {"ok123ok", 0, 2},    // digits separate
      {"用Rust写", 2, 1},
      {"，。！", 0, 0}, // full-width punctuation is neither
      {"\U00020000\u3400\uF900\u4E00", 4, 0},
      {"\u3007\u3005", 0, 0}, // outside the counted blocks
      {"a\xFF"
       "b",
       0, 2}, // a bad byte separates like any other character
  };
  for (const UsageCase& c : cases) {
    // zh_words stays 0 because text alone does not tell how many Chinese words it holds. commits
    // is 1 even for empty text.
    EXPECT_EQ(text_usage_counts(c.text),
              (UsageCounts{.hanzi = c.hanzi, .zh_words = 0, .en_words = c.en_words, .commits = 1}))
        << c.text;
  }
}

TEST(InputEventTest, NamesOfSourcesKindsAndPrompts) {
  struct SourceName {
    CommitSource source;
    int value;
    std::string_view name;
  };
  // The numbers are written out so that inserting or reordering enumerators fails here instead of
  // quietly changing them.
  const SourceName sources[] = {
      {CommitSource::Word, 0, "word"},
      {CommitSource::Cloud, 1, "cloud"},
      {CommitSource::Sentence, 2, "sentence"},
      {CommitSource::English, 3, "english"},
      {CommitSource::Shortcut, 4, "shortcut"},
      {CommitSource::Emoji, 5, "emoji"},
      {CommitSource::Raw, 6, "raw"},
      {CommitSource::Translation, 7, "translation"},
      {CommitSource::CloudSentence, 8, "cloud_sentence"},
  };
  for (const SourceName& s : sources) {
    EXPECT_EQ(static_cast<int>(s.source), s.value);
    EXPECT_EQ(commit_source_name(s.source), s.name);
  }

  const std::pair<InputEvent, std::string_view> events[] = {
      {CommitEvent{}, "commit"},
      {RetractEvent{}, "retract"},
      {SessionEvent{}, "session"},
      {RetypeEvent{}, "retype"},
      {PassthroughEvent{}, "passthrough"},
      {PredictionEvent{}, "prediction"},
      {BreakEvent{}, "break"},
  };
  for (const auto& [event, name] : events) {
    EXPECT_EQ(input_event_name(event), name);
  }
  EXPECT_EQ(SessionEvent{}.v, 1u);

  EXPECT_EQ(prompt_kind_name(PromptKind::Compose), "Compose");
  EXPECT_EQ(prompt_kind_name(PromptKind::Question), "Question");
  EXPECT_EQ(prompt_kind_name(PromptKind::Translate), "Translate");
}

TEST(BigramNgramModelTest, AnswersAsTheModelDoes) {
  auto model = lm::parse_language_model_tsv("<s>\t10\n我\t6\n们\t4\n", "<s>\t我\t5\n我\t们\t3\n");
  ASSERT_TRUE(model.has_value());
  // Copied before the model is moved into the slot, since the moved-from model could no longer
  // serve for comparison.
  const lm::BigramModel copy = *model;
  const BigramNgramModel slot(std::move(*model));
  // No previous word stands for the start of a sentence. The other pairs cover a listed bigram, an
  // unlisted one, an unknown previous word and an unknown word.
  for (const auto& [previous, word] :
       std::initializer_list<std::pair<std::optional<std::string_view>, std::string_view>>{
           {std::nullopt, "我"}, {"我", "们"}, {"们", "我"}, {"未知", "们"}, {"我", "未知"}}) {
    EXPECT_EQ(slot.transition_score(previous, word), copy.transition_score(previous, word)) << word;
  }
  EXPECT_EQ(slot.transition_score("我", "未知"), std::nullopt);
  EXPECT_TRUE(slot.transition_score("我", "们").has_value());
}

} // namespace
} // namespace kestrune::core
