// Sentence building over small dictionaries and a table language model, where every expected
// sentence and score can be worked out by hand.
#include "kestrune/core/sentence/sentence_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "kestrune/base/text.h"
#include "kestrune/core/parser/syllable_graph.h"
#include "kestrune/core/sentence/internal/sentence_lattice.h"
#include "tests/core/sentence/scoring_fixtures.h"
#include "tests/core/support/recording_components.h"

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Every reading of `typed` as lattice edges, each piece with its own spelling only.
std::vector<LatticeEdge> reading_edges_of(std::string_view typed, std::uint32_t& end) {
  const auto graph = parse_syllable_graph(typed);
  EXPECT_TRUE(graph) << typed;
  if (!graph) {
    return {};
  }
  std::vector<LatticeEdge> edges;
  for (const SyllableEdge& edge : graph->edges) {
    edges.push_back({edge.from, edge.to, {{{edge.syllable.text, 0.0}}, edge.syllable.complete}});
  }
  end = graph->end;
  return edges;
}

// One dictionary, the table model and a learner that counts choices as the test says.
struct Lattice {
  explicit Lattice(std::string_view tsv) : dictionary(test::dictionary_of(tsv)) {}

  std::vector<Sentence> build(std::string_view positions, bool keep_trailing = false,
                              std::uint64_t max_sentences = 1) {
    const std::vector<SyllableVariants> variants = test::positions_of(positions);
    return build_sentences(sources(), variants, keep_trailing, max_sentences, cache);
  }

  SentenceSources sources() {
    return SentenceSources{.dictionaries = dictionaries,
                           .ngram_model = model,
                           .learner = learner,
                           .personal = personal ? &*personal : nullptr};
  }

  dictionary::Dictionary dictionary;
  std::vector<const dictionary::Dictionary*> dictionaries{&dictionary};
  test::TableLanguageModel model;
  testing::RecordingLearner learner{testing::make_call_log()};
  std::optional<PersonalNgram> personal;
  SpanCache cache;

  std::vector<Sentence> build_readings(std::string_view typed, bool keep_trailing = false,
                                       SentenceLatticeCache* lattices = nullptr) {
    std::uint32_t end = 0;
    const std::vector<LatticeEdge> edges = reading_edges_of(typed, end);
    return build_sentences(sources(), edges, end, keep_trailing, 1, cache, lattices);
  }
};

std::vector<std::string> texts_of(const std::vector<Sentence>& sentences) {
  std::vector<std::string> texts;
  for (const Sentence& sentence : sentences) {
    texts.push_back(sentence.text);
  }
  return texts;
}

constexpr char kNiHaoWithWord[] = "你\tni\t100\n泥\tni\t50\n好\thao\t100\n你好\tni hao\t200\n";

TEST(SentenceBuilderTest, ScoresEveryWayThroughTheLattice) {
  Lattice lattice(kNiHaoWithWord);
  lattice.model.unigram = {{"你", -2.0}, {"好", -3.0}, {"你好", -4.0}};
  lattice.model.bigram = {{"你 好", -3.0}};

  // 你好 as one word (-4) beats 你 then 好 (-2 - 3).
  std::vector<Sentence> sentences = lattice.build("ni hao");
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_EQ(sentences[0].text, "你好");
  EXPECT_THAT(sentences[0].keys, ElementsAre("ni", "hao"));
  EXPECT_THAT(sentences[0].pieces, ElementsAre(SentencePiece{"你好", {"ni", "hao"}, false}));
  EXPECT_EQ(sentences[0].score, -4.0);
  EXPECT_EQ(sentences[0].lm, -4.0);
  EXPECT_EQ(sentences[0].cost, 0.0);

  // A likelier pair turns it round; the one-word path gives the same text and is dropped.
  lattice.model.bigram = {{"你 好", -0.5}};
  sentences = lattice.build("ni hao", false, 6);
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_THAT(sentences[0].pieces,
              ElementsAre(SentencePiece{"你", {"ni"}, false}, SentencePiece{"好", {"hao"}, false}));
  EXPECT_EQ(sentences[0].score, -2.5);
}

TEST(SentenceBuilderTest, AWordTheModelDoesNotKnowFallsBackToItsFrequency) {
  Lattice lattice("泥\tni\t50\n好\thao\t100\n");
  lattice.model.unigram = {{"好", -3.0}};
  const std::vector<Sentence> sentences = lattice.build("ni hao");
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_EQ(sentences[0].text, "泥好");
  // ln(50 + 1) - t - 4 for 泥, with t = ln 150.
  EXPECT_DOUBLE_EQ(sentences[0].score, std::log(51.0) - std::log(150.0) - 4.0 - 3.0);
  EXPECT_DOUBLE_EQ(sentences[0].lm, sentences[0].score);
}

// Words the dictionary ranks below its first six for their syllables, which the model favours:
// by its unigram, or by the pair with the word before, which then decides the sentence.
TEST(SentenceBuilderTest, AWordBehindTheFrequencyCutIsScoredWhereTheModelFavoursIt) {
  struct Case {
    std::string_view positions;
    std::map<std::string, double, std::less<>> unigram;
    std::map<std::string, double, std::less<>> bigram;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      // 祝 is the twelfth zhu; after the start it beats the weakest of the first six, and the
      // pair with 你 wins the sentence.
      {"zhu ni",
       {{"住", -6.0},
        {"主", -6.0},
        {"注", -6.0},
        {"朱", -6.0},
        {"诸", -6.0},
        {"驻", -6.0},
        {"竹", -7.0},
        {"猪", -7.0},
        {"煮", -7.0},
        {"柱", -7.0},
        {"珠", -7.0},
        {"祝", -9.0},
        {"你", -4.0}},
       {{"<s> 祝", -5.5}, {"祝 你", -1.0}},
       "祝你"},
      // 鸡 is the fourteenth ji: only the pair with 吃 lifts it.
      {"chi ji",
       {{"吃", -5.0},
        {"及", -6.0},
        {"即", -6.0},
        {"既", -6.0},
        {"极", -6.0},
        {"级", -6.0},
        {"集", -6.0},
        {"鸡", -9.0}},
       {{"吃 鸡", -1.0}},
       "吃鸡"},
      // 雨 is the tenth yu, and the likeliest word of the model.
      {"yu",
       {{"与", -6.0},
        {"于", -6.0},
        {"鱼", -6.0},
        {"语", -6.0},
        {"域", -6.0},
        {"余", -6.0},
        {"雨", -3.0}},
       {},
       "雨"},
  };
  Lattice lattice(test::sample_dictionary_tsv());
  for (const Case& c : cases) {
    lattice.model.unigram = c.unigram;
    lattice.model.bigram = c.bigram;
    lattice.cache.clear(); // the model chose some of the cached words
    EXPECT_THAT(texts_of(lattice.build(c.positions)), ElementsAre(c.expected)) << c.positions;
  }
}

TEST(SentenceBuilderTest, TheEdgeScoreIsAdjustedButTheLanguageModelPartIsNot) {
  Lattice lattice("你\tni\t100\n泥\tni\t50\n好\thao\t100\n");
  lattice.model.unigram = {{"你", -2.0}, {"泥", -2.5}, {"好", -3.0}};
  // Without personal habits 你 then 好 wins: -5 against -5.5.
  EXPECT_THAT(texts_of(lattice.build("ni hao")), ElementsAre("你好"));

  lattice.personal.emplace();
  lattice.personal->add_transition({.previous = "泥"}, "好", 8);
  lattice.cache.clear(); // the span entries are ranked by the personal counts too
  // After 泥 the personal bigram and trigram give 好 the probability 1, blended half and half.
  const double adjusted = std::log(0.5 * std::exp(-3.0) + 0.5);
  const std::vector<Sentence> sentences = lattice.build("ni hao");
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_EQ(sentences[0].text, "泥好");
  EXPECT_DOUBLE_EQ(sentences[0].score, -2.5 + adjusted);
  EXPECT_DOUBLE_EQ(sentences[0].lm, -2.5 - 3.0);
}

TEST(SentenceBuilderTest, EqualValuesKeepTheFirstPredecessorInColumnOrder) {
  // 你 and 妮 score alike; the column keeps them in the span's rank order (by frequency), and
  // the tie for 好 goes to the first of them.
  for (const auto& [tsv, expected] : {std::pair{"你\tni\t100\n妮\tni\t50\n好\thao\t1\n", "你好"},
                                      std::pair{"你\tni\t50\n妮\tni\t100\n好\thao\t1\n", "妮好"}}) {
    Lattice lattice(tsv);
    lattice.model.unigram = {{"你", -2.0}, {"妮", -2.0}, {"好", -3.0}};
    EXPECT_THAT(texts_of(lattice.build("ni hao")), ElementsAre(expected));
  }
}

TEST(SentenceBuilderTest, APositionNoWordStartsAtBecomesAGap) {
  Lattice lattice("你\tni\t100\n");
  lattice.model.unigram = {{"你", -2.0}};
  const std::vector<Sentence> sentences = lattice.build("ni zhua");
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_THAT(sentences[0].pieces, ElementsAre(SentencePiece{"你", {"ni"}, false},
                                               SentencePiece{"zhua", {"zhua"}, true}));
  EXPECT_EQ(sentences[0].text, "你zhua");
  EXPECT_EQ(sentences[0].score, -32.0);
  EXPECT_EQ(sentences[0].lm, -32.0);
  EXPECT_TRUE(sentences[0].has_gap());
}

TEST(SentenceBuilderTest, ALoneUnfinishedLetterIsLeftOutUnlessKept) {
  struct Case {
    const char* positions;
    bool keep_trailing;
    std::vector<std::string> keys; // of the one sentence; empty: no sentence
  };
  const Case cases[] = {
      {"ni h*", false, {"ni"}},
      {"ni h*", true, {"ni", "hao"}},
      {"ni zh*", false, {"ni", "zhong"}},
      {"n* h*", false, {"ni", "hao"}},
      {"b*", false, {}},
      {"b*", true, {"bu"}},
  };
  for (const Case& c : cases) {
    Lattice lattice("你\tni\t100\n好\thao\t100\n中\tzhong\t100\n不\tbu\t100\n");
    lattice.model.unigram = {{"你", -2.0}, {"好", -3.0}, {"中", -3.0}, {"不", -1.0}};
    const std::vector<Sentence> sentences = lattice.build(c.positions, c.keep_trailing);
    if (c.keys.empty()) {
      EXPECT_THAT(sentences, IsEmpty()) << c.positions;
    } else {
      ASSERT_THAT(sentences, SizeIs(1)) << c.positions;
      EXPECT_EQ(sentences[0].keys, c.keys) << c.positions << " " << c.keep_trailing;
    }
  }
}

TEST(SentenceBuilderTest, GivesAtMostTheAskedNumberOfDistinctSentencesBestFirst) {
  Lattice lattice("你\tni\t100\n泥\tni\t50\n好\thao\t100\n号\thao\t50\n");
  lattice.model.unigram = {{"你", -2.0}, {"泥", -2.5}, {"好", -3.0}, {"号", -3.5}};
  lattice.model.bigram = {{"泥 号", -0.1}};
  EXPECT_THAT(texts_of(lattice.build("ni hao", false, 2)), ElementsAre("泥号", "你好"));
  EXPECT_THAT(texts_of(lattice.build("ni hao", false, 1)), ElementsAre("泥号"));
  EXPECT_THAT(lattice.build("ni hao", false, 0), IsEmpty());
  EXPECT_THAT(lattice.build("", false, 3), IsEmpty());
}

TEST(SentenceBuilderTest, ChoiceCountsAddABonusCappedAtTwenty) {
  const auto score_with = [](std::uint32_t choices) {
    Lattice lattice("好\thao\t100\n");
    lattice.model.unigram = {{"好", -3.0}};
    lattice.learner.choice_counts["好"] = choices;
    return lattice.build("hao").at(0).score;
  };
  EXPECT_DOUBLE_EQ(score_with(20), -3.0 + 0.5 * std::log(21.0));
  EXPECT_EQ(score_with(25), score_with(20));
  EXPECT_EQ(score_with(0), -3.0);
}

TEST(SentenceBuilderTest, FuzzySpellingsCostTheirVariantCost) {
  Lattice lattice("宗\tzong\t100\n");
  lattice.model.unigram = {{"宗", -3.0}};
  const std::vector<Sentence> sentences = lattice.build("zhong|zong");
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_EQ(sentences[0].text, "宗");
  EXPECT_DOUBLE_EQ(sentences[0].score, -3.0 - std::numbers::ln2);
  EXPECT_DOUBLE_EQ(sentences[0].cost, std::numbers::ln2);
  EXPECT_EQ(sentences[0].lm, -3.0);
}

TEST(SentenceBuilderTest, SpansAreAnsweredFromTheCache) {
  Lattice lattice("你\tni\t100\n");
  lattice.model.unigram = {{"你", -2.0}, {"拟", -1.0}};
  lattice.cache.emplace(
      "ni", std::make_shared<const SpanLookup>(SpanLookup{.entries = {{"拟", {"ni"}, 0.0, 1}}}));
  EXPECT_THAT(texts_of(lattice.build("ni")), ElementsAre("拟"));

  // A full generation is let go as the one before the next new key goes in, and what it holds
  // is answered from it until the generation after.
  lattice.cache.clear();
  for (std::size_t i = 0; i < kSpanCacheLimit; ++i) {
    lattice.cache.emplace("filler" + std::to_string(i), nullptr);
  }
  EXPECT_THAT(texts_of(lattice.build("ni")), ElementsAre("你"));
  EXPECT_EQ(lattice.cache.size(), 1u);
  EXPECT_TRUE(lattice.cache.contains("ni"));
  EXPECT_TRUE(lattice.cache.contains("filler0"));
  lattice.cache.emplace(
      "hao", std::make_shared<const SpanLookup>(SpanLookup{.entries = {{"号", {"hao"}, 0.0, 1}}}));
  lattice.cache.start_generation();
  EXPECT_FALSE(lattice.cache.contains("filler0"));
  EXPECT_THAT(texts_of(lattice.build("hao")), ElementsAre("号"));
  EXPECT_EQ(lattice.cache.size(), 1u);

  // One key fewer: nothing is emptied.
  lattice.cache.clear();
  for (std::size_t i = 0; i + 1 < kSpanCacheLimit; ++i) {
    lattice.cache.emplace("filler" + std::to_string(i), nullptr);
  }
  lattice.build("ni");
  EXPECT_EQ(lattice.cache.size(), kSpanCacheLimit);
}

TEST(SentenceBuilderTest, TheReadingsOfTheLettersCompeteOnWhatTheirWordsCost) {
  Lattice lattice("可能\tke neng\t100\n科\tke\t50\n能\tneng\t80\n肯\tken\t100\n鞥\teng\t1\n");
  lattice.model.unigram = {{"可能", -3.0}, {"科", -4.0}, {"能", -4.0}, {"肯", -4.0}, {"鞥", -9.0}};
  // ken'eng is the parser's first reading, ke'neng the likelier words.
  std::vector<Sentence> sentences = lattice.build_readings("keneng");
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_EQ(sentences[0].text, "可能");
  EXPECT_THAT(sentences[0].keys, ElementsAre("ke", "neng"));
  EXPECT_EQ(sentences[0].score, -3.0);
  lattice.model.unigram["肯"] = -1.0;
  lattice.model.bigram = {{"肯 鞥", -0.5}};
  lattice.cache.clear();
  sentences = lattice.build_readings("keneng");
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_EQ(sentences[0].text, "肯鞥");
  EXPECT_EQ(sentences[0].score, -1.5);
}

TEST(SentenceBuilderTest, AnInitialInsideTheLettersCostsItsReadingButNotItsScore) {
  Lattice lattice("你\tni\t100\n好\thao\t100\n很\then\t100\n奥\tao\t100\n");
  lattice.model.unigram = {{"你", -2.0}, {"好", -5.0}, {"很", -1.0}, {"奥", -1.0}};
  // ni'hao and ni'[h]'ao, as letters that cannot be read in full would give them.
  const std::vector<LatticeEdge> edges = {
      {0, 2, test::positions_of("ni")[0]},
      {2, 5, test::positions_of("hao")[0]},
      {2, 3, test::positions_of("h*")[0]},
      {3, 5, test::positions_of("ao")[0]},
  };
  const auto best = [&] {
    lattice.cache.clear();
    return build_sentences(lattice.sources(), edges, 5, false, 1, lattice.cache);
  };
  // 你很奥 scores -4 against 你好's -7, but reading the h as an initial costs more than that.
  std::vector<Sentence> sentences = best();
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_EQ(sentences[0].text, "你好");
  EXPECT_EQ(sentences[0].score, -7.0);
  lattice.model.unigram["好"] = -20.0;
  sentences = best();
  ASSERT_THAT(sentences, SizeIs(1));
  EXPECT_EQ(sentences[0].text, "你很奥");
  EXPECT_EQ(sentences[0].score, -4.0);
}

TEST(SentenceBuilderTest, ALoneLetterEndingOtherReadingsIsLeftOutUnlessKept) {
  Lattice lattice("我\two\t100\n想\txiang\t100\n先\txian\t100\n个\tge\t100\n");
  lattice.model.unigram = {{"我", -1.0}, {"想", -10.0}, {"先", -1.0}, {"个", -1.0}};
  // wo'xian'[g] would read better, but its g is a letter still being typed.
  EXPECT_THAT(texts_of(lattice.build_readings("woxiang")), ElementsAre("我想"));
  EXPECT_THAT(texts_of(lattice.build_readings("woxiang", /*keep_trailing=*/true)),
              ElementsAre("我先个"));
}

// A lattice continued from one key to the next, and back again, gives what a fresh one gives.
TEST(SentenceBuilderTest, AContinuedLatticeGivesTheSentencesOfAFreshOne) {
  const std::string text = test::sample_dictionary_tsv();
  ASSERT_FALSE(text.empty());
  Lattice lattice(text);
  SentenceLatticeCache lattices;
  std::vector<std::string> inputs;
  for (const std::string_view typed :
       {"womenyiqiquchifanba", "xianzaizhongguorenminhenxingfu", "xi'anshijiaotongdaxue"}) {
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      inputs.emplace_back(typed.substr(0, n));
    }
    for (std::size_t n = typed.size(); n > 0; --n) {
      inputs.emplace_back(typed.substr(0, n));
    }
  }
  for (const std::string& typed : inputs) {
    if (!parse_syllable_graph(typed)) {
      continue;
    }
    for (const bool keep_trailing : {false, true}) {
      const std::vector<Sentence> continued =
          lattice.build_readings(typed, keep_trailing, &lattices);
      const std::vector<Sentence> fresh = lattice.build_readings(typed, keep_trailing);
      ASSERT_EQ(continued, fresh) << typed << " " << keep_trailing;
    }
  }
  EXPECT_GT(lattices.size(), 0u);
}

// The edges of one segmentation, as test::positions_of writes it.
std::vector<LatticeEdge> chain_of(std::string_view positions) {
  std::vector<LatticeEdge> edges;
  for (SyllableVariants& position : test::positions_of(positions)) {
    const auto from = static_cast<std::uint32_t>(edges.size());
    edges.push_back({from, from + 1, std::move(position)});
  }
  return edges;
}

// Read from one lattice with the lone letter and without it, the sentences are those of a build
// with it and of one without; where the lattice cannot hold the letter-free one, none are read.
TEST(SentenceBuilderTest, SentencesWithAndWithoutTheLetterFromOneLatticeAreThoseOfTwoBuilds) {
  struct Case {
    const char* tsv;
    const char* positions;
    bool from_one_lattice;
  };
  const Case cases[] = {
      {"你\tni\t100\n好\thao\t100\n", "ni h*", true},
      // Only 抓起 is laid from zhua, through the q: without the q, zhua is a gap.
      {"你\tni\t100\n抓起\tzhua qi\t100\n", "ni zhua q*", false},
      {"你\tni\t100\n好\thao\t100\n", "ni hao", true}, // no letter to leave out
      {"不\tbu\t100\n", "b*", true},                   // nothing before the letter
  };
  for (const Case& c : cases) {
    Lattice lattice(c.tsv);
    lattice.model.unigram = {{"你", -2.0}, {"好", -3.0}, {"不", -1.0}, {"抓起", -4.0}};
    const std::vector<LatticeEdge> edges = chain_of(c.positions);
    const auto end = static_cast<std::uint32_t>(edges.size());
    const TrailingSentences both =
        build_sentences_with_trailing(lattice.sources(), edges, end, 6, lattice.cache);
    EXPECT_EQ(both.kept, build_sentences(lattice.sources(), edges, end, true, 6, lattice.cache))
        << c.positions;
    ASSERT_EQ(both.left_out.has_value(), c.from_one_lattice) << c.positions;
    if (both.left_out) {
      EXPECT_EQ(*both.left_out,
                build_sentences(lattice.sources(), edges, end, false, 6, lattice.cache))
          << c.positions;
    }
  }
}

// The same over every reading of letters typed and taken back key by key, the lattice continued
// from key to key.
TEST(SentenceBuilderTest, AContinuedLatticeGivesTheSentencesWithAndWithoutTheLetterOfTwoBuilds) {
  const std::string text = test::sample_dictionary_tsv();
  ASSERT_FALSE(text.empty());
  Lattice lattice(text);
  SentenceLatticeCache lattices;
  std::size_t from_one_lattice = 0;
  for (const std::string_view typed :
       {"duibuqiwomenzhegewentihenzhongyao", "jintiantianqihenhao", "keyimawoxiangqukankan"}) {
    std::vector<std::string> inputs;
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      inputs.emplace_back(typed.substr(0, n));
    }
    for (std::size_t n = typed.size(); n > 0; --n) {
      inputs.emplace_back(typed.substr(0, n));
    }
    for (const std::string& input : inputs) {
      std::uint32_t end = 0;
      const std::vector<LatticeEdge> edges = reading_edges_of(input, end);
      if (edges.empty()) {
        continue;
      }
      const TrailingSentences both =
          build_sentences_with_trailing(lattice.sources(), edges, end, 6, lattice.cache, &lattices);
      ASSERT_EQ(both.kept, build_sentences(lattice.sources(), edges, end, true, 6, lattice.cache))
          << input;
      if (both.left_out) {
        ++from_one_lattice;
        ASSERT_EQ(*both.left_out,
                  build_sentences(lattice.sources(), edges, end, false, 6, lattice.cache))
            << input;
      }
    }
  }
  EXPECT_GT(from_one_lattice, 0u);
}

TEST(SpanLookupTest, RanksByCostLearnedCountsAndFrequency) {
  Lattice lattice("中\tzhong\t100\n宗\tzong\t150\n钟\tzhong\t60\n");
  const auto positions = test::positions_of("zhong|zong");
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const SpanEntry& entry : lookup_span(positions, lattice.sources())) {
      out.push_back(entry.text);
    }
    return out;
  };
  // 100, 150 × e^-ln2 = 75, 60.
  EXPECT_THAT(texts(), ElementsAre("中", "宗", "钟"));
  lattice.learner.choice_counts["钟"] = 1; // 60 × 2
  EXPECT_THAT(texts(), ElementsAre("钟", "中", "宗"));
  lattice.personal.emplace();
  lattice.personal->add_transition({}, "宗", 2); // 75 × 3
  EXPECT_THAT(texts(), ElementsAre("宗", "钟", "中"));

  const std::vector<SpanEntry> entries = lookup_span(positions, lattice.sources());
  EXPECT_EQ(entries[0], (SpanEntry{"宗", {"zong"}, std::numbers::ln2, 150}));
}

TEST(SpanLookupTest, MergesOnlyNeighboursWithTheSameText) {
  Lattice lattice("中\tzhong\t100\n宗\tzong\t100\n中\tzong\t80\n");
  const auto positions = test::positions_of("zhong|zong");
  std::vector<std::string> texts;
  for (const SpanEntry& entry : lookup_span(positions, lattice.sources())) {
    texts.push_back(entry.text);
  }
  EXPECT_THAT(texts, ElementsAre("中", "宗", "中"));

  // The same word from two dictionaries ranks alike and is merged.
  const dictionary::Dictionary second = test::dictionary_of("中\tzhong\t100\n");
  lattice.dictionaries.push_back(&second);
  texts.clear();
  for (const SpanEntry& entry : lookup_span(test::positions_of("zhong"), lattice.sources())) {
    texts.push_back(entry.text);
  }
  EXPECT_THAT(texts, ElementsAre("中"));
}

TEST(SpanLookupTest, OffersSixWordsForCompleteSpansAndTwentyForUnfinishedOnes) {
  std::string tsv;
  for (int i = 0; i < 25; ++i) {
    tsv += base::to_utf8(U'一' + i) + "\tma\t" + std::to_string(100 - i) + "\n";
  }
  Lattice lattice(tsv);
  EXPECT_THAT(lookup_span(test::positions_of("ma"), lattice.sources()), SizeIs(6));
  EXPECT_THAT(lookup_span(test::positions_of("m*"), lattice.sources()), SizeIs(20));
}

TEST(SpanLookupTest, AddsTheModelsLikeliestWordsAndKeepsTheNextItKnowsForTheirContext) {
  std::string tsv;
  for (int i = 0; i < 25; ++i) {
    tsv += base::to_utf8(U'一' + i) + "\tma\t" + std::to_string(100 - i) + "\n";
  }
  tsv += "马\tmo\t90\n"; // a fuzzy spelling's word stays behind the cut
  Lattice lattice(tsv);
  for (int i = 0; i < 25; ++i) {
    lattice.model.unigram[base::to_utf8(U'一' + i)] = i == 20 ? -1.0 : -5.0 - i;
  }
  lattice.model.unigram["马"] = -0.5;
  const auto positions = test::positions_of("ma|mo");
  const std::vector<const SyllableVariants*> span = {&positions[0]};
  const SpanLookup lookup = lookup_span_words(SpanPositions(span), lattice.sources());
  std::vector<std::string> offered;
  for (const SpanEntry& entry : lookup.entries) {
    offered.push_back(entry.text);
  }
  // The first six by frequency, then the one the model ranks above them.
  EXPECT_THAT(offered, ElementsAre("一", "丁", "丂", "七", "丄", "丅", "且"));
  std::vector<std::string> waiting;
  for (const SpanEntry& entry : lookup.after_context) {
    waiting.push_back(entry.text);
  }
  ASSERT_THAT(waiting, SizeIs(kSpanEntriesAfterContext));
  EXPECT_EQ(waiting.front(), "丆");
  EXPECT_THAT(waiting, ::testing::Not(::testing::Contains("且")));
  EXPECT_THAT(waiting, ::testing::Not(::testing::Contains("马")));
}

TEST(SpanLookupTest, KeysListEveryVariantAndMarkUnfinishedOnes) {
  EXPECT_EQ(span_key(test::positions_of("zhong|zong g*")), "zhong|zong g…");
  EXPECT_EQ(span_key(test::positions_of("zh|z* ni")), "zh…|z… ni");
}

internal::SentencePath path(std::string_view label, double score) {
  return internal::SentencePath{.text = label, .score = score};
}

std::vector<std::string> labels(const internal::LatticeColumn& column) {
  std::vector<std::string> out;
  for (const internal::SentencePath& p : column) {
    out.emplace_back(p.text);
  }
  return out;
}

TEST(LatticeColumnTest, SortsStablyKeepsNaNInPlaceAndCutsToEight) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  internal::LatticeColumn column = {path("a", 1), path("n", nan), path("b", 3), path("c", 2),
                                    path("d", 3)};
  internal::prune_lattice_column(column);
  EXPECT_THAT(labels(column), ElementsAre("b", "n", "d", "c", "a"));

  internal::LatticeColumn wide;
  for (int i = 0; i < 10; ++i) {
    wide.push_back(path(std::string_view("abcdefghij").substr(i, 1), i % 2));
  }
  internal::prune_lattice_column(wide);
  EXPECT_THAT(labels(wide), ElementsAre("b", "d", "f", "h", "j", "a", "c", "e"));
}

TEST(LatticeColumnTest, AGapFollowsTheFirstBestPath) {
  const auto [index, value] =
      internal::best_gap_predecessor({path("a", -5), path("b", -1), path("c", -1)});
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(value, -31.0);
  const auto [none, nothing] = internal::best_gap_predecessor({});
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(nothing, -std::numeric_limits<double>::infinity());
}

} // namespace
} // namespace kestrune::core
