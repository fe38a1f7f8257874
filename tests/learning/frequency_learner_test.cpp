/*
 * Exercises the learner that counts what a user commits and hands those counts back to lookups.
 * The tests teach it through the record calls, undo some of that with the retract and forget
 * calls, and then compare counts, dirty flags, log events and the dictionaries it rebuilds. Many
 * tests turn on one shared rule: a sentence's record claims a share of the word pairs in the ngram
 * table, and no step may leave a claim larger than the pair's own count. Small helpers build
 * contexts and whole-sentence commits, so pairs and records are taught together in the same order.
 */
#include "kestrune/learning/frequency_learner.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/log.h"
#include "kestrune/dictionary/word_list.h"
#include "kestrune/learning/learning_files.h"
#include "tests/learning/learning_test_support.h"
#include "tests/support/temp_dir.h"

namespace kestrune::learning {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Table = FrequencyLearner::Table;

// any_dirty looks at nothing beyond this list, so a table left out of it could change without the
// tests of refused input noticing.
constexpr Table kAllTables[] = {Table::Choices, Table::UserWords,    Table::English,
                                Table::Ngram,   Table::InputChoices, Table::Typos};

bool any_dirty(const FrequencyLearner& learner) {
  for (const Table table : kAllTables) {
    if (learner.is_dirty(table)) {
      return true;
    }
  }
  return false;
}

// Looks the syllables up in the dictionary and keeps the exact matches, in the order the lookup
// gives them. The texts are copied into strings, so the result stays valid after the learner
// rebuilds or drops its dictionary.
std::vector<std::string> words_found(const dictionary::Dictionary& dictionary,
                                     std::vector<std::string> syllables) {
  std::vector<std::string> words;
  for (const auto& match :
       dictionary.lookup_syllables(std::span<const std::string>(syllables), false)) {
    if (match.exact) {
      words.emplace_back(match.text);
    }
  }
  return words;
}

// The one or two words before `words[i]`, as a commit of `words` in order gives them.
core::Context context_of(const std::vector<std::string>& words, std::size_t i) {
  // For 我, 今天, 去 the index 2 gives previous 今天 and earlier 我, index 1 gives previous 我 alone, and
  // index 0 leaves both unset, which stands for the start of a sentence.
  core::Context context;
  if (i > 0) {
    context.previous = words[i - 1];
  }
  if (i > 1) {
    context.earlier = words[i - 2];
  }
  return context;
}

TEST(FrequencyLearner, CountsAndRetractsChoices) {
  base::ScopedLogCapture logs;
  FrequencyLearner learner = empty_frequency_learner();
  learner.record_choice("你好");
  learner.record_choice("你好");
  EXPECT_EQ(learner.choice_count("你好"), 2u);
  EXPECT_EQ(learner.choice_count("世界"), 0u);
  EXPECT_TRUE(learner.is_dirty(Table::Choices));

  learner.retract_choice("你好");
  EXPECT_EQ(learner.choice_count("你好"), 1u);
  learner.retract_choice("你好");
  EXPECT_EQ(learner.choice_count("你好"), 0u);
  // A count that reaches zero takes its entry out of the map; the word is not kept with a count of
  // 0.
  EXPECT_FALSE(learner.choice_counts().contains("你好"));
  // There is nothing left to take back here, so the count must not wrap below zero and no event is
  // logged: three retractions leave two log entries.
  learner.retract_choice("你好");
  EXPECT_EQ(logs->with_message("记录用户选择").size(), 2u);
  EXPECT_EQ(logs->with_message("撤销用户选择").size(), 2u);
}

// Nothing that could not be written as a row that reads back is ever recorded.
TEST(FrequencyLearner, UnrecordableWordsAndKeysChangeNothing) {
  // The lambdas below capture these vectors by reference, so they have to be declared before the
  // table of cases and live as long as it does.
  const std::vector<std::string> ni_hao = {"ni", "hao"};
  const std::vector<std::string> tabbed = {"n\ti"};
  const std::vector<std::string> none;
  const std::vector<std::string> blank = {" "};
  const struct {
    const char* what;
    std::function<void(FrequencyLearner&)> call;
  } cases[] = {
      {"empty choice", [](auto& l) { l.record_choice(""); }},
      {"blank choice", [](auto& l) { l.record_choice(" \u3000"); }},
      {"choice with TAB", [](auto& l) { l.record_choice("你\t好"); }},
      {"choice with LF", [](auto& l) { l.record_choice("你\n好"); }},
      {"choice with CR", [](auto& l) { l.record_choice("你\r好"); }},
      {"empty input", [](auto& l) { l.record_input_choice("", "你好"); }},
      {"empty word under input", [](auto& l) { l.record_input_choice("nihao", ""); }},
      {"input with TAB", [](auto& l) { l.record_input_choice("ni\thao", "你好"); }},
      {"empty raw input", [](auto& l) { l.record_raw_input(""); }},
      {"typo without typed", [](auto& l) { l.record_typo("", "nihao"); }},
      {"typo without intended", [](auto& l) { l.record_typo("nihoa", ""); }},
      {"typo with LF", [](auto& l) { l.record_typo("nihoa", "ni\nhao"); }},
      {"user word without syllables", [&](auto& l) { l.record_user_word("你好", none); }},
      {"empty user word", [&](auto& l) { l.record_user_word("", ni_hao); }},
      {"user word with TAB", [&](auto& l) { l.record_user_word("你\t好", ni_hao); }},
      {"syllable with TAB", [&](auto& l) { l.record_user_word("你好", tabbed); }},
      {"blank pinyin", [&](auto& l) { l.record_user_word("你好", blank); }},
      {"empty English word", [](auto& l) { l.record_english_word(""); }},
      {"English word with CR", [](auto& l) { l.record_english_word("hel\rlo"); }},
      {"transition of empty word", [](auto& l) { l.record_transition({}, "", 1); }},
      {"transition zero times", [](auto& l) { l.record_transition({}, "我", 0); }},
      {"transition after TAB word",
       [](auto& l) { l.record_transition({.previous = "a\tb"}, "我", 1); }},
      {"transition after LF word",
       [](auto& l) { l.record_transition({.previous = "我", .earlier = "x\ny"}, "们", 1); }},
  };
  for (const auto& c : cases) {
    // Each case gets its own log capture and its own learner, so a change that slipped through in
    // one case cannot show up under the name of the next. A refused call must also be silent,
    // which is why the captured records have to be empty.
    base::ScopedLogCapture logs;
    FrequencyLearner learner = empty_frequency_learner();
    c.call(learner);
    EXPECT_FALSE(any_dirty(learner)) << c.what;
    EXPECT_THAT(logs->records(), IsEmpty()) << c.what;
    EXPECT_THAT(learner.choice_counts(), IsEmpty()) << c.what;
    EXPECT_THAT(learner.input_choices(), IsEmpty()) << c.what;
    EXPECT_THAT(learner.typos(), IsEmpty()) << c.what;
    EXPECT_THAT(learner.user_words(), IsEmpty()) << c.what;
    EXPECT_THAT(learner.english(), IsEmpty()) << c.what;
    EXPECT_EQ(learner.personal_ngram(), nullptr) << c.what;
  }
}

TEST(FrequencyLearner, InputChoicesRawInputAndTypos) {
  FrequencyLearner learner;
  learner.record_input_choice("nihao", "你好");
  learner.record_input_choice("nihao", "你好");
  learner.record_input_choice("nihao", "拟好");
  // Raw input shares the input-choice table: it is stored under the same keys with <raw> in place
  // of a word. It therefore counts as a pair of its own, and nihao has three of them here: 你好, 拟好
  // and <raw>.
  learner.record_raw_input("nihao");
  EXPECT_EQ(learner.input_choice_count("nihao", "你好"), 2u);
  EXPECT_EQ(learner.raw_input_count("nihao"), 1u);
  EXPECT_EQ(learner.input_choice_count("nihao", "<raw>"), 1u);
  EXPECT_EQ(learner.input_choice_count("nihap", "你好"), 0u);
  EXPECT_EQ(learner.input_choice_pairs(), 3u);

  learner.retract_input_choice("nihao", "拟好");
  learner.retract_input_choice("nihao", "<raw>");
  // 你好 was recorded twice, so this leaves a count of 1 and the pair stays. The pair, and with it
  // the whole entry for nihao, goes when the next retraction brings the count to zero.
  learner.retract_input_choice("nihao", "你好");
  EXPECT_EQ(learner.input_choice_count("nihao", "你好"), 1u);
  learner.retract_input_choice("nihao", "你好");
  EXPECT_THAT(learner.input_choices(), IsEmpty());
  EXPECT_EQ(learner.input_choice_pairs(), 0u);

  learner.record_typo("nihoa", "nihao");
  learner.record_typo("nihoa", "nihao");
  EXPECT_EQ(learner.typo_count("nihoa", "nihao"), 2u);
  EXPECT_EQ(learner.typo_count("nihoa", "niaho"), 0u);
  learner.retract_typo("nihoa", "nihao");
  learner.retract_typo("nihoa", "nihao");
  EXPECT_THAT(learner.typos(), IsEmpty());
}

// Fills the input-choice table exactly to its bound, checks that nothing has changed yet, then
// adds one more pair to set off the halving. The counts 5, 2 and 1 are chosen to show rounding
// down and the removal of pairs that reach zero.
TEST(FrequencyLearner, PairLimitHalvesEveryInputChoice) {
  FrequencyLearner learner;
  for (int i = 0; i < 5; ++i) {
    learner.record_input_choice("wu", "五");
  }
  learner.record_input_choice("er", "二");
  learner.record_input_choice("er", "二");
  learner.record_input_choice("er", "而");
  // Three pairs exist already, so i starts at 3 and the fillers are k3, k4 and so on. Each has a
  // new key and adds one pair, which ends the loop with the table exactly full.
  for (std::uint64_t i = learner.input_choice_pairs(); i < kMaxInputChoicePairs; ++i) {
    learner.record_input_choice("k" + std::to_string(i), "词");
  }
  // Exactly at the limit nothing is halved.
  EXPECT_EQ(learner.input_choice_pairs(), kMaxInputChoicePairs);
  EXPECT_EQ(learner.input_choice_count("k10", "词"), 1u);
  EXPECT_EQ(learner.input_choice_count("wu", "五"), 5u);

  // This pair goes over the limit and is itself halved with the rest. 5 becomes 2, 2 becomes 1,
  // and each count of 1 becomes 0 and is dropped, 新 included, so the two pairs for 五 and 二 are all
  // that remain.
  learner.record_input_choice("xin", "新");
  EXPECT_EQ(learner.input_choice_count("wu", "五"), 2u);
  EXPECT_EQ(learner.input_choice_count("er", "二"), 1u);
  EXPECT_EQ(learner.input_choice_count("er", "而"), 0u);
  EXPECT_EQ(learner.input_choice_count("xin", "新"), 0u);
  EXPECT_EQ(learner.input_choice_count("k10", "词"), 0u);
  EXPECT_EQ(learner.input_choice_pairs(), 2u);
  EXPECT_EQ(learner.input_choices().size(), 2u);
}

TEST(FrequencyLearner, EnglishWordsKeepTheirFirstSpelling) {
  FrequencyLearner learner;
  EXPECT_EQ(learner.english_words(), nullptr);
  learner.record_english_word("Hello");
  // The key is the lower-cased word, so this raises the count of the entry made by Hello to 2 and
  // leaves its spelling alone.
  learner.record_english_word("HELLO");
  learner.record_english_word("Straße");
  ASSERT_EQ(learner.english().size(), 2u);
  EXPECT_EQ(learner.english().at("hello"), (EnglishWord{"Hello", 2}));
  // Only ASCII letters are lower-cased in the key.
  EXPECT_TRUE(learner.english().contains("straße"));

  const dictionary::WordList* list = learner.english_words();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->word_for_key("hello"), std::optional<std::string_view>("Hello"));
  EXPECT_EQ(list->frequency("hello"), std::optional<std::uint32_t>(2));

  // Forgetting lower-cases its argument in the same way as recording, so any mix of ASCII case
  // finds the entry. The second call returns false because the entry is already gone.
  EXPECT_TRUE(learner.forget_english_word("hElLo"));
  EXPECT_FALSE(learner.forget_english_word("hello"));
  EXPECT_TRUE(learner.forget_english_word("STRAße"));
  // With the last word forgotten the getter gives null again and not an empty list, so callers
  // have to check the pointer before using it.
  EXPECT_EQ(learner.english_words(), nullptr);
}

TEST(FrequencyLearner, WordsOfEnglishModeAloneAreLeftOutOfPinyinInput) {
  FrequencyLearner learner;
  // A word learned in English mode carries a mark, the third field of EnglishWord below. It
  // appears in the full list but not in the one for pinyin input, which is null while every
  // learned word is marked.
  learner.record_english_mode_word("nihaohello");
  ASSERT_NE(learner.english_words(), nullptr);
  EXPECT_EQ(learner.pinyin_english_words(), nullptr);
  EXPECT_EQ(learner.english().at("nihaohello"), (EnglishWord{"nihaohello", 1, true}));

  learner.record_english_word("Hello");
  learner.record_english_mode_word("hello"); // learned in pinyin input already
  // Reports which of the two keys a list holds, in a fixed order so that ElementsAre can compare
  // them. A null list counts as holding none.
  const auto keys = [](const dictionary::WordList* list) {
    std::vector<std::string> found;
    for (std::string_view key : {"hello", "nihaohello"}) {
      if (list && list->word_for_key(key)) {
        found.emplace_back(key);
      }
    }
    return found;
  };
  EXPECT_THAT(keys(learner.english_words()), ElementsAre("hello", "nihaohello"));
  EXPECT_THAT(keys(learner.pinyin_english_words()), ElementsAre("hello"));

  // Recording the word outside English mode clears the mark for good measure of both lists: the
  // count rises to 2, and the first spelling, all in lower case, is kept.
  learner.record_english_word("NiHaoHello"); // now learned in pinyin input too
  EXPECT_EQ(learner.english().at("nihaohello"), (EnglishWord{"nihaohello", 2, false}));
  // This compares pointers, not contents. While no word is marked, the two getters return the same
  // list object; a separate list for pinyin input exists only as long as there is a marked word to
  // leave out.
  EXPECT_EQ(learner.pinyin_english_words(), learner.english_words());

  // Adds a marked word and forgets it again, to show that removing the last marked word brings
  // both getters back to one shared list.
  learner.record_english_mode_word("only");
  EXPECT_TRUE(learner.forget_english_word("only"));
  EXPECT_EQ(learner.pinyin_english_words(), learner.english_words());
}

TEST(FrequencyLearner, UserWordsRebuildTheUserDictionary) {
  base::ScopedLogCapture logs;
  FrequencyLearner learner;
  EXPECT_EQ(learner.user_dictionary(), nullptr);
  const std::vector<std::string> ni_hao = {"ni", "hao"};
  learner.record_user_word("你好", ni_hao);
  // The same word with the same pinyin changes nothing, so one log event is expected for the two
  // calls.
  learner.record_user_word("你好", ni_hao);
  EXPECT_EQ(logs->with_message("记录用户词").size(), 1u);
  ASSERT_NE(learner.user_dictionary(), nullptr);
  EXPECT_THAT(words_found(*learner.user_dictionary(), ni_hao), ElementsAre("你好"));
  const auto matches = learner.user_dictionary()->lookup_syllables(std::span(ni_hao), false);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].frequency, 100u);

  // A user word has one reading at a time. The new syllables replace the old ones, stored joined
  // by spaces, and the rebuilt dictionary no longer finds the word under ni hao.
  learner.record_user_word("你好", std::vector<std::string>{"ni", "hao", "a"});
  EXPECT_EQ(logs->with_message("记录用户词").size(), 2u);
  EXPECT_EQ(learner.user_words().at("你好"), "ni hao a");
  EXPECT_THAT(words_found(*learner.user_dictionary(), ni_hao), IsEmpty());
  EXPECT_THAT(words_found(*learner.user_dictionary(), {"ni", "hao", "a"}), ElementsAre("你好"));

  // learning is false because the word was recorded only as a user word, with no choices, input
  // choices or transitions to forget. As it was the last one, the user dictionary becomes null.
  EXPECT_EQ(learner.forget_word("你好"), (core::Forgotten{.user_word = true, .learning = false}));
  EXPECT_EQ(learner.user_dictionary(), nullptr);
}

// One word that the dictionary parser refuses must not keep every other word out.
TEST(FrequencyLearner, AWordTheParserRefusesIsLeftOutOfTheRebuild) {
  base::ScopedLogCapture logs;
  FrequencyLearner learner;
  const std::string too_long(70000, 'x');
  // The refused word is recorded between two good ones on purpose: 世界 shows that words already
  // present survive a rebuild that meets it, and 你好 that later ones still get in.
  learner.record_user_word("世界", std::vector<std::string>{"shi", "jie"});
  learner.record_user_word(too_long, std::vector<std::string>{"chang"});
  learner.record_user_word("你好", std::vector<std::string>{"ni", "hao"});
  ASSERT_NE(learner.user_dictionary(), nullptr);
  EXPECT_EQ(learner.user_dictionary()->entry_count(), 2u);
  EXPECT_THAT(words_found(*learner.user_dictionary(), {"ni", "hao"}), ElementsAre("你好"));
  EXPECT_THAT(words_found(*learner.user_dictionary(), {"shi", "jie"}), ElementsAre("世界"));
  // The word stays learned and saved; it is only left out of the lookups.
  EXPECT_EQ(learner.user_words().size(), 3u);
  const auto skipped = logs->with_message("用户词库里有一个词读不了，已跳过");
  // Each new user word rebuilds the dictionary. The rebuild for 世界 comes before the long word
  // exists; those for the long word itself and for 你好 both meet it and skip it, which makes two
  // events.
  ASSERT_EQ(skipped.size(), 2u); // once per rebuild that met it
  EXPECT_EQ(*skipped[0].field("error"), "line 1: word too long");
  EXPECT_THAT(logs->with_message("用户词库重建失败"), IsEmpty());
}

TEST(FrequencyLearner, ForgetWordRemovesWhatWasLearnedInChinese) {
  base::ScopedLogCapture logs;
  FrequencyLearner learner;
  learner.record_user_word("你好", std::vector<std::string>{"ni", "hao"});
  learner.record_choice("你好");
  learner.record_input_choice("nihao", "你好");
  learner.record_input_choice("nh", "你好");
  learner.record_input_choice("nh", "难话");
  // One transition leads into the word and the next one leads out of it. Forgetting the word has
  // to remove both, which is why the pair count is expected to be 0 afterwards.
  learner.record_transition({}, "你好", 1);
  learner.record_transition({.previous = "你好"}, "世界", 1);
  learner.record_typo("nihoa", "你好");
  learner.record_english_word("你好");

  EXPECT_EQ(learner.forget_word("你好"), (core::Forgotten{.user_word = true, .learning = true}));
  EXPECT_EQ(learner.choice_count("你好"), 0u);
  EXPECT_FALSE(learner.input_choices().contains("nihao"));
  // The key nh was shared by two words. Only the pair for the forgotten word goes, so the key
  // stays with 难话 and the pair total drops from 3 to 1.
  EXPECT_EQ(learner.input_choice_count("nh", "难话"), 1u);
  EXPECT_EQ(learner.input_choice_pairs(), 1u);
  EXPECT_EQ(learner.ngram().pair_count(), 0u);
  EXPECT_EQ(learner.personal_ngram(), nullptr);
  // Typos and English words are not the Chinese word.
  EXPECT_EQ(learner.typo_count("nihoa", "你好"), 1u);
  EXPECT_EQ(learner.english().size(), 1u);

  // Forgetting an unknown word reports that nothing was removed, yet it is still logged, so two
  // events are expected below.
  EXPECT_EQ(learner.forget_word("不在"), (core::Forgotten{}));
  const auto events = logs->with_message("删除词");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(*events[0].field("forgotten"), "Forgotten { user_word: true, learning: true }");
  EXPECT_EQ(*events[1].field("forgotten"), "Forgotten { user_word: false, learning: false }");
}

// The pieces of 我刚到假 were committed one after the other until they made words; 假期 (which
// sorts first) only shares a character with the text.
TEST(FrequencyLearner, ForgettingATextTakesTheWordsMadeInsideItUnlessCommittedOnTheirOwn) {
  struct Case {
    std::string_view name;
    std::function<void(FrequencyLearner&)> also;
    bool as_user_word; // the text itself is a user word and is forgotten as one
    core::Forgotten forgotten;
    std::vector<std::string> words_left;
  };
  // A choice or an input choice recorded for 刚到 itself is what marks it as committed on its own
  // and keeps it as a user word. The lists of words left must be in the order in which user_words
  // is iterated, where 假期 comes before 刚到.
  const Case cases[] = {
      {"a sentence",
       [](FrequencyLearner&) {},
       false,
       {.user_word = false, .learning = true},
       {"假期"}},
      {"a word inside chosen as a candidate",
       [](FrequencyLearner& learner) { learner.record_choice("刚到"); },
       false,
       {.user_word = false, .learning = true},
       {"假期", "刚到"}},
      {"a word inside chosen for the whole of its keys",
       [](FrequencyLearner& learner) { learner.record_input_choice("gangdao", "刚到"); },
       false,
       {.user_word = false, .learning = true},
       {"假期", "刚到"}},
      {"the text made a word of its own",
       [](FrequencyLearner& learner) {
         learner.record_user_word("我刚到假", std::vector<std::string>{"wo", "gang", "dao", "jia"});
       },
       true,
       {.user_word = true, .learning = true},
       {"假期"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrequencyLearner learner;
    const std::vector<std::string> pieces = {"我", "刚", "到", "假"};
    const std::vector<std::string> pinyin = {"wo", "gang", "dao", "jia"};
    // Teaches what commits of the single pieces leave behind: four transitions into each piece,
    // one choice of each, and a user word for each neighbouring pair, namely 我刚, 刚到 and 到假.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const core::Context context = context_of(pieces, i);
      learner.record_transition(context, pieces[i], 4);
      learner.record_choice(pieces[i]);
      if (i > 0) {
        learner.record_user_word(pieces[i - 1] + pieces[i],
                                 std::vector<std::string>{pinyin[i - 1], pinyin[i]});
      }
    }
    learner.record_user_word("假期", std::vector<std::string>{"jia", "qi"});
    c.also(learner);

    // Both ways of forgetting must clean up the words made inside the text. Which one is called
    // depends on whether the text is itself a user word.
    EXPECT_EQ(c.as_user_word ? learner.forget_word("我刚到假")
                             : learner.forget_sentence("我刚到假"),
              c.forgotten);
    std::vector<std::string> words_left;
    for (const auto& [word, syllables] : learner.user_words()) {
      words_left.push_back(word);
    }
    EXPECT_EQ(words_left, c.words_left);
    // The user dictionary can be dereferenced here because 假期 survives in each case and keeps it
    // from being null.
    EXPECT_THAT(words_found(*learner.user_dictionary(), {"dao", "jia"}), IsEmpty());
    // The pair is gone even in the cases where 刚到 stays a user word: keeping the word does not
    // keep the transition between its pieces.
    EXPECT_EQ(learner.ngram().count("刚", "到"), 0u);
    // What the pieces were chosen for, and the way into the first from a sentence start, came
    // from commits of their own and stay.
    EXPECT_EQ(learner.ngram().count(std::nullopt, "我"), 4u);
    for (const std::string& piece : pieces) {
      EXPECT_EQ(learner.choice_count(piece), 1u) << piece;
    }
  }
}

// What a commit of `words` as one sentence teaches, `times` over: each transition, and the
// sentence's record of all but the way into the first word.
void commit_sentence(FrequencyLearner& learner, const std::vector<std::string>& words,
                     std::uint32_t times = 1) {
  std::string sentence;
  for (const std::string& word : words) {
    sentence += word;
  }
  for (std::uint32_t round = 0; round < times; ++round) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      const core::Context context = context_of(words, i);
      // The pair is counted first and claimed by the sentence's record after that, so the record
      // never names more than the table holds. For 我今天去 the record gets 我 to 今天 and 今天 to 去; the
      // step from the sentence start into 我 is counted but not claimed.
      learner.record_transition(context, words[i], 1);
      if (i > 0) {
        learner.record_sentence_transition(sentence, context, words[i], 1);
      }
    }
  }
}

// The table's halving at its bound halves what the records claim with it: each sentence keeps
// its share of a pair they share, and deleting one takes only its own.
TEST(FrequencyLearner, TheRecordsHalveWithThePairsTheyName) {
  FrequencyLearner learner;
  commit_sentence(learner, {"我", "今天", "去"}, 4);
  commit_sentence(learner, {"他", "今天", "去"}, 4);
  ASSERT_EQ(learner.ngram().count("今天", "去"), 8u);
  // Adds new pairs after 填 until the table passes its bound, which shows as the shared count
  // falling from 8 to 4. The assertion inside stops the loop if no halving ever comes.
  for (std::uint64_t i = 0; learner.ngram().count("今天", "去") == 8u; ++i) {
    learner.record_transition({.previous = "填"}, "词" + std::to_string(i), 1);
    ASSERT_LT(i, core::kMaxNgramEntries);
  }
  ASSERT_EQ(learner.ngram().count("今天", "去"), 4u);
  // Each sentence was committed four times, so each claim falls from 4 to 2, and the two claims on
  // 今天 to 去 still add up to the 4 left in the table. The first field is the earlier word, with <s>
  // for the sentence start.
  EXPECT_EQ(learner.sentences().at("我今天去").pairs,
            (std::vector<TaughtPair>{{"<s>", "我", "今天", 2}, {"我", "今天", "去", 2}}));

  // Takes this sentence's 2 from the shared 4 and leaves the 2 of the other sentence, along with
  // that sentence's own way into 今天.
  EXPECT_EQ(learner.forget_sentence("我今天去"), (core::Forgotten{.learning = true}));
  EXPECT_EQ(learner.ngram().count("今天", "去"), 2u);
  EXPECT_EQ(learner.ngram().count("他", "今天", "去"), 2u);
  EXPECT_EQ(learner.ngram().count("他", "今天"), 2u);
  EXPECT_EQ(learner.ngram().count("我", "今天"), 0u);
}

// Past its bound the table drops the record of the sentence committed least recently, one for
// each new sentence; the pairs of a dropped record stay.
TEST(FrequencyLearner, TheSentenceBoundDropsTheLeastRecentlyCommitted) {
  FrequencyLearner learner;
  const auto sentence = [](std::uint64_t i) {
    return std::vector<std::string>{"句" + std::to_string(i), "尾"};
  };
  for (std::uint64_t i = 0; i < kMaxSentenceRecords; ++i) {
    commit_sentence(learner, sentence(i));
  }
  // The table is exactly full, and this commit refreshes an existing record without adding one.
  // 句1尾 is now the oldest, so the two new sentences below push out 句1尾 and 句2尾 while 句0尾 stays.
  commit_sentence(learner, sentence(0)); // committed again: now the most recent
  commit_sentence(learner, sentence(kMaxSentenceRecords));
  commit_sentence(learner, sentence(kMaxSentenceRecords + 1));
  EXPECT_EQ(learner.sentences().size(), kMaxSentenceRecords);
  EXPECT_TRUE(learner.sentences().contains("句0尾"));
  EXPECT_FALSE(learner.sentences().contains("句1尾"));
  EXPECT_FALSE(learner.sentences().contains("句2尾"));
  EXPECT_TRUE(learner.sentences().contains("句3尾"));
  EXPECT_TRUE(learner.sentences().contains("句" + std::to_string(kMaxSentenceRecords + 1) + "尾"));
  EXPECT_EQ(learner.ngram().count("句1", "尾"), 1u);
}

// A folder holding more records than the bound (written by hand or by another build) is brought
// back within it by the next new sentence, the least recently committed going first.
TEST(FrequencyLearner, TheSentenceBoundAppliesToWhatWasRead) {
  kestrune::testing::TempDir dir;
  constexpr std::uint64_t kRead = kMaxSentenceRecords + 5;
  std::string ngram;
  SentenceRecords records;
  for (std::uint64_t i = 0; i < kRead; ++i) {
    const std::string head = "句" + std::to_string(i);
    // Writes the pair both alone and after the sentence start, each with a count of 1, so that the
    // table holds what the record below claims of it. The rising last_committed makes 句0尾 the
    // oldest.
    ngram += head + "\t尾\t1\n<s>\t" + head + "\t尾\t1\n";
    records[head + "尾"] = {.pairs = {{"<s>", head, "尾", 1}}, .last_committed = i + 1};
  }
  ASSERT_TRUE(write_learning_file(dir / "user-ngram.tsv", ngram_text(ngram)));
  ASSERT_TRUE(write_learning_file(dir / "user-sentences.tsv", sentences_text(records)));
  // The learner is opened by the path of user.tsv and reads the two tables written beside it;
  // user.tsv itself was not written, and loading succeeds all the same. Reading does not apply the
  // bound.
  auto learner = load_frequency_learner(dir / "user.tsv");
  ASSERT_TRUE(learner);
  ASSERT_EQ(learner->sentences().size(), kRead);
  // With the new sentence there are six records too many, so 句0尾 to 句5尾 are dropped and 句6尾 is the
  // oldest one left.
  commit_sentence(*learner, {"新", "句"});
  EXPECT_EQ(learner->sentences().size(), kMaxSentenceRecords);
  EXPECT_FALSE(learner->sentences().contains("句5尾"));
  EXPECT_TRUE(learner->sentences().contains("句6尾"));
  EXPECT_TRUE(learner->sentences().contains("新句"));
}

// Whatever lowers a pair lowers what the records may claim of it: a word forgotten, a
// commit taken back below them, a text deleted that chains through it.
TEST(FrequencyLearner, NoPairHoldsLessThanTheRecordsClaimOfIt) {
  struct Case {
    std::string_view name;
    std::function<void(FrequencyLearner&)> lower;
    std::vector<std::string> records_left;
  };
  // Forgetting 去 keeps both records, since each still claims the pair into 今天. Taking back 5 of a
  // pair that holds 2 removes it, and the record of 我今天去 goes with it. 我今天 has no record of its
  // own, so forgetting it changes nothing, although its pair is part of a sentence.
  const Case cases[] = {
      {"a word forgotten",
       [](FrequencyLearner& learner) { learner.forget_word("去"); },
       {"他今天去", "我今天去"}},
      {"a transition taken back past its count",
       [](FrequencyLearner& learner) { learner.retract_transition({.previous = "我"}, "今天", 5); },
       {"他今天去"}},
      {"a text never committed, inside a sentence",
       [](FrequencyLearner& learner) {
         EXPECT_EQ(learner.forget_sentence("我今天"), core::Forgotten{});
       },
       {"他今天去", "我今天去"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrequencyLearner learner;
    commit_sentence(learner, {"我", "今天", "去"}, 2);
    commit_sentence(learner, {"他", "今天", "去"}, 2);
    c.lower(learner);
    testing::expect_records_within_their_pairs(learner);
    // The texts are copied out first because forget_sentence removes records, and the loop below
    // must not walk the map while it is being changed.
    std::vector<std::string> left;
    for (const auto& [text, record] : learner.sentences()) {
      left.push_back(text);
    }
    EXPECT_EQ(left, c.records_left);
    // Deleting a sentence left afterwards takes no more than the pairs hold.
    for (const std::string& text : left) {
      learner.forget_sentence(text);
    }
    EXPECT_TRUE(learner.sentences().empty());
  }
}

TEST(FrequencyLearner, PersonalNgramIsHandedOutOnlyWhileItCounts) {
  base::ScopedLogCapture logs;
  FrequencyLearner learner;
  EXPECT_EQ(learner.personal_ngram(), nullptr);
  learner.record_transition({.previous = "我们"}, "一起", 2);
  ASSERT_NE(learner.personal_ngram(), nullptr);
  EXPECT_EQ(learner.personal_ngram()->count("我们", "一起"), 2u);
  const auto events = logs->with_message("记录词转移");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(*events[0].field("context"), "Context { previous: Some(\"我们\"), earlier: None }");
  EXPECT_EQ(*events[0].field("times"), "2");

  // Taking back 5 where only 2 were counted stops at zero. The table then holds no pair, so the
  // learner hands out null again, while the table still counts as changed.
  learner.retract_transition({.previous = "我们"}, "一起", 5);
  EXPECT_EQ(learner.personal_ngram(), nullptr);
  EXPECT_TRUE(learner.is_dirty(Table::Ngram));
}

TEST(FrequencyLearner, MemoryOnlyLearnerSavesNothing) {
  FrequencyLearner learner = empty_frequency_learner();
  learner.record_choice("你好");
  learner.record_english_word("hello");
  // The capture starts after the recording calls, which log events of their own, so the empty
  // result speaks for save alone. The table stays dirty because nothing was written.
  base::ScopedLogCapture logs;
  learner.save();
  EXPECT_THAT(logs->records(), IsEmpty());
  EXPECT_EQ(learner.path(), std::nullopt);
  EXPECT_TRUE(learner.is_dirty(Table::Choices));
}

} // namespace
} // namespace kestrune::learning
