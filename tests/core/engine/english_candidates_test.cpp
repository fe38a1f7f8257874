// English words among the candidates: English mode, the words pinyin letters also spell, and
// letters that end in an English word after a pinyin head.
#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/core/engine/correcting.h"
#include "kestrune/core/engine/english_candidates.h"
#include "tests/core/engine/english_threshold.h"
#include "tests/core/engine/query_fixture.h"
#include "tests/core/sentence/scoring_fixtures.h"

namespace kestrune::core {
namespace {

using test::kLn10;
using test::QueryFixture;
using test::threshold_frequency;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

dictionary::WordList word_list(std::string_view text) {
  auto list = dictionary::parse_word_list(text);
  EXPECT_TRUE(list.has_value());
  return list ? std::move(*list) : dictionary::WordList{};
}

CandidateItem english(std::string_view text) {
  return CandidateItem{.text = std::string(text), .kind = CandidateKind::English};
}

CandidateItem chinese(std::string_view text) {
  return CandidateItem{.text = std::string(text), .kind = CandidateKind::Chinese};
}

std::vector<std::string> texts_of(const std::vector<CandidateItem>& items) {
  return candidate_texts(items, items.size());
}

// The installed list and the personal one, in search order.
struct Lists {
  QueryFixture f;

  Lists(std::string_view installed, std::optional<std::string_view> personal = std::nullopt) {
    f.engine.english_words = word_list(installed);
    if (personal) {
      f.learner->personal_english = word_list(*personal);
    }
  }

  std::vector<std::string> search(std::string_view typed, std::uint64_t limit = 18) {
    const auto sources = english_sources(f.engine);
    return english_word_search(sources, typed, f.engine, limit);
  }
};

TEST(EnglishCandidatesTest, WithinOneEdit) {
  const struct {
    std::string_view a, b;
    bool expected;
  } cases[] = {
      {"ab", "ba", true},      {"abc", "abd", true},    {"abc", "acb", true},
      {"abc", "ab", true},     {"abc", "abcd", true},   {"abc", "abc", true},
      {"abc", "cab", false},   {"abc", "abcde", false}, {"abcd", "badc", false},
      {"abcd", "axcy", false}, {"abc", "xbc", true},    {"abc", "bc", true},
      {"ac", "abc", true},     {"", "a", true},         {"abc", "axd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "/" + std::string(c.b));
    EXPECT_EQ(within_one_edit(c.a, c.b), c.expected);
    EXPECT_EQ(within_one_edit(c.b, c.a), c.expected);
  }
}

TEST(EnglishCandidatesTest, TypedCaseIsApplied) {
  const struct {
    std::string_view word, typed, expected;
  } cases[] = {
      {"hello", "Hel", "Hello"},  {"hello", "HEL", "HELLO"},  {"hello", "hel", "hello"},
      {"Hello", "hel", "Hello"},  {"hello", "H", "Hello"},    {"hello", "", "hello"},
      {"hello", "H1", "HELLO"},   {"iPhone", "IP", "IPHONE"}, {"iPhone", "Ip", "IPhone"},
      {"éclair", "Ec", "Éclair"}, {"ßx", "Sx", "SSx"},        {"naïve", "NAI", "NAïVE"},
      {"hello", "1H", "hello"},   {"αλφα", "Al", "Αλφα"},     {"ёж", "Yo", "Ёж"},
      {"ŉa", "Na", "\u02BCNa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + std::string(c.typed));
    EXPECT_EQ(apply_typed_case(c.word, c.typed), c.expected);
  }
}

TEST(EnglishCandidatesTest, SearchRanksByLearnedUseThenFrequencyInTheTypedCase) {
  Lists lists("Hello\thello\t500\nhold\thold\t900\n", "help\thelp\t100\n");
  EXPECT_THAT(lists.search("Hel"), ElementsAre("Hello", "Help"));
  EXPECT_THAT(lists.search("HEL"), ElementsAre("HELLO", "HELP"));
  EXPECT_THAT(lists.search("hel"), ElementsAre("Hello", "help"));
  lists.f.learner->choice_counts["help"] = 2;
  EXPECT_THAT(lists.search("Hel"), ElementsAre("Help", "Hello"));
  EXPECT_THAT(lists.search(""), IsEmpty());
}

TEST(EnglishCandidatesTest, SearchPutsTheExactWordFirstFromTheFirstListThatHasIt) {
  Lists lists("help\thelp\t100\nhelps\thelps\t900\n", "Help\thelp\t1\n");
  // The personal spelling wins the exact place; the installed one is listed again only when
  // it shows differently.
  EXPECT_THAT(lists.search("help"), ElementsAre("Help", "helps"));
}

TEST(EnglishCandidatesTest, NearSpellingsFromFourLettersOnAfterCompletions) {
  Lists lists("help\thelp\t100\nhello\thello\t500\nhelps\thelps\t10\nheld\theld\t50\n"
              "hel\thel\t1\nhe\the\t1000\n");
  const struct {
    std::string_view typed;
    std::vector<std::string> expected;
  } cases[] = {
      {"hlep", {"help"}},                         // adjacent letters swapped
      {"helo", {"hello", "help", "held", "hel"}}, // a letter more, substitutions, one fewer
      {"help", {"help", "helps", "held", "hel"}}, // helps is a completion, never near
      {"hep", {}},                                // three letters: no near spellings
      {"hel", {"hel", "hello", "help", "held", "helps"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(lists.search(c.typed), c.expected);
  }
}

TEST(EnglishCandidatesTest, SameWordFromBothListsIsListedOnce) {
  Lists lists("hello\thello\t500\nhelp\thelp\t100\n", "hello\thello\t3\n");
  EXPECT_THAT(lists.search("he"), ElementsAre("hello", "help"));
}

TEST(EnglishCandidatesTest, FullCompletionsLeaveNoRoomForNearSpellings) {
  std::string installed = "abce\tabce\t100000\n"; // one substitution from abcd
  for (char c = 'a'; c <= 't'; ++c) {
    installed += std::string("abcd") + c + "\tabcd" + c + "\t" + std::to_string(c) + "\n";
  }
  Lists lists(installed);
  const std::vector<std::string> limited = lists.search("abcd", 18);
  EXPECT_EQ(limited.size(), 18u);
  EXPECT_THAT(limited, Not(Contains("abce")));
  EXPECT_EQ(limited.front(), "abcdt"); // the most frequent completion
  const std::vector<std::string> roomy = lists.search("abcd", 30);
  EXPECT_EQ(roomy.size(), 21u);
  EXPECT_EQ(roomy.back(), "abce");
}

TEST(EnglishCandidatesTest, EnglishModeQueryOffersTheSearchedWords) {
  Lists lists("hello\thello\t500\nhelp\thelp\t100\n");
  lists.f.engine.english_mode = true;
  lists.f.type("hel");
  const QueryResult result = lists.f.query();
  EXPECT_THAT(result.candidates, ElementsAre(english("hello"), english("help")));
  EXPECT_EQ(result.tail, "hel");
  EXPECT_THAT(result.segmentations, IsEmpty());
}

TEST(EnglishCandidatesTest, ExtrasPlaceTheExactWordAndCompletions) {
  const std::string_view installed = "help\thelp\t100\nhelper\thelper\t50\nhelpful\thelpful\t40\n"
                                     "helping\thelping\t30\nhelps\thelps\t20\n";
  struct Case {
    std::string_view name;
    std::vector<CandidateItem> before;
    bool doubtful;
    std::uint32_t chinese_choices; // of 好 for "help"
    std::uint32_t english_choices; // of help
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"plain pinyin: the exact word second",
       {chinese("好"), chinese("号")},
       false,
       0,
       0,
       {"好", "help", "号"}},
      {"plain pinyin: first only in an empty list", {}, false, 0, 0, {"help"}},
      {"doubtful, chosen as often: first with completions",
       {chinese("好")},
       true,
       1,
       1,
       {"help", "helper", "helpful", "helping", "好"}},
      {"doubtful, Chinese chosen more: after it",
       {chinese("好")},
       true,
       2,
       1,
       {"好", "help", "helper", "helpful", "helping"}},
      {"doubtful, completion already there is skipped",
       {chinese("好"), english("helper")},
       true,
       0,
       0,
       {"help", "helpful", "helping", "好", "helper"}},
      {"first candidate not Chinese: its count is 0",
       {english("x")},
       true,
       0,
       0,
       {"help", "helper", "helpful", "helping", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lists lists(installed);
    // he'l'p reads as a word, so that plain pinyin keeps it first.
    lists.f.learner->user_words = *dictionary::parse_dictionary_tsv("和了牌\the le pai\t10\n");
    lists.f.type("help");
    for (std::uint32_t i = 0; i < c.chinese_choices; ++i) {
      lists.f.learner->record_input_choice("help", "好");
    }
    lists.f.learner->choice_counts["help"] = c.english_choices;
    std::vector<CandidateItem> candidates = c.before;
    english_extra_candidates(lists.f.engine, candidates, c.doubtful);
    EXPECT_EQ(texts_of(candidates), c.expected);
  }
}

TEST(EnglishCandidatesTest, AWordNeverChosenWaitsBehindTheFirstPageOfPlainPinyin) {
  // Whole syllables (de) and initials only (xx, for 谢谢) that read as a word are pinyin as
  // typed.
  struct Case {
    std::string_view typed;
    bool doubtful;
    std::uint32_t english_choices;
    std::size_t place;
  };
  const Case cases[] = {
      {"de", false, 0, 9},
      {"de", false, 1, 1},
      {"xx", true, 0, 9},
      {"xx", true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " chosen " + std::to_string(c.english_choices));
    Lists lists("de\tde\t100\nXx\txx\t5\n");
    lists.f.learner->user_words =
        *dictionary::parse_dictionary_tsv("的\tde\t100\n谢谢\txie xie\t100\n");
    lists.f.type(c.typed);
    lists.f.learner->choice_counts[c.typed == "de" ? "de" : "Xx"] = c.english_choices;
    std::vector<CandidateItem> candidates;
    for (int i = 0; i < 12; ++i) {
      candidates.push_back(chinese("字" + std::to_string(i)));
    }
    english_extra_candidates(lists.f.engine, candidates, c.doubtful);
    ASSERT_EQ(candidates.size(), 13u);
    EXPECT_EQ(candidates[c.place].kind, CandidateKind::English);
  }
}

// Letters that spell an English word lead with it where their pinyin reading is no word: a run
// of single characters (me'e'ting) or a reading of only some of them (o'k). Where the letters
// read as a word, abbreviated or not (wo'men, bu's), or the user chose the Chinese reading more
// often, Chinese stays first.
TEST(EnglishCandidatesTest, AnEnglishWordLeadsWhereItsLettersReadAsNoChineseWord) {
  constexpr std::string_view kSingles = "么\tme\t500\n额\te\t500\n听\tting\t500\n哦\to\t500\n"
                                        "不\tbu\t900\n是\tshi\t900\n不是\tbu shi\t800\n";
  const struct {
    std::string_view typed;
    std::uint32_t chinese_choices; // of the first Chinese candidate, for these letters
    std::string_view first;
  } cases[] = {
      {"meeting", 0, "meeting"}, {"ok", 0, "OK"}, {"women", 0, "我们"},
      {"bus", 0, "不是"},        {"ok", 1, "哦"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " chosen " + std::to_string(c.chinese_choices));
    Lists lists("meeting\tmeeting\t5133\nOK\tok\t5717\nwomen\twomen\t5303\nbus\tbus\t4600\n");
    lists.f.learner->user_words = *dictionary::parse_dictionary_tsv(kSingles);
    for (std::uint32_t i = 0; i < c.chinese_choices; ++i) {
      lists.f.learner->record_input_choice(c.typed, "哦");
    }
    lists.f.type(c.typed);
    const std::vector<std::string> texts = lists.f.texts(lists.f.query());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), c.first);
  }
}

TEST(EnglishCandidatesTest, ExtrasFillTheQuotaFromThePersonalListFirst) {
  Lists lists("hello\thello\t500\nhelm\thelm\t400\nhelp\thelp\t300\n", "helix\thelix\t1\n");
  lists.f.type("hel");
  std::vector<CandidateItem> candidates;
  english_extra_candidates(lists.f.engine, candidates, true);
  EXPECT_EQ(texts_of(candidates), (std::vector<std::string>{"helix", "hello", "helm"}));
}

TEST(EnglishCandidatesTest, ExtrasNeedListsAndNoApostrophe) {
  {
    QueryFixture f; // no list at all
    f.type("help");
    std::vector<CandidateItem> candidates;
    english_extra_candidates(f.engine, candidates, true);
    EXPECT_THAT(candidates, IsEmpty());
  }
  {
    Lists lists("xian\txian\t100\nxi'an\txi'an\t100\n");
    lists.f.type("xi'an");
    std::vector<CandidateItem> candidates;
    english_extra_candidates(lists.f.engine, candidates, true);
    EXPECT_THAT(candidates, IsEmpty());
  }
  {
    // Two letters: no completions even when doubtful.
    Lists lists("an\tan\t100\nand\tand\t900\n");
    lists.f.type("an");
    std::vector<CandidateItem> candidates;
    english_extra_candidates(lists.f.engine, candidates, true);
    EXPECT_EQ(texts_of(candidates), (std::vector<std::string>{"an"}));
  }
}

TEST(EnglishCandidatesTest, PinyinQueryShowsTheWordTheLettersSpell) {
  Lists lists("an\tan\t100\n");
  lists.f.type("an");
  const std::vector<std::string> texts = lists.f.texts(lists.f.query());
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "安");
  EXPECT_EQ(texts[1], "an");
}

// Syllables that end in a lone letter are the common abbreviation (wo'm for 我们), not letters
// that may be English: the Chinese words come first and no completion goes before them. Letters
// that read poorly as pinyin keep the English word they spell on the first page. On the sample
// dictionary, with English words that begin with the abbreviations.
TEST(EnglishCandidatesTest, AbbreviationsOfferTheirChineseWordsBeforeEnglishCompletions) {
  auto dictionary = dictionary::parse_dictionary_tsv(test::sample_dictionary_tsv());
  ASSERT_TRUE(dictionary);
  base::FakeClock clock;
  Engine engine = new_engine(std::move(*dictionary), clock);
  engine.english_words = word_list("woman\twoman\t900\nwomen\twomen\t800\nwombat\twombat\t90\n"
                                   "Nim\tnim\t50\nnimbus\tnimbus\t60\nnimble\tnimble\t70\n"
                                   "Tam\ttam\t40\nTammy\ttammy\t30\ntame\ttame\t80\n"
                                   "nihilist\tnihilist\t20\nnihilism\tnihilism\t10\n"
                                   "hello\thello\t900\nthanks\tthanks\t700\n"
                                   "computer\tcomputer\t600\n");
  constexpr std::size_t kPage = 9;
  const auto page_after = [&](std::string_view typed) {
    engine.clear_composition();
    for (const char key : typed) {
      engine.type_letter(static_cast<unsigned char>(key));
    }
    auto result = query_snapshot(engine);
    std::vector<CandidateItem> page =
        result ? std::move(result->candidates) : std::vector<CandidateItem>{};
    page.resize(std::min(page.size(), kPage));
    return page;
  };
  const auto is_english = [](const CandidateItem& item) {
    return item.kind == CandidateKind::English;
  };
  for (std::string_view typed : {"wom", "nim", "tam", "nih"}) {
    SCOPED_TRACE(typed);
    const std::vector<CandidateItem> page = page_after(typed);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front().kind, CandidateKind::Chinese) << page.front().text;
    // At most the word the letters spell, and behind the first Chinese word.
    const auto english = std::find_if(page.begin(), page.end(), is_english);
    if (english != page.end()) {
      EXPECT_GT(english - page.begin(), 0);
      EXPECT_EQ(std::count_if(page.begin(), page.end(), is_english), 1);
    }
  }
  for (std::string_view word : {"hello", "thanks", "computer"}) {
    SCOPED_TRACE(word);
    EXPECT_THAT(page_after(word), Contains(english(word)));
  }
}

TEST(EnglishCandidatesTest, TailSplitScoresTheEnglishWord) {
  const struct {
    std::uint32_t frequency;
    double score;
  } cases[] = {
      {0, -13.815510557964275},
      {3000, -13.815510557964275},
      {5000, kLn10 * (5.0 - 9.0)},
      {9000, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    Lists lists("world\tworld\t" + std::to_string(c.frequency) + "\n");
    const auto split = english_tail_split(lists.f.engine, "nihaoworld");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->word, "world");
    EXPECT_EQ(split->head_length, 5u);
    EXPECT_TRUE(split->whole_parses); // r, l and d read as bare initials
    EXPECT_DOUBLE_EQ(split->score, c.score);
  }
}

TEST(EnglishCandidatesTest, TailSplitRefusals) {
  const struct {
    std::string_view name;
    std::string_view installed;
    std::optional<std::string_view> personal;
    std::string_view typed;
    std::uint8_t scheme;
    bool splits;
  } cases[] = {
      {"four letters try a two-letter tail", "TV\ttv\t1\n", {}, "nitv", 4, true},
      {"three letters never", "V\tv\t1\n", {}, "niv", 4, false},
      {"double pinyin", "world\tworld\t1\n", {}, "nihaoworld", 0, false},
      {"the text is itself a word",
       "world\tworld\t1\nnihaoworld\tnihaoworld\t1\n",
       {},
       "nihaoworld",
       4,
       false},
      {"capital letters", "world\tworld\t1\n", {}, "nihaoWorld", 4, false},
      {"a lower-case two-letter tail needs the personal list", "tv\ttv\t1\n", {}, "nitv", 4, false},
      {"the personal list vouches for it", "tv\ttv\t1\n", "tv\ttv\t1\n", "nitv", 4, true},
      {"a pinyin tail of three letters or fewer", "AN\tan\t1\n", {}, "nihaoan", 4, false},
      {"a longer tail that spells a Chinese word",
       "women\twomen\t7000\n",
       {},
       "nihaowomen",
       4,
       false},
      {"the personal list vouches for that one too", "women\twomen\t7000\n", "women\twomen\t1\n",
       "nihaowomen", 4, true},
      {"a tail of whole syllables that make no word",
       "anxi\tanxi\t7000\n",
       {},
       "nihaoanxi",
       4,
       true},
      {"a longer word beside the tail does not matter",
       "worlds\tworlds\t1\nworld\tworld\t1\n",
       {},
       "nihaoworld",
       4,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lists lists(c.installed, c.personal);
    lists.f.engine.scheme = c.scheme;
    EXPECT_EQ(english_tail_split(lists.f.engine, c.typed).has_value(), c.splits);
  }
}

TEST(EnglishCandidatesTest, DoubtfulLettersThatBeginAWordAreNotSplit) {
  // "nihaoworl" reads poorly as pinyin (r and l unfinished) and begins the word
  // "nihaoworld": the user is still typing that word.
  Lists lists("worl\tworl\t1\nnihaoworld\tnihaoworld\t1\n");
  EXPECT_FALSE(english_tail_split(lists.f.engine, "nihaoworl"));
}

TEST(EnglishCandidatesTest, LongestTailWithAPinyinHeadWins) {
  Lists lists("geat\tgeat\t1\neat\teat\t1\nongeat\tongeat\t1\n");
  const auto sources = english_sources(lists.f.engine);
  // zh is no syllable and zhon is no complete one: the longer tails fail on their heads.
  EXPECT_FALSE(try_english_tail("zhongeat", sources, nullptr, false, 6));
  EXPECT_FALSE(try_english_tail("zhongeat", sources, nullptr, false, 4));
  const auto split = try_english_tail("zhongeat", sources, nullptr, false, 3);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->word, "eat");
  EXPECT_EQ(split->head_length, 5u);
}

// "nihaomean" also reads as ni hao me an, with 好么 a word of its own in these tests (and the
// tail alone no word).
constexpr std::string_view kMeAnWord = "好么\thao me\t900\n";

TEST(EnglishCandidatesTest, TailSplitMustBeatTheWholePinyinReadingStrictly) {
  constexpr std::string_view kMeAn = kMeAnWord;
  QueryFixture probe;
  probe.learner->user_words = *dictionary::parse_dictionary_tsv(kMeAn);
  const double threshold = threshold_frequency(probe.engine, "nihaomean", 5);
  ASSERT_GT(threshold, 3001.0);
  const auto below = static_cast<std::uint32_t>(std::floor(threshold));
  const struct {
    std::uint32_t frequency;
    bool taken;
  } cases[] = {{below, false}, {below + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    Lists lists("mean\tmean\t" + std::to_string(c.frequency) + "\n");
    lists.f.learner->user_words = *dictionary::parse_dictionary_tsv(kMeAn);
    lists.f.type("nihaomean");
    const auto split = english_tail_split(lists.f.engine, "nihaomean");
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->whole_parses);
    const QueryResult result = lists.f.query();
    if (c.taken) {
      EXPECT_EQ(result.tail, "mean");
      ASSERT_FALSE(result.candidates.empty());
      EXPECT_EQ(result.candidates[0], (CandidateItem{.text = "你好mean",
                                                     .kind = CandidateKind::Sentence,
                                                     .syllables = {"ni", "hao", "mean"}}));
      ASSERT_FALSE(result.segmentations.empty());
      EXPECT_EQ(join_syllables(result.segmentations.front(), "'"), "ni'hao");
    } else {
      EXPECT_EQ(result.tail, "");
      EXPECT_THAT(lists.f.texts(result), Not(Contains("你好mean")));
    }
  }
}

// The personal list counts commits, not the chance of the word in running text: a word the
// user chose after pinyin stays at least as likely as the installed list makes it.
TEST(EnglishCandidatesTest, ALearnedTailKeepsTheInstalledListsScore) {
  QueryFixture probe;
  probe.learner->user_words = *dictionary::parse_dictionary_tsv(kMeAnWord);
  const double threshold = threshold_frequency(probe.engine, "nihaomean", 5);
  ASSERT_GT(threshold, 3001.0);
  const auto above = static_cast<std::uint32_t>(std::floor(threshold)) + 1;
  const std::string installed = "mean\tmean\t" + std::to_string(above) + "\n";
  const struct {
    std::string_view name;
    std::string installed;
    std::optional<std::string_view> personal;
    double score;
  } cases[] = {
      {"installed only", installed, {}, kLn10 * (above / 1000.0 - 9.0)},
      {"learned once", installed, "mean\tmean\t1\n", kLn10 * (above / 1000.0 - 9.0)},
      {"learned many times", installed, "mean\tmean\t40\n", kLn10 * (above / 1000.0 - 9.0)},
      // A word of the user's own that the installed list lacks has the lowest score.
      {"the user's own word", "x\tx\t1\n", "mean\tmean\t1\n", -13.815510557964275},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lists lists(c.installed, c.personal);
    lists.f.learner->user_words = *dictionary::parse_dictionary_tsv(kMeAnWord);
    lists.f.type("nihaomean");
    const auto split = english_tail_split(lists.f.engine, "nihaomean");
    ASSERT_TRUE(split);
    EXPECT_DOUBLE_EQ(split->score, c.score);
    const QueryResult result = lists.f.query();
    EXPECT_EQ(result.tail, c.score > -13.0 ? "mean" : "");
  }
}

// Letters before an English word rarely read well together with it, and a spelling correction
// of them all often scores: the split must then beat the corrected reading, not give way to it.
TEST(EnglishCandidatesTest, ATailIsWeighedAgainstTheCorrectedReading) {
  constexpr std::string_view kMoJie = "魔戒\tmo jie\t900\n";
  QueryFixture probe;
  probe.learner->user_words = *dictionary::parse_dictionary_tsv(kMoJie);
  const std::optional<Correction> correction = correct_spelling(probe.engine, "nihaomovie");
  ASSERT_TRUE(correction);
  ASSERT_EQ(correction->corrected, "nihaomojie");
  const std::optional<double> corrected = correction_score(probe.engine, *correction);
  const auto head = rank_first_segmentation(probe.engine, "nihao", false);
  ASSERT_TRUE(corrected && head);
  const double threshold = 1000.0 * ((*corrected - head->score + 3.0) / kLn10 + 9.0);
  ASSERT_GT(threshold, 3001.0);
  const auto below = static_cast<std::uint32_t>(std::floor(threshold));
  const struct {
    std::uint32_t frequency;
    bool taken;
  } cases[] = {{below, false}, {below + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    Lists lists("movie\tmovie\t" + std::to_string(c.frequency) + "\n");
    lists.f.learner->user_words = *dictionary::parse_dictionary_tsv(kMoJie);
    lists.f.type("nihaomovie");
    const QueryResult result = lists.f.query();
    ASSERT_FALSE(result.candidates.empty());
    if (c.taken) {
      EXPECT_EQ(result.tail, "movie");
      EXPECT_EQ(result.correction, std::nullopt);
      EXPECT_EQ(result.candidates[0], (CandidateItem{.text = "你好movie",
                                                     .kind = CandidateKind::Sentence,
                                                     .syllables = {"ni", "hao", "movie"}}));
    } else {
      EXPECT_EQ(result.tail, "");
      ASSERT_TRUE(result.correction);
      EXPECT_EQ(result.candidates[0].text, "你好魔戒");
      EXPECT_THAT(lists.f.texts(result), Not(Contains("你好movie")));
    }
  }
}

// A vowel struck twice is a slip only where it begins the tail (wo'omen): an English word's own
// double letters are its spelling, and must not send the letters to the spelling corrector.
TEST(EnglishCandidatesTest, AWordsOwnDoubleVowelIsNoSlip) {
  const struct {
    std::string_view typed, first;
    bool tail;
  } cases[] = {
      {"dakaigoogle", "打开Google", true},
      {"nihaogoogle", "你好Google", true},
      {"woomen", "我们", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Lists lists("Google\tgoogle\t6000\nomen\tomen\t3000\n");
    // what the corrector would make of the letters: dakai'gong'le
    lists.f.learner->user_words = *dictionary::parse_dictionary_tsv(
        "打开\tda kai\t900\n大开\tda kai\t100\n工\tgong\t500\n了\tle\t900\n");
    lists.f.type(c.typed);
    const QueryResult result = lists.f.query();
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(result.candidates[0].text, c.first);
    EXPECT_EQ(result.tail.empty(), !c.tail);
  }
}

TEST(EnglishCandidatesTest, PinyinThatEndsInInitialsMustBeatATailByTheMargin) {
  // p'p't reads as the initials of 泡泡糖: that reading, not the English word, needs the margin.
  constexpr std::string_view kPaoPaoTang = "泡泡糖\tpao pao tang\t900\n";
  QueryFixture probe;
  probe.learner->user_words = *dictionary::parse_dictionary_tsv(kPaoPaoTang);
  const auto whole = rank_first_segmentation(probe.engine, "nihaoppt", true);
  const auto head = rank_first_segmentation(probe.engine, "nihao", false);
  ASSERT_TRUE(whole && head);
  const double threshold = 1000.0 * ((whole->score - head->score - 3.0) / kLn10 + 9.0);
  ASSERT_GT(threshold, 3001.0);
  const auto below = static_cast<std::uint32_t>(std::floor(threshold));
  const struct {
    std::uint32_t frequency;
    bool taken;
  } cases[] = {{below, false}, {below + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    Lists lists("PPT\tppt\t" + std::to_string(c.frequency) + "\n");
    lists.f.learner->user_words = *dictionary::parse_dictionary_tsv(kPaoPaoTang);
    const auto split = english_tail_split(lists.f.engine, "nihaoppt");
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->whole_reads_initials);
    lists.f.type("nihaoppt");
    const QueryResult result = lists.f.query();
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(result.tail, c.taken ? "ppt" : "");
    EXPECT_EQ(result.candidates[0].text, c.taken ? "你好PPT" : "你好泡泡糖");
  }
}

TEST(EnglishCandidatesTest, SplitWithoutAWholeParseIsTakenAtOnce) {
  Lists lists("view\tview\t1\n"); // v cannot be read as pinyin
  lists.f.type("nihaoview");
  const QueryResult result = lists.f.query();
  EXPECT_EQ(result.tail, "view");
  ASSERT_FALSE(result.candidates.empty());
  EXPECT_EQ(result.candidates[0].text, "你好view");
  EXPECT_EQ(result.candidates[0].kind, CandidateKind::Sentence);
}

TEST(EnglishCandidatesTest, NoCombinedCandidateWhenTheHeadHasAGap) {
  Lists lists("view\tview\t1\n");
  lists.f.type("meview"); // no word covers me
  const QueryResult result = lists.f.query();
  EXPECT_EQ(result.tail, "view");
  for (const CandidateItem& item : result.candidates) {
    EXPECT_EQ(item.text.find("view"), std::string::npos) << item.text;
  }
}

TEST(EnglishCandidatesTest, WholeSentenceGoesAfterLeadingEnglishWords) {
  QueryFixture f;
  f.type("nihaoma");
  std::vector<CandidateItem> candidates = {english("nihaoma"), chinese("你好")};
  const auto readings = parse_syllable_graph("nihaoma");
  ASSERT_TRUE(readings);
  english_tail_candidates(f.engine, candidates, &*readings, true, std::nullopt, false);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].text, "nihaoma");
  EXPECT_EQ(candidates[1].text, "你好吗");
  EXPECT_EQ(candidates[1].kind, CandidateKind::Sentence);
}

// An engine on the sample dictionary with some of the installed list's English words, as their
// frequencies stand there.
// `extra` words join the dictionary; `model`, when given, scores the sentences.
Engine sample_engine_with_english(const base::Clock& clock, std::string_view extra = {},
                                  std::unique_ptr<test::TableLanguageModel> model = nullptr) {
  auto dictionary =
      dictionary::parse_dictionary_tsv(test::sample_dictionary_tsv() + std::string(extra));
  EXPECT_TRUE(dictionary);
  Engine engine = new_engine(std::move(*dictionary), clock);
  if (model) {
    engine = std::move(engine).with_ngram_model(std::move(model));
  }
  engine.english_words = word_list("is\tis\t6966\nif\tif\t6560\nOK\tok\t5717\nPDF\tpdf\t5360\n"
                                   "TV\ttv\t5019\ndark\tdark\t4959\ngold\tgold\t4908\n"
                                   "GPS\tgps\t4592\nui\tui\t4522\nCPU\tcpu\t4297\n"
                                   "vi\tvi\t3357\nNBA\tnba\t2766\nPPT\tppt\t2766\n"
                                   "bung\tbung\t2480\nCelt\tcelt\t1906\n");
  return engine;
}

std::vector<std::string> first_page(Engine& engine, std::string_view typed) {
  engine.clear_composition();
  test::type_keys(engine, typed);
  auto result = query_snapshot(engine);
  std::vector<std::string> texts =
      result ? candidate_texts(result->candidates, 9) : std::vector<std::string>{};
  return texts;
}

// The first page of `keys` under `scheme`.
std::vector<std::string> first_page_under(Engine& engine, ShuangpinScheme scheme,
                                          std::string_view keys) {
  engine.set_shuangpin_scheme(static_cast<std::uint8_t>(scheme));
  return first_page(engine, keys);
}

// Under a double-pinyin scheme the keys are codes (xiaohe's ui is shi): where the code reads a
// Chinese word or character, an English word the keys happen to spell follows it on the page.
TEST(EnglishCandidatesTest, ADoublePinyinCodeReadsItsChineseBeforeAnEnglishWord) {
  base::FakeClock clock;
  Engine engine = sample_engine_with_english(clock);
  const struct {
    ShuangpinScheme scheme;
    std::string_view keys, first, english;
  } cases[] = {
      {ShuangpinScheme::Xiaohe, "ui", "是", "ui"},
      {ShuangpinScheme::Xiaohe, "vi", "之", "vi"},
      {ShuangpinScheme::Xiaohe, "gold", "过来", "gold"},
      {ShuangpinScheme::Xiaohe, "bung", "不能", "bung"},
      {ShuangpinScheme::Ziranma, "celt", "策略", "Celt"},
      {ShuangpinScheme::Ziranma, "if", "陈", "if"},
      {ShuangpinScheme::Microsoft, "ok", "奥", "OK"},
      {ShuangpinScheme::Sogou, "is", "冲", "is"},
      {ShuangpinScheme::Sogou, "dark", "打扰", "dark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " in scheme " + std::to_string(static_cast<int>(c.scheme)));
    const std::vector<std::string> page = first_page_under(engine, c.scheme, c.keys);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front(), c.first);
    EXPECT_THAT(page, Contains(std::string(c.english)));
  }
  // In full pinyin the same letters read as no word, and the English word leads.
  engine.set_shuangpin_scheme(kFullPinyin);
  EXPECT_EQ(first_page(engine, "ok").front(), "OK");
}

// A listed acronym typed alone, whose letters pinyin reads only as initials, is on the first
// page: first over a sentence of the words they abbreviate, behind a single such word.
TEST(EnglishCandidatesTest, AnAcronymTypedAloneComesOnTheFirstPage) {
  base::FakeClock clock;
  Engine engine = sample_engine_with_english(clock);
  const struct {
    std::string_view keys;
    std::size_t place;
    std::string_view acronym;
  } cases[] = {{"ppt", 1, "PPT"}, {"pdf", 0, "PDF"}, {"gps", 0, "GPS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::vector<std::string> page = first_page(engine, c.keys);
    ASSERT_GT(page.size(), c.place);
    EXPECT_EQ(page[c.place], c.acronym);
    if (c.place == 1) {
      EXPECT_EQ(page[0], "泡泡糖");
    }
  }
  // Two initials keep their abbreviation first.
  engine.english_words = word_list("WM\twm\t3000\n");
  EXPECT_EQ(first_page(engine, "wm").front(), "我们");
}

// An acronym typed alone as initials is weighed against the likeliest sentence of its letters:
// it leads only where its chance in running text beats the sentence's by the margin. One that the
// list gives the floor, seen about once in Chinese text, never takes the first place from letters
// that read a dictionary word. Where it does not lead it stays on the page, behind the sentence
// and behind a word of all the letters that follows the sentence.
TEST(EnglishCandidatesTest, AnAcronymTypedAloneLeadsOnlyWhereItIsLikelierThanTheLettersChinese) {
  const auto model = [] {
    auto table = std::make_unique<test::TableLanguageModel>();
    table->unigram = {{"我", -2.0},   {"的", -1.5},      {"梦", -6.0},
                      {"很多", -4.0}, {"很大的", -12.0}, {"没法", -6.0}};
    table->bigram = {{"我 的", -0.5}, {"的 梦", -3.0}, {"很多 的", -1.0}, {"我 没法", -2.0}};
    return table;
  };
  base::FakeClock clock;
  {
    Engine engine = sample_engine_with_english(clock, {}, model());
    engine.english_words = word_list("WDM\twdm\t2766\nHDD\thdd\t2766\n");
    const std::vector<std::string> wdm = first_page(engine, "wdm");
    ASSERT_FALSE(wdm.empty());
    EXPECT_EQ(wdm.front(), "我的梦");
    EXPECT_THAT(wdm, Contains("WDM"));
    const std::vector<std::string> hdd = first_page(engine, "hdd");
    ASSERT_GE(hdd.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(hdd.begin(), hdd.begin() + 3),
                ElementsAre("很多的", "很大的", "HDD"));
  }
  // The margin, by the acronym's frequency: one just below the threshold follows 我没法.
  Engine probe = sample_engine_with_english(clock, {}, model());
  const auto sentence = rank_first_segmentation(probe, "wmf", true);
  ASSERT_TRUE(sentence);
  ASSERT_EQ(sentence->text, "我没法");
  const double threshold = 1000.0 * ((sentence->score + 1.0) / kLn10 + 9.0);
  ASSERT_GT(threshold, 3001.0);
  const auto below = static_cast<std::uint32_t>(std::floor(threshold));
  const struct {
    std::uint32_t frequency;
    std::string_view first;
  } cases[] = {{below, "我没法"}, {below + 1, "WMF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    Engine engine = sample_engine_with_english(clock, {}, model());
    engine.english_words = word_list("WMF\twmf\t" + std::to_string(c.frequency) + "\n");
    const std::vector<std::string> page = first_page(engine, "wmf");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front(), c.first);
    EXPECT_THAT(page, Contains("WMF"));
  }
}

// In double pinyin a common English word typed alone leads where its code reads only characters
// or a rare word (a name, a term) that no one means by it; a code of a word running text holds
// often enough, or of one syllable, keeps its Chinese first.
TEST(EnglishCandidatesTest, ACommonEnglishWordLeadsWhereItsCodeReadsNoWordAUserMeans) {
  base::FakeClock clock;
  Engine engine = sample_engine_with_english(
      clock, "颌裂\the lie\t4\n霍特林\thuo te lin\t4\n拖来\ttuo lai\t3\n沃饶\two rao\t4\n"
             "擦来\tca lai\t3\n多尔\tduo er\t54\n");
  engine.english_words =
      word_list("help\thelp\t5975\nhotel\thotel\t5025\ntold\ttold\t5856\nwork\twork\t5913\n"
                "book\tbook\t5259\ncall\tcall\t5946\ndoor\tdoor\t5477\nlike\tlike\t6613\n"
                "gold\tgold\t4908\nbung\tbung\t2480\nui\tui\t4522\n");
  const struct {
    ShuangpinScheme scheme;
    std::string_view keys, first;
  } cases[] = {
      {ShuangpinScheme::Xiaohe, "help", "help"},    {ShuangpinScheme::Xiaohe, "hotel", "hotel"},
      {ShuangpinScheme::Xiaohe, "told", "told"},    {ShuangpinScheme::Microsoft, "work", "work"},
      {ShuangpinScheme::Microsoft, "book", "book"}, {ShuangpinScheme::Sogou, "call", "call"},
      {ShuangpinScheme::Sogou, "door", "door"},     {ShuangpinScheme::Xiaohe, "like", "立刻"},
      {ShuangpinScheme::Xiaohe, "gold", "过来"},    {ShuangpinScheme::Ziranma, "bung", "不能"},
      {ShuangpinScheme::Microsoft, "ui", "是"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " in scheme " + std::to_string(static_cast<int>(c.scheme)));
    const std::vector<std::string> page = first_page_under(engine, c.scheme, c.keys);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front(), c.first);
  }
}

// Letters that begin with the question key open the question mode, which only the cloud
// answers: with the cloud off (or the field private) they are offered as the English word or
// acronym they spell, or as typed before the words they begin; with it on the question mode is
// left to the cloud, and a code point is still answered here.
TEST(EnglishCandidatesTest, QuestionLettersTheCloudCannotAnswerOfferTheirEnglishWord) {
  base::FakeClock clock;
  Engine engine = sample_engine_with_english(clock);
  engine.english_words = word_list("USB\tusb\t4529\nURL\turl\t5510\nup\tup\t6902\n"
                                   "user\tuser\t4700\nusers\tusers\t4300\n"
                                   "U-boat\tuboat\t2900\n");
  const struct {
    std::string_view keys;
    std::vector<std::string> page;
  } cases[] = {
      {"usb", {"USB"}},
      {"url", {"URL"}},
      {"up", {"up"}},
      {"use", {"use", "user", "users"}},
      {"user", {"user", "users"}},
      {"uboat", {"U-boat"}},
      {"usb3", {}},
      {"u4e00", {"一"}},
      {"usangemu", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(first_page(engine, c.keys), c.page);
  }
  testing::CallLog log = testing::make_call_log();
  auto cloud = std::make_unique<testing::RecordingPredictor>(log);
  testing::RecordingPredictor* predictor = cloud.get();
  engine.set_predictor(std::move(cloud));
  EXPECT_THAT(first_page(engine, "usb"), IsEmpty());
  EXPECT_EQ(first_page(engine, "u4e00"), std::vector<std::string>{"一"});
  engine.set_private_mode(true);
  EXPECT_EQ(first_page(engine, "usb"), std::vector<std::string>{"USB"});
  engine.set_private_mode(false);
  predictor->enabled = false;
  EXPECT_EQ(first_page(engine, "usb"), std::vector<std::string>{"USB"});
}

// After pinyin, a listed acronym is weighed against a correction of its letters without a
// margin for the correction (kan'tv as kan'ta), and against pinyin that reads bare initials
// inside it with the margin on pinyin's side (na'ge'c'pu).
TEST(EnglishCandidatesTest, AnAcronymAfterPinyinIsNoSlip) {
  base::FakeClock clock;
  Engine engine = sample_engine_with_english(clock);
  const struct {
    std::string_view keys, first;
  } cases[] = {{"kantv", "看TV"}, {"nagecpu", "那个CPU"}, {"dakaippt", "打开PPT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::vector<std::string> page = first_page(engine, c.keys);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front(), c.first);
  }
}

} // namespace
} // namespace kestrune::core
