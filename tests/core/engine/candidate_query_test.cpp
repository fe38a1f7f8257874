// The candidate query end to end on a small dictionary: reading the letters, typo correction,
// the modes, the snapshot and the preedit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/core/engine/correcting.h"
#include "tests/core/engine/query_fixture.h"
#include "tests/core/sentence/scoring_fixtures.h"

namespace kestrune::core {
namespace {

using test::QueryFixture;
using test::type_keys;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct TypedCase {
  std::string_view keys;
  std::string_view first;   // the top candidate
  std::string_view preedit; // the single Typed segment
};

TEST(CandidateQueryTest, TypedLettersGiveRankedCandidates) {
  const TypedCase cases[] = {
      {"zhongguo", "中国", "zhong'guo"}, // full pinyin
      {"nihao", "你好", "ni'hao"},
      {"zg", "中国", "z'g"},      // initials only
      {"xi'an", "西安", "xi'an"}, // an apostrophe keeps xi and an apart
      {"women", "我们", "wo'men"},
      {"zhongguov", "中国", "zhong'guo'v"}, // an unreadable last letter stays as typed
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.keys);
    QueryFixture f;
    f.type(c.keys);
    const QueryResult result = f.query();
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(result.candidates.front().text, c.first);
    EXPECT_FALSE(result.correction);
    EXPECT_THAT(preedit_segments(result),
                ElementsAre(PreeditSegment{std::string(c.preedit), SegmentKind::Typed}));
    EXPECT_EQ(preedit_cursor(result), c.preedit.size());
  }
}

TEST(CandidateQueryTest, CompleteLastSyllableAlsoFindsLongerSyllables) {
  QueryFixture f;
  f.type("xian");
  const std::vector<std::string> texts = f.texts(f.query());
  EXPECT_THAT(texts, Contains("先"));
  EXPECT_THAT(texts, Contains("想")); // xian continues into xiang
  EXPECT_THAT(texts, Contains("西安"));
}

TEST(CandidateQueryTest, TypoIsCorrectedAndShownStruckThrough) {
  QueryFixture f;
  f.type("zhogn");
  const QueryResult result = f.query();
  ASSERT_TRUE(result.correction);
  EXPECT_EQ(result.correction->corrected, "zhong");
  ASSERT_FALSE(result.candidates.empty());
  EXPECT_EQ(result.candidates.front().text, "中");
  EXPECT_THAT(preedit_segments(result), ElementsAre(PreeditSegment{"zho", SegmentKind::Typed},
                                                    PreeditSegment{"gn", SegmentKind::Corrected},
                                                    PreeditSegment{"ng", SegmentKind::Typed}));
  EXPECT_EQ(preedit_cursor(result), 7u);
  const auto snapshot = f.engine.last_query.borrow();
  ASSERT_TRUE(*snapshot);
  EXPECT_TRUE((*snapshot)->corrected);
  EXPECT_EQ((*snapshot)->pinyin, "zhong");
}

TEST(CandidateQueryTest, TypoOnceCommittedRawIsNotCorrected) {
  QueryFixture f;
  f.learner->raw_input_counts["zhogn"] = 1;
  f.type("zhogn");
  EXPECT_FALSE(f.query().correction);
}

TEST(CandidateQueryTest, CommittingTheRawLettersRefusesTheCorrection) {
  QueryFixture f;
  f.type("zhogn");
  ASSERT_TRUE(f.query().correction);
  EXPECT_EQ(f.engine.commit_raw_text(), "zhogn");
  EXPECT_THAT(f.calls("learner.record_raw_input"), ElementsAre("learner.record_raw_input(zhogn)"));
  f.type("zhogn");
  EXPECT_FALSE(f.query().correction);
}

TEST(CandidateQueryTest, CorrectionDecisionIsCachedAndSkippedInDoublePinyin) {
  QueryFixture f;
  ASSERT_TRUE(correct_spelling(f.engine, "zhogn"));
  const std::size_t calls = f.log->size();
  ASSERT_TRUE(correct_spelling(f.engine, "zhogn"));
  EXPECT_EQ(f.log->size(), calls); // neither the learner nor the ranking was asked again

  f.engine.set_shuangpin_scheme(0);
  EXPECT_FALSE(correct_spelling(f.engine, "zhogn"));
  EXPECT_FALSE(*f.engine.correction_cache.borrow()); // emptied by the scheme, not refilled
}

TEST(CandidateQueryTest, ReadWellOrUncorrectableLettersAreNotCorrected) {
  for (std::string_view text : {"nihao", "zhongguo", "women", "vvvv", "zho", "Zhogn", "zh'ogn"}) {
    SCOPED_TRACE(text);
    QueryFixture f;
    EXPECT_FALSE(correct_spelling(f.engine, text));
  }
}

TEST(CandidateQueryTest, CursorInsideConvertsOnlyTheKeysBeforeIt) {
  QueryFixture f;
  f.type("nihao");
  f.engine.composition.set_cursor(2);
  const QueryResult result = f.query();
  EXPECT_EQ(result.candidates.front().text, "你");
  EXPECT_EQ(result.after_cursor, "hao");
  EXPECT_THAT(preedit_segments(result), ElementsAre(PreeditSegment{"ni", SegmentKind::Typed},
                                                    PreeditSegment{"'hao", SegmentKind::Rest}));
  EXPECT_EQ(preedit_cursor(result), 2u);
}

// Letters that the first segmentation cuts otherwise than the first candidate reads them: the
// preedit follows the highlighted candidate, and the caret still counts the letters typed.
TEST(CandidateQueryTest, ThePreeditSplitsTheLettersAsTheHighlightedCandidateReadsThem) {
  auto dictionary = dictionary::parse_dictionary_tsv("可能\tke neng\t1000\n"
                                                     "可\tke\t300\n"
                                                     "肯\tken\t100\n"
                                                     "蛋糕\tdan gao\t1000\n"
                                                     "当\tdang\t100\n"
                                                     "奥\tao\t100\n"
                                                     "转给\tzhuan gei\t800\n"
                                                     "装\tzhuang\t100\n"
                                                     "诶\tei\t10\n"
                                                     "你\tni\t1000\n"
                                                     "而\ter\t500\n"
                                                     "他\tta\t800\n"
                                                     "的\tde\t1000\n"
                                                     "呢\tne\t500\n"
                                                     "扽\tden\t10\n"
                                                     "鹅\te\t10\n"
                                                     "西安\txi an\t500\n"
                                                     "先\txian\t400\n"
                                                     "可能性\tke neng xing\t300\n"
                                                     "蛋糕店\tdan gao dian\t200\n"
                                                     "大难不死\tda nan bu si\t100\n");
  ASSERT_TRUE(dictionary);
  base::FakeClock clock;
  Engine engine = new_engine(std::move(*dictionary), clock);
  const auto query = [&](std::string_view keys, std::size_t cursor) {
    engine.clear_composition();
    type_keys(engine, keys);
    engine.composition.set_cursor(cursor);
    auto result = query_candidates(engine);
    EXPECT_TRUE(result) << keys;
    return result ? std::move(*result) : QueryResult{};
  };
  const auto typed = [](std::string text) {
    return std::vector<PreeditSegment>{{std::move(text), SegmentKind::Typed}};
  };

  struct Case {
    std::string_view keys;
    std::string_view first; // the first candidate
    std::string_view preedit;
    std::string_view split_by_first_segmentation;
  };
  const Case cases[] = {
      {"keneng", "可能", "ke'neng", "ken'eng"},
      {"dangao", "蛋糕", "dan'gao", "dang'ao"},
      {"zhuangeini", "转给你", "zhuan'gei'ni", "zhuang'ei'ni"},
      {"ertadene", "而他的呢", "er'ta'de'ne", "er'ta'den'e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const QueryResult result = query(c.keys, c.keys.size());
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(result.candidates.front().text, c.first);
    EXPECT_EQ(join_syllables(result.segmentations.front(), "'"), c.split_by_first_segmentation);
    EXPECT_EQ(preedit_segments(result), typed(std::string(c.preedit)));
    EXPECT_EQ(preedit_cursor(result), c.preedit.size());
    // The caret after the third letter typed.
    const QueryResult inside = query(c.keys, 3);
    ASSERT_FALSE(inside.candidates.empty());
    const std::vector<PreeditSegment> segments = preedit_segments(inside);
    ASSERT_FALSE(segments.empty());
    std::string shown;
    for (const PreeditSegment& segment : segments) {
      shown += segment.text;
    }
    std::size_t letters = 0;
    std::size_t caret = 0;
    while (caret < shown.size() && letters < 3) {
      letters += shown[caret++] != '\'' ? 1 : 0;
    }
    EXPECT_EQ(preedit_cursor(inside), caret) << shown;
  }

  // Another highlighted candidate brings its own reading; one that ends inside a syllable of the
  // first segmentation is followed by the rest read on its own.
  QueryResult xian = query("xian", 4);
  ASSERT_FALSE(xian.candidates.empty());
  const auto with = [&](const QueryResult& result, std::string_view text) {
    for (const CandidateItem& item : result.candidates) {
      if (item.text == text) {
        return preedit_segments(result, &item);
      }
    }
    ADD_FAILURE() << "no " << text;
    return std::vector<PreeditSegment>{};
  };
  EXPECT_EQ(with(xian, "西安"), typed("xi'an"));
  EXPECT_EQ(with(xian, "先"), typed("xian"));
  EXPECT_EQ(with(query("keneng", 6), "可"), typed("ke'neng"));
  // A longer word shows those of its syllables that spell the letters typed.
  const struct {
    std::string_view keys;
    std::string_view word;
    std::string_view preedit;
  } longer[] = {
      {"keneng", "可能性", "ke'neng"},
      {"dangao", "蛋糕店", "dan'gao"},
      {"danan", "大难不死", "da'nan"},
      {"kenen", "可能性", "ke'nen"}, // the letters end inside one of its syllables
  };
  for (const auto& c : longer) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(with(query(c.keys, c.keys.size()), c.word), typed(std::string(c.preedit)));
  }
  // The syllable being typed shows its letters so far.
  const QueryResult kenen{
      .segmentations = {{{"ken", true}, {"en", false}}}, .composition_text = "kenen", .cursor = 5};
  CandidateItem keneng{.text = "可能", .syllables = {"ke", "neng"}};
  EXPECT_EQ(preedit_segments(kenen, &keneng), typed("ke'nen"));
  // Typed apostrophes stand: no candidate reads across one.
  const QueryResult apart = query("xi'an", 5);
  EXPECT_EQ(preedit_segments(apart), typed("xi'an"));
  CandidateItem across{.text = "先", .syllables = {"xian"}};
  EXPECT_EQ(preedit_segments(apart, &across), typed("xi'an"));
  EXPECT_EQ(preedit_cursor(apart, &across), 5u);
  // A reading of other letters (a fuzzy match) leaves the first segmentation's.
  const QueryResult zong{.segmentations = {{{"zong", true}, {"guo", true}}},
                         .composition_text = "zongguo",
                         .cursor = 7};
  CandidateItem fuzzy{.text = "中国", .syllables = {"zhong", "guo"}};
  EXPECT_EQ(preedit_segments(zong, &fuzzy), typed("zong'guo"));
}

TEST(CandidateQueryTest, CaretFollowsTypedApostrophes) {
  QueryResult result{
      .segmentations = {{{"xi", true}, {"an", true}}}, .composition_text = "xi'an", .cursor = 3};
  EXPECT_EQ(preedit_cursor(result), 3u); // after the displayed "'"
  result.cursor = 2;
  EXPECT_EQ(preedit_cursor(result), 2u);
  QueryResult rest_only{.composition_text = "ab", .after_cursor = "ab", .cursor = 0};
  EXPECT_THAT(preedit_segments(rest_only), ElementsAre(PreeditSegment{"ab", SegmentKind::Rest}));
  QueryResult double_pinyin{.segmentations = {{{"zhong", true}}},
                            .after_cursor = "x",
                            .cursor = 0,
                            .double_pinyin = true};
  EXPECT_EQ(preedit_cursor(double_pinyin), 0u);
  double_pinyin.cursor = 2;
  EXPECT_EQ(preedit_cursor(double_pinyin), 5u);
}

TEST(CandidateQueryTest, ModesAnswerWithoutTheDictionary) {
  QueryFixture f;
  EXPECT_EQ(query_snapshot(f.engine).error().kind, PinyinErrorKind::Empty);

  f.type("?");
  QueryResult question = f.query();
  EXPECT_THAT(question.candidates, IsEmpty());
  EXPECT_EQ(question.tail, "?");

  f.engine.clear_composition();
  f.type("u4e00");
  QueryResult codepoint = f.query();
  EXPECT_THAT(codepoint.candidates,
              ElementsAre(CandidateItem{.text = "一", .kind = CandidateKind::Shortcut}));
  EXPECT_EQ(codepoint.tail, "u4e00");

  f.engine.clear_composition();
  f.type("v12");
  EXPECT_THAT(f.texts(f.query()), ElementsAre("十二", "壹拾贰"));
}

TEST(CandidateQueryTest, SnapshotKeepsScopeDisplayAndTexts) {
  QueryFixture f;
  f.type("nihaoma");
  const QueryResult result = f.query();
  const auto snapshot = f.engine.last_query.borrow();
  ASSERT_TRUE(*snapshot);
  EXPECT_EQ((*snapshot)->scope, "nihaoma");
  EXPECT_EQ((*snapshot)->pinyin, "ni'hao'ma");
  EXPECT_EQ((*snapshot)->texts, candidate_texts(result.candidates, kSnapshotTexts));
}

TEST(CandidateQueryTest, WholeSentenceCandidateLeadsForSeveralWords) {
  QueryFixture f;
  f.type("nihaoma");
  const QueryResult result = f.query();
  ASSERT_FALSE(result.candidates.empty());
  EXPECT_EQ(result.candidates.front().text, "你好吗");
  EXPECT_EQ(result.candidates.front().kind, CandidateKind::Sentence);
  EXPECT_THAT(result.candidates.front().syllables, ElementsAre("ni", "hao", "ma"));
}

// Keyboard slips over whole syllables (zhong'gou for zhong'guo): the whole-input sentence
// reads them as the word they make, and that word leads even when the list already holds it
// further down; a syllable is never read as a lone neighbour, which only the frequency of that
// character backs.
TEST(CandidateQueryTest, KeyboardSlipsAreReadAsWordsNotAsLoneNeighbours) {
  struct Case {
    const char* name;
    std::string_view dictionary;
    std::string_view first;
    CandidateKind kind;
    std::string_view absent; // no candidate has this text
    std::vector<PreeditSegment> preedit;
  };
  using enum SegmentKind;
  const Case cases[] = {
      {"the word the slip makes leads, the swapped letters struck",
       "中\tzhong\t800\n种\tzhong\t300\n中国\tzhong guo\t1000\n狗\tgou\t50\n欧\tou\t50\n",
       "中国",
       CandidateKind::Chinese,
       "",
       {{"zhong'g", Typed}, {"ou", Corrected}, {"uo", Typed}}},
      {"a frequent neighbour alone is not read in",
       "中\tzhong\t800\n够\tgou\t10\n有\tyou\t100000\n",
       "中够",
       CandidateKind::Sentence,
       "中有",
       {{"zhong'gou", Typed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::FakeClock clock;
    Engine engine = new_engine(*dictionary::parse_dictionary_tsv(c.dictionary), clock);
    type_keys(engine, "zhonggou");
    const auto result = query_snapshot(engine);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->candidates.empty());
    EXPECT_EQ(result->candidates.front().text, c.first);
    EXPECT_EQ(result->candidates.front().kind, c.kind);
    const std::vector<std::string> texts =
        candidate_texts(result->candidates, result->candidates.size());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(c.first)), 1);
    if (!c.absent.empty()) {
      EXPECT_THAT(texts, ::testing::Not(Contains(std::string(c.absent))));
    }
    EXPECT_EQ(preedit_segments(*result), c.preedit);
  }
}

// What one commit of 中 teaches (its choice and the sentence start before it) makes every
// reading that starts with 中 likelier; it must not make a frequent neighbour of the typed gou
// win alone.
TEST(CandidateQueryTest, OneCommitDoesNotSwapATypedSyllableForANeighbour) {
  base::FakeClock clock;
  auto learner = std::make_unique<testing::RecordingLearner>(testing::make_call_log());
  learner->choice_counts["中"] = 1;
  learner->personal_table.emplace();
  learner->personal_table->add_transition(Context{}, "中", 2);
  Engine engine =
      new_engine(*dictionary::parse_dictionary_tsv("中\tzhong\t800\n中国\tzhong guo\t1000\n"
                                                   "狗\tgou\t50\n有\tyou\t100000\n"),
                 clock)
          .with_learner(std::move(learner));
  type_keys(engine, "zhonggou");
  const auto result = query_snapshot(engine);
  ASSERT_TRUE(result);
  EXPECT_THAT(candidate_texts(result->candidates, result->candidates.size()),
              ::testing::Not(Contains("中有")));
}

// A word that only the least counts of one source list (a main-dictionary frequency of 3 or
// less) is an everyday phrase as often as junk: it leads for its whole reading, but never for
// letters that abbreviate it or only begin it.
TEST(CandidateQueryTest, UnvouchedWordsLeadOnlyForTheirWholeReading) {
  struct Case {
    std::string_view keys;
    bool leads; // 哦开机可 or 抢红包 is the first candidate
  };
  const Case cases[] = {
      {"qianghongbao", true}, {"okaijike", true},   {"ok", false},
      {"qhb", false},         {"qianghong", false}, {"qianghongb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    base::FakeClock clock;
    Engine engine = new_engine(
        *dictionary::parse_dictionary_tsv("哦\to\t500\n开\tkai\t400\n机\tji\t300\n"
                                          "抢\tqiang\t300\n强\tqiang\t600\n红\thong\t300\n"
                                          "红包\thong bao\t200\n包\tbao\t300\n"
                                          "哦开机可\to kai ji ke\t3\n抢红包\tqiang hong bao\t3\n"),
        clock);
    type_keys(engine, c.keys);
    const auto result = query_snapshot(engine);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->candidates.empty());
    const std::string& first = result->candidates.front().text;
    EXPECT_EQ(first == "哦开机可" || first == "抢红包", c.leads) << first;
  }
}

// Letters typed as a word, or as characters the model pairs, are read as typed: a keyboard
// neighbour of one of their syllables (si for xi) is believed only where it reads far better,
// or where the letters as typed make no more than a run of unpaired characters. When a slip
// does lead, the preedit strikes the letter it changed.
TEST(CandidateQueryTest, ATypedSyllableInsideWordsIsNotSwappedForANeighbour) {
  struct Case {
    const char* name;
    std::string_view extra_words; // dictionary lines besides the common ones
    std::map<std::string, double, std::less<>> unigram;
    std::map<std::string, double, std::less<>> bigram;
    std::string_view first;
    std::vector<PreeditSegment> preedit;
  };
  using enum SegmentKind;
  const std::vector<PreeditSegment> as_typed = {{"xi'le'yi'hou", Typed}};
  const std::vector<PreeditSegment> struck = {{"x", Corrected}, {"i'le'yi'hou", Typed}};
  const Case cases[] = {
      {"characters the model pairs", "", {}, {{"吸 了", -2.5}}, "吸了以后", as_typed},
      {"a word", "洗了\txi le\t10\n", {{"洗了", -10.0}}, {}, "洗了以后", as_typed},
      {"a word that reads far worse",
       "洗了\txi le\t10\n",
       {{"洗了", -13.0}},
       {},
       "死了以后",
       struck},
      {"unpaired characters", "", {}, {}, "死了以后", struck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = std::make_unique<test::TableLanguageModel>();
    model->unigram = {{"死了", -4.0}, {"吸", -8.0}, {"了", -5.0}, {"以后", -6.0}, {"死", -9.0}};
    for (const auto& [word, score] : c.unigram) {
      model->unigram[word] = score;
    }
    model->bigram = c.bigram;
    base::FakeClock clock;
    Engine engine = new_engine(*dictionary::parse_dictionary_tsv(
                                   "死了\tsi le\t100\n吸\txi\t100\n了\tle\t100\n以后\tyi hou\t100\n"
                                   "死\tsi\t100\n" +
                                   std::string(c.extra_words)),
                               clock)
                        .with_ngram_model(std::move(model));
    type_keys(engine, "xileyihou");
    const auto result = query_snapshot(engine);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->candidates.empty());
    EXPECT_EQ(result->candidates.front().text, c.first);
    EXPECT_EQ(preedit_segments(*result), c.preedit);
  }
}

// A vowel struck twice reads as a lone a, o or e syllable: where taking it out makes a word of
// the letters around it, that is the reading, struck in the preedit, even where the letters
// as typed would otherwise end in an English word (wo'omen). Where it makes only characters
// (ta'yi 他一), the lone vowel may be a word's own (他阿姨): the letters are read as typed,
// however well the characters pair.
TEST(CandidateQueryTest, AVowelStruckTwiceInsideAWordIsTakenOut) {
  struct Case {
    std::string_view keys;
    std::string_view first;
    std::vector<PreeditSegment> preedit;
  };
  using enum SegmentKind;
  const Case cases[] = {
      {"keeyi", "可以", {{"ke'", Typed}, {"e", Corrected}, {"yi", Typed}}},
      {"suooyi", "所以", {{"suo'", Typed}, {"o", Corrected}, {"yi", Typed}}},
      {"woomen", "我们", {{"wo'", Typed}, {"o", Corrected}, {"men", Typed}}},
      {"taayi", "他阿姨", {{"ta'a'yi", Typed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    auto model = std::make_unique<test::TableLanguageModel>();
    model->unigram = {{"可以", -3.0}, {"所以", -3.0}, {"我们", -3.0},  {"他", -3.0},
                      {"可", -6.0},   {"恶", -9.0},   {"意", -8.0},    {"所", -6.0},
                      {"哦", -7.0},   {"一", -3.0},   {"阿姨", -12.0}, {"阿", -12.0}};
    model->bigram = {{"他 一", -1.0}};
    base::FakeClock clock;
    Engine engine = new_engine(*dictionary::parse_dictionary_tsv(
                                   "可以\tke yi\t900\n可\tke\t300\n恶\te\t100\n意\tyi\t200\n"
                                   "一\tyi\t500\n所以\tsuo yi\t900\n所\tsuo\t300\n哦\to\t300\n"
                                   "我们\two men\t900\n他\tta\t800\n阿姨\ta yi\t3\n阿\ta\t3\n"),
                               clock)
                        .with_ngram_model(std::move(model))
                        .with_english_words(*dictionary::parse_word_list("omen\tomen\t5000\n"));
    type_keys(engine, c.keys);
    const auto result = query_snapshot(engine);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->candidates.empty());
    EXPECT_EQ(result->candidates.front().text, c.first);
    EXPECT_EQ(preedit_segments(*result), c.preedit);
    EXPECT_EQ(result->tail, "");
  }
}

// With a fuzzy rule on, a word spelt exactly as typed stays first over one spelt fuzzily
// (司机 over 世纪 for siji under s_sh), as a word and inside a sentence, unless the fuzzy one is
// far more likely; letters that spell no word as typed still find the fuzzy one.
TEST(CandidateQueryTest, AWordSpeltAsTypedLeadsItsFuzzySpelling) {
  struct Case {
    std::string_view keys;
    double fuzzy_word; // the model's score of 世纪; 司机 has -6
    std::string_view first;
  };
  const Case cases[] = {
      {"siji", -5.0, "司机"},      // three times as likely
      {"sijilai", -5.0, "司机来"}, // inside a sentence
      {"siji", -2.0, "世纪"},      // fifty times as likely
      {"sijie", -5.0, "世界"},     // no word si'jie
      {"sj", -5.0, "世纪"},        // letters that abbreviate both: the model's order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keys << " " << c.fuzzy_word);
    auto model = std::make_unique<test::TableLanguageModel>();
    model->unigram = {{"司机", -6.0}, {"世纪", c.fuzzy_word}, {"世界", -5.5}, {"来", -4.0},
                      {"四", -8.0},   {"是", -3.0},           {"机", -9.0},   {"姐", -9.0}};
    base::FakeClock clock;
    Engine engine = new_engine(*dictionary::parse_dictionary_tsv(
                                   "司机\tsi ji\t100\n世纪\tshi ji\t100\n世界\tshi jie\t100\n"
                                   "来\tlai\t100\n四\tsi\t100\n是\tshi\t100\n机\tji\t100\n"
                                   "姐\tjie\t100\n"),
                               clock)
                        .with_ngram_model(std::move(model));
    FuzzyRules rules;
    rules.s_sh = true;
    engine.set_fuzzy_rules(rules);
    type_keys(engine, c.keys);
    const auto result = query_snapshot(engine);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->candidates.empty());
    EXPECT_EQ(result->candidates.front().text, c.first);
  }
}

// An engine on the sample dictionary with `extra` words, scored by `model`.
Engine sample_engine(const base::Clock& clock, std::string_view extra,
                     std::unique_ptr<test::TableLanguageModel> model) {
  auto dictionary =
      dictionary::parse_dictionary_tsv(test::sample_dictionary_tsv() + std::string(extra));
  EXPECT_TRUE(dictionary);
  return new_engine(std::move(*dictionary), clock).with_ngram_model(std::move(model));
}

std::string first_candidate(Engine& engine, std::string_view keys) {
  type_keys(engine, keys);
  const auto result = query_snapshot(engine);
  EXPECT_TRUE(result && !result->candidates.empty()) << keys;
  return result && !result->candidates.empty() ? result->candidates.front().text : "";
}

// A rare word of all the letters that the model does not know (a name, a fragment) does not
// lead the sentence of words whose pair the model knows, however close behind it is; a phrase
// made of words the model knows vouches for their pair wherever it stands, so it holds inside
// longer letters too.
TEST(CandidateQueryTest, AWholeWordLeadsAsTheWordsItIsMadeOf) {
  const auto model = [] {
    auto m = std::make_unique<test::TableLanguageModel>();
    m->unigram = {{"意思", -9.0}, {"吗", -6.0},   {"我们", -5.0}, {"抢", -9.5},
                  {"强", -8.0},   {"红包", -9.0}, {"吧", -6.0},   {"伊", -12.0}};
    // Pairs the model never saw score below chance, as they do in the real model.
    m->bigram = {{"<s> 意思", -10.0}, {"意思 吗", -7.0},  {"<s> 我们", -4.0}, {"我们 抢", -9.0},
                 {"我们 强", -8.5},   {"抢 红包", -11.0}, {"强 红包", -11.0}, {"红包 吧", -3.0}};
    return m;
  };
  const std::string_view extra = "伊斯玛\tyi si ma\t19\n抢红包\tqiang hong bao\t3\n";
  const struct {
    std::string_view keys;
    std::string_view first;
  } cases[] = {
      {"yisima", "意思吗"},                    // not the name 伊斯玛, though within 4 of it
      {"qianghongbao", "抢红包"},              // the phrase alone
      {"womenqianghongbaoba", "我们抢红包吧"}, // and inside a sentence, not 强红包
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    base::FakeClock clock;
    Engine engine = sample_engine(clock, extra, model());
    EXPECT_EQ(first_candidate(engine, c.keys), c.first);
  }
}

// A phrase typed whole and alone weighs its dictionary count against the sentence the model
// builds without it: a function character that opens many units of text (那) plus a word does
// not take the letters from the phrase (拿不住), as a name or fragment's pieces still do not
// (关心国 for 关心过).
// Inside a sentence, a phrase the dictionary counts often (选择地) is a word the model knows of
// its own: a pair of its pieces below chance gives it nothing, so it does not take letters
// from the words beside it (选择 第一个).
TEST(CandidateQueryTest, APhraseIsWeighedByWhatTheDictionaryCountsForIt) {
  const auto model = [] {
    auto m = std::make_unique<test::TableLanguageModel>();
    m->unigram = {{"拿", -9.5},   {"那", -6.0},     {"不住", -10.0}, {"选择", -8.0}, {"地", -7.0},
                  {"一个", -6.0}, {"第一个", -8.5}, {"关心", -9.0},  {"过", -6.0},   {"国", -7.5}};
    // Pairs the model never saw score below chance, as they do in the real model.
    m->bigram = {{"<s> 拿", -9.6},   {"<s> 那", -5.4},  {"拿 不住", -9.4},      {"那 不住", -11.7},
                 {"<s> 选择", -8.5}, {"选择 地", -8.0}, {"选择 第一个", -10.0}, {"地 一个", -5.0},
                 {"<s> 关心", -9.5}, {"关心 过", -5.6}, {"关心 国", -7.4}};
    return m;
  };
  const std::string_view extra = "拿不住\tna bu zhu\t3\n关心国\tguan xin guo\t9\n";
  const struct {
    std::string_view keys;
    std::string_view first;
  } cases[] = {
      {"nabuzhu", "拿不住"},          // not 那不住, which the model alone reads better
      {"xuanzediyige", "选择第一个"}, // not 选择地 一个
      {"guanxinguo", "关心过"},       // a fragment ending on a particle's syllable gains nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    base::FakeClock clock;
    Engine engine = sample_engine(clock, extra, model());
    EXPECT_EQ(first_candidate(engine, c.keys), c.first);
  }
}

// A phrase that a lone character beside it cuts across a far more counted word gains nothing
// as a phrase: quan'bu'da'yin is 全部 打印, not the phrase 全部打 and 音 after it, which the
// model alone would read better than 全部 打印; huan'xing'dian'nao is 唤醒 电脑, not 环 and the
// phrase 型电脑.
TEST(CandidateQueryTest, APhraseCutAcrossAFarMoreCountedWordGainsNothing) {
  const auto model = [] {
    auto m = std::make_unique<test::TableLanguageModel>();
    m->unigram = {{"全部", -8.0}, {"打", -6.0},    {"打印", -9.0},   {"印", -9.0},
                  {"音", -8.0},   {"环", -9.0},    {"型", -6.0},     {"唤醒", -10.0},
                  {"电脑", -8.0}, {"闲置", -11.0}, {"限制", -9.0},   {"地", -6.0},
                  {"敌对", -11.0}, {"部队", -10.0}, {"对", -7.0},    {"不对", -9.0},
                  {"对不对", -16.0}};
    // 全部 打, 型 电脑 and 闲置 地 below chance: each phrase would gain on its pair.
    m->bigram = {{"<s> 全部", -8.0}, {"全部 打", -7.0},   {"打 音", -4.0},     {"全部 打印", -8.0},
                 {"<s> 环", -8.0},   {"<s> 唤醒", -13.0}, {"唤醒 电脑", -7.0}, {"型 电脑", -10.0},
                 {"<s> 闲置", -11.0}, {"<s> 限制", -9.0}, {"闲置 地", -9.0},  {"地 对", -6.0},
                 {"对 不对", -9.0},  {"限制 敌对", -12.0}, {"敌对 部队", -9.0}};
    return m;
  };
  const std::string_view extra =
      "全部打\tquan bu da\t23\n型电脑\txing dian nao\t3\n闲置地\txian zhi di\t5\n";
  const struct {
    std::string_view keys;
    std::string_view first;
  } cases[] = {
      {"quanbudayin", "全部打印"},     // 打印 across the phrase's end
      {"huanxingdiannao", "唤醒电脑"}, // 唤醒 across its start
      {"xianzhididuibudui", "限制敌对部队"}, // 敌对 across into a question (对 不对)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    base::FakeClock clock;
    Engine engine = sample_engine(clock, extra, model());
    EXPECT_EQ(first_candidate(engine, c.keys), c.first);
  }
}

// Syllables typed whole, three or more, keep their reading where a keyboard neighbour of one
// of them reads only a little better: 天气真好, not 天气很好 for a z left out. Two syllables
// still give the word a slip makes (中国 for zhong'gou).
TEST(CandidateQueryTest, SyllablesTypedWholeOutweighANeighbourThatReadsALittleBetter) {
  auto model = std::make_unique<test::TableLanguageModel>();
  model->unigram = {{"天气", -10.0}, {"真", -6.5}, {"好", -5.0}, {"很好", -7.0},
                    {"中国", -6.0},  {"中", -7.0}, {"狗", -11.0}};
  model->bigram = {{"<s> 天气", -10.0}, {"天气 很好", -4.8}, {"天气 真", -6.0}, {"<s> 中国", -6.0}};
  base::FakeClock clock;
  Engine engine = sample_engine(clock, "", std::move(model));
  EXPECT_EQ(first_candidate(engine, "tianqizhenhao"), "天气真好");
  const auto result = query_snapshot(engine);
  ASSERT_TRUE(result);
  EXPECT_THAT(preedit_segments(*result),
              ElementsAre(PreeditSegment{"tian'qi'zhen'hao", SegmentKind::Typed}));
  engine.clear_composition();
  EXPECT_EQ(first_candidate(engine, "zhonggou"), "中国");
}

// An either-or question (贵不贵) is read as its character and the negated word (不贵), a pair
// the question vouches for though the model never saw it, while 归 不贵 stays unseen. The
// question is judged against the characters read apart (鬼不归) and never wins for itself.
TEST(CandidateQueryTest, AnEitherOrQuestionReadsAsTheNegatedWordTheModelHolds) {
  auto model = std::make_unique<test::TableLanguageModel>();
  model->unigram = {{"贵", -10.9}, {"鬼", -10.8}, {"归", -10.8}, {"不", -5.5}, {"不贵", -12.4}};
  model->bigram = {
      {"鬼 不", -5.5}, {"不 归", -7.9}, {"贵 不贵", -16.0}, {"归 不贵", -16.0}, {"鬼 不贵", -16.0}};
  base::FakeClock clock;
  Engine engine = sample_engine(clock, "", std::move(model));
  EXPECT_EQ(first_candidate(engine, "guibugui"), "贵不贵");
}

// Syllables typed whole hold against a neighbour only where their characters read as words.
// 拿 上 到 for na'shang'dao is a string that no word holds (上 before 到 less than chance), so
// the slip's 马上 is what was meant; 您 的 for nin'de, though the model gives 的 after 您 less
// than chance, is a word of the dictionary on the syllable the slip would change.
TEST(CandidateQueryTest, ASlipIsCorrectedWhereTheTypedCharactersReadAsNoWords) {
  auto model = std::make_unique<test::TableLanguageModel>();
  model->unigram = {{"我", -5.0}, {"马上", -8.0}, {"到", -6.0},   {"拿", -9.0},  {"上", -6.0},
                    {"您", -8.0}, {"的", -3.0},   {"你的", -5.0}, {"照片", -9.0}};
  model->bigram = {{"<s> 我", -4.0},  {"我 马上", -7.5},  {"马上 到", -5.0},  {"我 拿", -8.0},
                   {"拿 上", -5.0},   {"上 到", -7.0},    {"<s> 您", -9.0},   {"您 的", -4.0},
                   {"的 照片", -6.5}, {"<s> 你的", -6.0}, {"你的 照片", -6.0}};
  base::FakeClock clock;
  Engine engine = sample_engine(clock, "", std::move(model));
  EXPECT_EQ(first_candidate(engine, "wonashangdao"), "我马上到");
  engine.clear_composition();
  EXPECT_EQ(first_candidate(engine, "nindezhaopian"), "您的照片");
}

// Syllables typed whole keep their reading against a keyboard neighbour's word that fits
// neither word beside it, as the model knows them (多样 before 多列): such a word leads only on
// its own weight, which letters typed as meant have as often. A neighbour's word that fits the
// word before or after it (马上 before 到), or ends the letters (真棒), is still what was meant.
TEST(CandidateQueryTest, ANeighboursWordThatFitsNoWordBesideItLeavesTheLettersAsTyped) {
  const auto model = [] {
    auto m = std::make_unique<test::TableLanguageModel>();
    // Pairs the model never saw score below chance, as they do in the real model.
    m->unigram = {{"多", -6.0},   {"行", -8.0}, {"多样", -9.0}, {"多列", -11.0}, {"我", -5.0},
                  {"马上", -8.0}, {"到", -6.0}, {"拿", -9.0},   {"上", -6.0},    {"你", -5.0},
                  {"真棒", -9.0}, {"怎", -8.0}, {"帮", -8.0}};
    m->bigram = {{"<s> 多", -6.0},     {"多 行", -8.5},  {"行 多列", -11.5}, {"<s> 多样", -9.0},
                 {"多样 多列", -12.0}, {"<s> 我", -4.0}, {"我 马上", -7.5},  {"马上 到", -5.0},
                 {"我 拿", -8.0},      {"拿 上", -5.0},  {"上 到", -7.0},    {"<s> 你", -4.0},
                 {"你 真棒", -10.0},   {"你 怎", -9.0},  {"怎 帮", -9.0}};
    return m;
  };
  const struct {
    std::string_view keys;
    std::string_view first;
  } cases[] = {
      {"duohangduolie", "多行多列"}, // not 多样多列
      {"wonashangdao", "我马上到"},
      {"nizenbang", "你真棒"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    base::FakeClock clock;
    Engine engine = sample_engine(clock, "", model());
    EXPECT_EQ(first_candidate(engine, c.keys), c.first);
  }
}

// An either-or question stands as its own words: after a word (这个) the model, which never saw
// the question, gives its character no lower than chance there (贵 after 这个, not 鬼); a
// question of a word of two syllables is built as one of a character (便不便宜); and one that
// the dictionary holds (对不对) adds no weight of its own against the words it crosses (敌对 部队).
TEST(CandidateQueryTest, AnEitherOrQuestionStandsAsItsOwnWords) {
  const auto model = [] {
    auto m = std::make_unique<test::TableLanguageModel>();
    m->unigram = {{"贵", -10.9},   {"鬼", -10.8},   {"归", -10.8},     {"不", -5.5},
                  {"不贵", -12.4}, {"这个", -6.0},  {"便", -9.0},      {"偏", -11.0},
                  {"便宜", -9.5},  {"偏不", -12.0}, {"敌对", -11.0},   {"部队", -10.0},
                  {"对", -7.0},    {"不对", -9.0},  {"对不对", -16.0}, {"地", -8.0}};
    m->bigram = {{"<s> 这个", -5.0},  {"这个 鬼", -10.3},  {"这个 贵", -12.5}, {"鬼 不", -5.5},
                 {"不 归", -7.9},     {"贵 不贵", -16.0},  {"归 不贵", -16.0}, {"鬼 不贵", -16.0},
                 {"不 便宜", -8.5},   {"<s> 偏", -11.0},   {"<s> 便", -11.0},  {"偏不 便宜", -12.0},
                 {"<s> 敌对", -12.5}, {"敌对 部队", -9.0}, {"<s> 地", -7.0},   {"对 不对", -11.0}};
    return m;
  };
  const struct {
    std::string_view keys;
    std::string_view first;
  } cases[] = {
      {"guibugui", "贵不贵"},
      {"zhegeguibugui", "这个贵不贵"},
      {"pianbupianyi", "便不便宜"},
      {"diduibudui", "敌对部队"},
  };
  for (const auto& c : cases) {
    base::FakeClock clock;
    Engine engine = sample_engine(clock, "", model());
    EXPECT_EQ(first_candidate(engine, c.keys), c.first);
  }
}

// A syllable typed alone gives first the character the model weighs most on its own: the
// model's sentence-start row, counted over units of text, would put 以 before 一.
TEST(CandidateQueryTest, ASyllableTypedAloneFollowsTheCharactersOwnWeight) {
  auto model = std::make_unique<test::TableLanguageModel>();
  model->unigram = {{"一", -6.0}, {"以", -6.4}, {"已", -8.0}};
  model->bigram = {{"<s> 一", -6.3}, {"<s> 以", -6.1}};
  base::FakeClock clock;
  Engine engine = sample_engine(clock, "", std::move(model));
  type_keys(engine, "yi");
  const auto result = query_snapshot(engine);
  ASSERT_TRUE(result);
  EXPECT_EQ(candidate_texts(result->candidates, 3), (std::vector<std::string>{"一", "以", "已"}));
}

TEST(CandidateQueryTest, DisplayPinyin) {
  EXPECT_EQ(display_pinyin(kFullPinyin, "zhongguo"), "zhong'guo");
  EXPECT_EQ(display_pinyin(kFullPinyin, "zhongguov"), "zhong'guo'v");
  EXPECT_EQ(display_pinyin(kFullPinyin, "v"), "v");
  EXPECT_EQ(display_pinyin(kFullPinyin, ""), "");
  EXPECT_EQ(display_pinyin(0, "vsgo"), "zhong'guo");
}

TEST(CandidateQueryTest, DoublePinyinKeysAreDecodedBeforeTheLookup) {
  QueryFixture f;
  f.engine.set_shuangpin_scheme(0); // xiaohe: vs zhong, go guo
  f.type("vsgo");
  const QueryResult result = f.query();
  EXPECT_TRUE(result.double_pinyin);
  ASSERT_FALSE(result.candidates.empty());
  EXPECT_EQ(result.candidates.front().text, "中国");
  EXPECT_THAT(preedit_segments(result),
              ElementsAre(PreeditSegment{"zhong'guo", SegmentKind::Typed}));
  EXPECT_EQ(preedit_cursor(result), 9u);
  // The expression key is an ordinary key here.
  f.engine.clear_composition();
  f.type("vs");
  EXPECT_EQ(f.query().candidates.front().text, "中");
}

TEST(CandidateQueryTest, ShortcutCodesJoinThePinyinCandidates) {
  QueryFixture f;
  f.type("rq");
  const QueryResult result = f.query();
  ASSERT_EQ(result.candidates.size(), 3u);
  for (const CandidateItem& item : result.candidates) {
    EXPECT_EQ(item.kind, CandidateKind::Shortcut);
  }
}

TEST(CandidateQueryTest, LettersThatCannotBePinyinAreOfferedAsTyped) {
  QueryFixture f;
  f.type("abc1");
  const QueryResult result = f.query();
  EXPECT_THAT(result.candidates,
              ElementsAre(CandidateItem{.text = "abc1", .kind = CandidateKind::English}));
  EXPECT_EQ(result.tail, "abc1");
}

} // namespace
} // namespace kestrune::core
