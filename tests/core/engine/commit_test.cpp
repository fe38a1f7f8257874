// Committing a selection and learning from it, on the small query fixture: partial commits,
// runs, the learned order, private mode, retraction, usage counts and glosses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/usage.h"
#include "tests/core/engine/query_fixture.h"
#include "tests/core/sentence/scoring_fixtures.h"

namespace kestrune::core {
namespace {

using test::QueryFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks what choosing a candidate does to an engine and to the components that learn from it. A
// typical commit test types keys, takes a candidate from the query or builds one by hand, and
// passes it to select_candidate. It then looks at what is left of the composition, at the commit
// context and records that later commits build on, and at the call log, where calls to the
// recording components appear as text in the order they were made. The log grows over a whole
// test, so a test clears it where only later calls matter. The usage tests at the end call the
// counting, gloss and forgetting functions directly.
TEST(CommitTest, PartialCommitKeepsTheRestComposed) {
  QueryFixture f;
  f.type("nihaoma");
  EXPECT_EQ(select_candidate(f.engine, f.candidate("你好")), "你好");
  EXPECT_EQ(f.engine.composition.text(), "ma");
  // The cursor stood after all 7 keys; taking the 5 of nihao moves it to 7 - 5 = 2, the end of
  // what is left.
  EXPECT_EQ(f.engine.composition.cursor(), 2u);
  // Keys are left over, so the run stays open, and run_keys still holds all the keys it began
  // with, not just the remaining ma. That is what lets the last piece be remembered under nihaoma
  // below.
  EXPECT_TRUE(f.engine.commit_context.run_open);
  EXPECT_EQ(f.engine.commit_context.run_keys, "nihaoma");
  EXPECT_THAT(f.calls("learner.record_input_choice"),
              ElementsAre("learner.record_input_choice(nihao, 你好)"));

  EXPECT_EQ(select_candidate(f.engine, f.candidate("吗")), "吗");
  EXPECT_TRUE(f.engine.composition.empty());
  EXPECT_FALSE(f.engine.commit_context.run_open);
  // The whole run, chosen in pieces, is remembered for its keys; a user word only the second
  // time.
  EXPECT_THAT(f.calls("learner.record_input_choice"),
              ElementsAre("learner.record_input_choice(nihao, 你好)",
                          "learner.record_input_choice(ma, 吗)",
                          "learner.record_input_choice(nihaoma, 你好吗)"));
  EXPECT_THAT(f.calls("learner.record_user_word"), IsEmpty());
  EXPECT_EQ(f.engine.history.text(), "你好吗");

  // The same run a second time. The log has not been cleared, so the single record_user_word call
  // expected below also shows that the first round made none.
  f.type("nihaoma");
  select_candidate(f.engine, f.candidate("你好"));
  select_candidate(f.engine, f.candidate("吗"));
  EXPECT_THAT(f.calls("learner.record_user_word"),
              ElementsAre("learner.record_user_word(你好吗, ni hao ma)"));
}

TEST(CommitTest, CursorInsideKeepsItsPlaceInTheRest) {
  QueryFixture f;
  f.type("nihaoma");
  // Position 5 is exactly the edge between nihao and ma, the furthest the cursor can be without
  // lying past the keys taken.
  f.engine.composition.set_cursor(5);
  select_candidate(f.engine, f.candidate("你好"));
  EXPECT_EQ(f.engine.composition.text(), "ma");
  EXPECT_EQ(f.engine.composition.cursor(), 2u); // the old cursor was not past the keys taken
}

TEST(CommitTest, SelectedWordRisesInTheNextQuery) {
  QueryFixture f;
  f.type("ma");
  // Pins the order before anything is learned. Without it the test would also pass if 妈 had been
  // first from the start.
  ASSERT_EQ(f.texts(f.query()).front(), "吗");
  select_candidate(f.engine, f.candidate("妈"));
  f.type("ma");
  EXPECT_EQ(f.texts(f.query()).front(), "妈");
}

// Also when the last word was typed as its initial alone.
TEST(CommitTest, SentenceIsLearnedWordByWord) {
  for (const std::string_view typed : {"nihaoma", "nihaom"}) {
    SCOPED_TRACE(typed);
    QueryFixture f;
    f.type(typed);
    // The candidate is copied out because the query result is a temporary that ends with this
    // statement.
    const CandidateItem sentence = f.query().candidates.front();
    ASSERT_EQ(sentence.kind, CandidateKind::Sentence);
    EXPECT_EQ(select_candidate(f.engine, sentence), "你好吗");
    EXPECT_TRUE(f.engine.composition.empty());
    // The context before each word is written as previous/one before it, with - for none. 你好
    // starts with no context and then becomes the context of 吗, so a sentence feeds the learner
    // one step per word.
    EXPECT_THAT(f.calls("learner.record_transition"),
                ElementsAre("learner.record_transition(-/-, 你好, 1)",
                            "learner.record_transition(你好/-, 吗, 1)"));
    // Taking a whole sentence is not a choice of a single word, so the choice counts of its words
    // stay as they were.
    EXPECT_THAT(f.calls("learner.record_choice"), IsEmpty());
    ASSERT_FALSE(f.usage->counts.empty());
    EXPECT_EQ(f.usage->counts.back().hanzi, 3u);
  }
}

// A sentence the query offers over what the sentence builder reads first is learned as well: the
// syllables as typed kept over a keyboard slip's reading (天气真好, not 天气很好), and an
// either-or question built from the negated word (贵不贵).
TEST(CommitTest, ASentenceOfTheSyllablesAsTypedIsLearnedWordByWord) {
  // Each row gives the keys, the sentence expected as the first candidate and the transitions
  // learned from it. In the first row the third transition carries two words of context, 真/天气,
  // while 贵不贵 is learned as one word with a single transition.
  const struct {
    std::string_view keys;
    std::string_view text;
    std::vector<std::string> transitions;
  } cases[] = {
      {"tianqizhenhao",
       "天气真好",
       {"learner.record_transition(-/-, 天气, 1)", "learner.record_transition(天气/-, 真, 1)",
        "learner.record_transition(真/天气, 好, 1)"}},
      {"guibugui", "贵不贵", {"learner.record_transition(-/-, 贵不贵, 1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto model = std::make_unique<test::TableLanguageModel>();
    // The scores are set so that the unwanted reading wins on the model alone. By the bigrams, 天气
    // 很好 comes to -10.0 - 4.8 = -14.8, while 天气 真 is already at -16.0 with 好 still to come. For
    // guibugui, starting from the unigram, 鬼 不 归 gives -10.8 - 5.5 - 7.9 = -24.2 against -10.9 -
    // 16.0 = -26.9 for 贵 不贵. Changing one of these numbers can make a row pass without testing the
    // preference.
    model->unigram = {{"天气", -10.0}, {"真", -6.5},  {"好", -5.0}, {"很好", -7.0}, {"贵", -10.9},
                      {"鬼", -10.8},   {"归", -10.8}, {"不", -5.5}, {"不贵", -12.4}};
    model->bigram = {{"<s> 天气", -10.0}, {"天气 很好", -4.8}, {"天气 真", -6.0},
                     {"鬼 不", -5.5},     {"不 归", -7.9},     {"贵 不贵", -16.0},
                     {"归 不贵", -16.0},  {"鬼 不贵", -16.0}};
    // The learner is moved into the engine further down, so the test keeps this log to read the
    // calls afterwards.
    testing::CallLog log = testing::make_call_log();
    auto learner = std::make_unique<testing::RecordingLearner>(log);
    learner->keeps_counts = true;
    auto dictionary = dictionary::parse_dictionary_tsv(test::sample_dictionary_tsv());
    ASSERT_TRUE(dictionary);
    base::FakeClock clock;
    Engine engine = new_engine(std::move(*dictionary), clock)
                        .with_ngram_model(std::move(model))
                        .with_learner(std::move(learner));
    test::type_keys(engine, c.keys);
    const auto result = query_snapshot(engine);
    // Both conditions guard the front() below: the query may give no result, and a result may have
    // no candidates.
    ASSERT_TRUE(result && !result->candidates.empty());
    const CandidateItem sentence = result->candidates.front();
    ASSERT_EQ(sentence.kind, CandidateKind::Sentence);
    EXPECT_EQ(select_candidate(engine, sentence), c.text);
    EXPECT_EQ(testing::calls_starting_with(log, "learner.record_transition"), c.transitions);
  }
}

TEST(CommitTest, PrivateModeRecordsNothingButStillCounts) {
  QueryFixture f;
  f.engine.set_private_mode(true);
  f.type("nihao");
  select_candidate(f.engine, f.candidate("你好"));
  // The whole log is searched by prefix, so a new kind of record or retract call would be caught
  // here without being listed.
  for (const std::string& call : *f.log) {
    EXPECT_FALSE(call.starts_with("learner.record") || call.starts_with("learner.retract")) << call;
  }
  EXPECT_THAT(f.input_log->events, IsEmpty());
  EXPECT_EQ(f.engine.commit_count, 1u);
  ASSERT_EQ(f.usage->counts.size(), 1u);
  // 你好 is two characters but one word taken in one commit. Private mode holds back what was typed,
  // not how much.
  EXPECT_EQ(f.usage->counts[0], (UsageCounts{.hanzi = 2, .zh_words = 1, .commits = 1}));
  // The word still stands before the next one.
  ASSERT_TRUE(f.engine.commit_context.previous);
  EXPECT_EQ(f.engine.commit_context.previous->text, "你好");
}

TEST(CommitTest, WordsWithTabsOrLineBreaksAreNeverLearned) {
  QueryFixture f;
  f.type("nihao");
  // Built by hand so that the text can contain a tab. The syllables match the typed keys, which
  // leaves the text as the reason for not learning it.
  select_candidate(f.engine, CandidateItem{.text = "你\t好", .syllables = {"ni", "hao"}});
  for (const std::string& call : *f.log) {
    EXPECT_FALSE(call.starts_with("learner.record")) << call;
  }
  f.type("ma");
  // An English candidate goes to the learner by another call, record_english_word, so the line
  // break is tried on that path as well.
  select_candidate(f.engine, CandidateItem{.text = "a\nb", .kind = CandidateKind::English});
  EXPECT_THAT(f.calls("learner.record_english_word"), IsEmpty());
}

TEST(CommitTest, ACommitErasedWholeIsTakenBackAtOnceAndTheNextOneSaysWhatReplacedIt) {
  QueryFixture f;
  f.type("ma");
  select_candidate(f.engine, f.candidate("吗"));
  // The id is kept now because the record itself is gone once the next commit replaces it, and the
  // retract event has to name it.
  const std::uint64_t regretted_id = f.engine.commit_records.back().commit_id;

  // Drops the calls made by the commit, so that what follows comes from the erasure alone.
  f.log->clear();
  f.engine.erase_committed_char(); // Backspace with nothing composed erased 吗
  // The erasure undoes the choice, the choice under its keys and the transition, with the same
  // context the word was committed in. 吗 is a single character, so one Backspace erases the commit
  // whole and sets this off.
  EXPECT_THAT(f.calls("learner.retract"),
              ElementsAre("learner.retract_choice(吗)", "learner.retract_input_choice(ma, 吗)",
                          "learner.retract_transition(-/-, 吗, 2)"));
  EXPECT_THAT(f.calls("usage.remove_counts"), ElementsAre("usage.remove_counts(1)"));
  EXPECT_EQ(f.learner->choice_counts["吗"], 0u);
  EXPECT_EQ(f.learner->input_choice_counts["ma|吗"], 0u);

  // Nothing is undone twice: the next commit only tells the log what replaced it.
  f.log->clear();
  f.type("ma");
  select_candidate(f.engine, f.candidate("妈"));
  EXPECT_THAT(f.calls("learner.retract"), IsEmpty());
  EXPECT_THAT(f.calls("usage.remove_counts"), IsEmpty());
  // The record of 吗 has made way for the one of 妈; a count of 2 would mean the erased commit was
  // still waiting to be dealt with.
  EXPECT_THAT(f.engine.commit_records, ::testing::SizeIs(1));
  // Commit events share this log, so the retract event is searched for by type and not by
  // position.
  const auto retract = std::find_if(
      f.input_log->events.begin(), f.input_log->events.end(),
      [](const InputEvent& event) { return std::holds_alternative<RetractEvent>(event); });
  ASSERT_NE(retract, f.input_log->events.end());
  EXPECT_EQ(std::get<RetractEvent>(*retract),
            (RetractEvent{.of = regretted_id, .text = "吗", .chosen = "妈"}));
}

TEST(CommitTest, SameTextAgainDropsTheRecordWithoutRetracting) {
  QueryFixture f;
  f.type("ma");
  select_candidate(f.engine, f.candidate("吗"));
  CommitRecord& record = f.engine.commit_records.back();
  // Marks the commit as erased by hand and not through erase_committed_char, which would retract
  // it at once. The decision is thereby left to the next commit, which sees the same text and has
  // nothing to take back. The reference is not used after that commit, since the commit changes
  // commit_records.
  record.erased_chars = record.char_count;
  f.log->clear();
  f.type("ma");
  select_candidate(f.engine, f.candidate("吗"));
  EXPECT_THAT(f.calls("learner.retract"), IsEmpty());
  EXPECT_EQ(f.engine.commit_records.size(), 1u);
}

TEST(CommitTest, AutomaticWordAfterRepeatedJointCommits) {
  QueryFixture f;
  // Gives the pair 我 们 a count of 6, standing in for repeated commits of the two words one after
  // the other.
  f.learner->personal_table = PersonalNgram::from_counts({{"我", {{"们", 6}}}}, {});
  // Puts 我 in place as the previous word without typing it, so that the next choice forms a pair
  // with it.
  f.engine.commit_context.push_committed_word("我", {"wo"}, false);
  f.type("men");
  select_candidate(f.engine, f.candidate("们"));
  // 我们 is in the dictionary under wo men already.
  EXPECT_THAT(f.calls("learner.record_user_word"), IsEmpty());

  f.learner->personal_table = PersonalNgram::from_counts({{"我", {{"吗", 6}}}}, {});
  // 我 has to be pushed again: the commit of 们 above has taken its place as the previous word.
  f.engine.commit_context.push_committed_word("我", {"wo"}, false);
  f.type("ma");
  select_candidate(f.engine, f.candidate("吗"));
  // The new word joins the texts and the syllables of both commits. 我吗 is recorded where 我们 was
  // not, though both pairs have the same count.
  EXPECT_THAT(f.calls("learner.record_user_word"),
              ElementsAre("learner.record_user_word(我吗, wo ma)"));
}

TEST(CommitTest, TypoFoundWhileMatchingIsRecorded) {
  QueryFixture f;
  f.type("zhognguo");
  select_candidate(f.engine, CandidateItem{.text = "中国", .syllables = {"zhong", "guo"}});
  // The typed syllable zhogn is paired with the chosen one, zhong, and only the syllable that
  // differs is recorded, not guo. All 8 keys count as used, so nothing stays composed.
  EXPECT_THAT(f.calls("learner.record_typo"), ElementsAre("learner.record_typo(zhogn, zhong)"));
  EXPECT_TRUE(f.engine.composition.empty());
}

// A chosen syllable that begins a longer typed syllable it also stands for (a keyboard typo,
// a fuzzy final) consumes the typed one whole; otherwise it takes only its own letters.
TEST(CommitTest, ChoiceReadFromATypoOrAFuzzyFinalCoversTheTypedSyllable) {
  // In the first row, taking only wen from wengjian would leave gjian, which does not go on to
  // jian. The typed weng is therefore used whole and reported as a typo for wen. In the last row
  // zhe and ge leave the n of zhegen composed and no typo is recorded.
  const struct {
    const char* name;
    FuzzyRules rules;
    // Empty keeps the scheme the fixture starts with; a value is set before the keys are typed.
    std::optional<std::uint8_t> scheme;
    std::string keys;
    std::string text;
    std::vector<std::string> syllables;
    std::string left;               // the keys still composed afterwards
    // Full pinyin as typed, even under a double-pinyin scheme: uh is remembered as shang, while
    // the keys left over stay raw as hd.
    std::string input_choice;       // the keys the choice is remembered under
    // Empty for the fuzzy rows: a final matched by a rule the user turned on is not a slip to
    // learn from.
    std::vector<std::string> typos; // typed>intended
  } cases[] = {
      {"extra g", {}, {}, "wengjian", "文件", {"wen", "jian"}, "", "wengjian", {"weng>wen"}},
      {"extra g before zi", {}, {}, "wengzi", "文字", {"wen", "zi"}, "", "wengzi", {"weng>wen"}},
      {"g twice", {}, {}, "fengfen", "纷纷", {"fen", "fen"}, "", "fengfen", {"feng>fen"}},
      {"extra a", {}, {}, "guading", "固定", {"gu", "ding"}, "", "guading", {"gua>gu"}},
      {"extra a before ke", {}, {}, "liake", "立刻", {"li", "ke"}, "", "liake", {"lia>li"}},
      {"an_ang", {.an_ang = true}, {}, "shanghai", "山", {"shan"}, "hai", "shang", {}},
      {"in_ing", {.in_ing = true}, {}, "xingqi", "新", {"xin"}, "qi", "xing", {}},
      {"en_eng", {.en_eng = true}, {}, "shenghuo", "深", {"shen"}, "huo", "sheng", {}},
      {"an_ang under xiaohe", {.an_ang = true}, 0, "uhhd", "山", {"shan"}, "hd", "shang", {}},
      // The plain prefix stands where the longer reading fits no better.
      {"a whole syllable typed", {}, {}, "fangan", "方", {"fang"}, "an", "fang", {}},
      {"fan'gan reads as well", {.an_ang = true}, {}, "fangan", "反", {"fan"}, "gan", "fan", {}},
      {"a typo alone proves nothing", {}, {}, "zhegen", "这个", {"zhe", "ge"}, "n", "zhege", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueryFixture f;
    f.engine.set_fuzzy_rules(c.rules);
    if (c.scheme) {
      f.engine.set_shuangpin_scheme(*c.scheme);
    }
    f.type(c.keys);
    EXPECT_EQ(select_candidate(f.engine, CandidateItem{.text = c.text, .syllables = c.syllables}),
              c.text);
    EXPECT_EQ(f.engine.composition.text(), c.left);
    EXPECT_THAT(f.calls("learner.record_input_choice"),
                ElementsAre("learner.record_input_choice(" + c.input_choice + ", " + c.text + ")"));
    std::vector<std::string> typos;
    for (const std::string& typo : c.typos) {
      // Splits at the sign, so weng>wen becomes learner.record_typo(weng, wen).
      const std::size_t gt = typo.find('>');
      typos.push_back("learner.record_typo(" + typo.substr(0, gt) + ", " + typo.substr(gt + 1) +
                      ")");
    }
    // Compared as whole vectors, so a row without typos also checks that no call was made.
    EXPECT_EQ(f.calls("learner.record_typo"), typos);
  }
}

// One missing g makes a near miss. Equal strings do not count, nor does the pair ab and ac, though
// only one letter differs; nixxxo is too far from nihao.
TEST(CommitTest, NearMiss) {
  EXPECT_TRUE(is_near_miss("zhongguo", "zhonguo"));
  EXPECT_FALSE(is_near_miss("ab", "ac"));
  EXPECT_FALSE(is_near_miss("nihao", "nihao"));
  EXPECT_FALSE(is_near_miss("nihao", "nixxxo"));
}

TEST(CommitTest, SpanToTheCursorAndDigitMemory) {
  QueryFixture f;
  f.type("xi'an");
  // consumed counts the apostrophe, because it is a key to remove from the composition; the pinyin
  // leaves it out. Hence 5 keys but 4 letters.
  EXPECT_EQ(f.engine.span_to_cursor(), (SelectionSpan{.consumed = 5, .pinyin = "xian"}));
  // This candidate has no syllables to match against the keys, yet the whole of xi'an is used up.
  select_candidate(f.engine, CandidateItem{.text = "7", .kind = CandidateKind::Shortcut});
  EXPECT_TRUE(f.engine.last_char_digit);
  EXPECT_TRUE(f.engine.composition.empty());
  f.type("qi");
  // 七 means seven but is not an ASCII digit, so it clears the flag that 7 had set.
  select_candidate(f.engine, CandidateItem{.text = "七", .kind = CandidateKind::Shortcut});
  EXPECT_FALSE(f.engine.last_char_digit);
}

TEST(CommitTest, TranslationWordIsReturnedButTheCandidateIsLearned) {
  QueryFixture f;
  auto tracker = std::make_unique<testing::RecordingVocabularyTracker>(f.log);
  auto translator =
      std::make_unique<testing::RecordingTranslator>(f.log, "translator", Language::English);
  auto fallback = std::make_unique<testing::RecordingGlossFallback>(f.log);
  f.engine = std::move(f.engine)
                 .with_vocabulary_tracker(std::move(tracker))
                 .with_translator(std::move(translator));
  f.engine.set_gloss_fallback(std::move(fallback));
  f.type("nihao");
  CandidateItem candidate = f.candidate("你好");
  candidate.translation = Translation{.senses = {{.text = "hello; hi"}, {.text = "(informal) hi"}}};
  // Senses are counted from 0, so 2 is past the end of the two given. The call must leave
  // everything untouched: the next one still commits the same composition, and the calls checked
  // below come from that one alone.
  EXPECT_EQ(select_translation(f.engine, candidate, 2), std::nullopt);
  // The application gets the sense's first term; the vocabulary book keeps the senses whole.
  EXPECT_EQ(select_translation(f.engine, candidate, 1), "hi");
  // Both senses are recorded, although only the second was handed to the application.
  EXPECT_THAT(f.calls("vocabulary.record_committed"),
              ElementsAre("vocabulary.record_committed(en, hello; hi, 0)",
                          "vocabulary.record_committed(en, (informal) hi, 1)"));
  EXPECT_THAT(f.calls("learner.record_choice"), ElementsAre("learner.record_choice(你好)"));
  // The event keeps the Chinese text and shows through its source that a translation was given out
  // instead.
  const CommitEvent& event = std::get<CommitEvent>(f.input_log->events.front());
  EXPECT_EQ(event.source, CommitSource::Translation);
  EXPECT_EQ(event.text, "你好");
  // No glossary holds 你好, so the cloud is asked for its gloss.
  EXPECT_THAT(f.calls("gloss_fallback.request"), ElementsAre("gloss_fallback.request(en, 你好)"));
}

TEST(UsageTest, FallbackGlossesOfAnotherLanguageAreDropped) {
  QueryFixture f;
  auto translator =
      std::make_unique<testing::RecordingTranslator>(f.log, "translator", Language::English);
  auto fallback = std::make_unique<testing::RecordingGlossFallback>(f.log);
  // The translator set up above is for English, so only the gloss of 吗 fits it. The returned 1
  // counts the glosses kept, not those received.
  fallback->results = {{.word = "你好", .translation = {.language = Language::Japanese}},
                       {.word = "吗", .translation = {.language = Language::English}}};
  f.engine = std::move(f.engine).with_translator(std::move(translator));
  f.engine.set_gloss_fallback(std::move(fallback));
  EXPECT_EQ(take_fallback_glosses(f.engine), 1u);
  EXPECT_THAT(f.calls("translator.add_personal_glosses"), ElementsAre(::testing::HasSubstr("吗")));
}

TEST(UsageTest, UsageCountsBySource) {
  QueryFixture f;
  // The same text is counted as a word and as a sentence: its 7 characters are the same, and only
  // zh_words depends on the source.
  record_usage(f.engine, "我爱北京天安门", CommitSource::Word);
  record_usage(f.engine, "我爱北京天安门", CommitSource::Sentence);
  record_usage(f.engine, "hello", CommitSource::Raw);
  ASSERT_EQ(f.usage->counts.size(), 3u);
  EXPECT_EQ(f.usage->counts[0], (UsageCounts{.hanzi = 7, .zh_words = 1, .commits = 1}));
  // The no-op model scores no word, so the sentence counts its characters.
  EXPECT_EQ(f.usage->counts[1], (UsageCounts{.hanzi = 7, .zh_words = 7, .commits = 1}));
  EXPECT_EQ(f.usage->counts[2], (UsageCounts{.commits = 1}));
}

TEST(UsageTest, FillTranslationsLooksEnglishUpInSmallLettersToo) {
  QueryFixture f;
  auto glossary =
      std::make_unique<testing::RecordingTranslator>(f.log, "glossary", Language::Chinese);
  // Stored in small letters only, while the page offers Apple, so the gloss can be found only by
  // the lowered form.
  glossary->glosses["apple"] =
      Translation{.language = Language::Chinese, .senses = {{.text = "苹果"}}};
  auto translator =
      std::make_unique<testing::RecordingTranslator>(f.log, "translator", Language::English);
  translator->glosses["你好"] = Translation{.senses = {{.text = "hello"}}};
  auto tracker = std::make_unique<testing::RecordingVocabularyTracker>(f.log);
  // Having been seen twice does not stop hello from being marked fresh below.
  tracker->seen["hello"] = 2;
  f.engine = std::move(f.engine)
                 .with_glossary(std::move(glossary))
                 .with_translator(std::move(translator))
                 .with_vocabulary_tracker(std::move(tracker));
  std::vector<CandidateItem> page = {
      {.text = "Apple", .kind = CandidateKind::English}, {.text = "你好"}, {.text = "吗"}};
  // Fills the page in place. The English word is looked up in the glossary and the Chinese ones in
  // the translator; 吗 is in neither, so 2 of 3 are filled.
  const FillStats stats = fill_translations(f.engine, page);
  EXPECT_EQ(stats.candidates, 3u);
  EXPECT_EQ(stats.filled, 2u);
  ASSERT_TRUE(page[0].translation);
  EXPECT_EQ(page[0].translation->senses[0].text, "苹果");
  ASSERT_TRUE(page[1].translation);
  EXPECT_TRUE(page[1].translation->senses[0].fresh);
  EXPECT_FALSE(page[2].translation);
}

TEST(UsageTest, RemoveCandidate) {
  QueryFixture f;
  f.type("ma");
  select_candidate(f.engine, f.candidate("吗"));
  // A sentence is not an entry that can be forgotten: the result is empty and the commit record
  // stays.
  EXPECT_EQ(
      remove_candidate(f.engine, CandidateItem{.text = "吗", .kind = CandidateKind::Sentence}),
      Forgotten{});
  EXPECT_EQ(f.engine.commit_records.size(), 1u);

  // Sets the answer the recording learner will give, as if it had held the word.
  f.learner->forget_word_result = Forgotten{.learning = true};
  EXPECT_EQ(remove_candidate(f.engine, CandidateItem{.text = "吗"}), (Forgotten{.learning = true}));
  // Forgetting the word also drops its commit record and its place as the previous word, so later
  // commits no longer build on it.
  EXPECT_THAT(f.engine.commit_records, IsEmpty());
  EXPECT_FALSE(f.engine.commit_context.previous);
}

} // namespace
} // namespace kestrune::core
