// The personal n-gram table: counting, taking back, forgetting, pruning, the score blend and
// the rows of user-ngram.tsv.
#include "kestrune/core/ngram/personal_ngram.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
const NgramWeights kWeights;

// The derived parts recomputed from the counts: every operation must leave them equal.
void expect_consistent(const PersonalNgram& table) {
  const PersonalNgram rebuilt = PersonalNgram::from_counts(table.bigrams(), table.trigrams());
  EXPECT_EQ(table.context_totals(), rebuilt.context_totals());
  EXPECT_EQ(table.word_totals(), rebuilt.word_totals());
  EXPECT_EQ(table.trigram_context_totals(), rebuilt.trigram_context_totals());
  EXPECT_EQ(table.total(), rebuilt.total());
  EXPECT_EQ(table.pair_count(), rebuilt.pair_count());
}

TEST(PersonalNgramTest, AnEmptyTableChangesNothing) {
  const PersonalNgram table;
  EXPECT_EQ(table.adjust_score({.previous = "我"}, "们", -3.5, kWeights), -3.5);
  EXPECT_EQ(table.adjust_score({}, "们", -3.5, kWeights), -3.5);
  EXPECT_EQ(table.count(std::nullopt, "我"), 0u);
  EXPECT_EQ(table.pair_count(), 0u);
  EXPECT_EQ(table.to_tsv(), "");
}

TEST(PersonalNgramTest, AdditionsThatCannotBeStoredChangeNothing) {
  PersonalNgram table;
  table.add_transition({.previous = "我"}, "", 3);
  table.add_transition({.previous = "我"}, "们", 0);
  // A row break inside any word would corrupt user-ngram.tsv.
  table.add_transition({.previous = "我"}, "a\tb", 1);
  table.add_transition({.previous = "a\nb"}, "们", 1);
  table.add_transition({.previous = "我", .earlier = "x\ry"}, "们", 1);
  EXPECT_EQ(table, PersonalNgram());
}

TEST(PersonalNgramTest, CountsBigramsUnderTheSentenceStartAndTrigramsUnderTheirPair) {
  PersonalNgram table;
  table.add_transition({}, "我", 1);
  EXPECT_EQ(table.count(std::nullopt, "我"), 1u);
  EXPECT_EQ(table.count("<s>", "我"), 1u);
  EXPECT_THAT(table.trigrams(), IsEmpty());

  table.add_transition({.previous = "我"}, "们", 2);
  table.add_transition({.previous = "们", .earlier = "我"}, "好", 1);
  EXPECT_EQ(table.to_tsv(), "<s>\t我\t1\n"
                            "们\t好\t1\n"
                            "我\t们\t2\n"
                            "<s>\t我\t们\t2\n"
                            "我\t们\t好\t1\n");
  EXPECT_EQ(table.pair_count(), 5u);
  EXPECT_EQ(table.total(), 4u);
  EXPECT_EQ(table.word_total("们"), 2u);
  expect_consistent(table);
}

TEST(PersonalNgramTest, CountsSaturateInsteadOfWrapping) {
  PersonalNgram table;
  table.add_transition({.previous = "我"}, "们", kMaxCount);
  table.add_transition({.previous = "我"}, "们", 5);
  table.add_transition({.previous = "我"}, "的", 1);
  EXPECT_EQ(table.count("我", "们"), kMaxCount);
  EXPECT_EQ(table.context_totals().at("我"), kMaxCount);
  EXPECT_EQ(table.word_totals().at("们"), kMaxCount);
  EXPECT_EQ(table.total(), std::uint64_t{kMaxCount} + 1);
}

TEST(PersonalNgramTest, RemovingTakesBackNoMoreThanWasStored) {
  PersonalNgram table;
  table.add_transition({.previous = "我", .earlier = "你"}, "们", 3);
  table.add_transition({.previous = "我", .earlier = "你"}, "的", 1);
  table.remove_transition({.previous = "我", .earlier = "你"}, "们", 1);
  EXPECT_EQ(table.count("我", "们"), 2u);
  expect_consistent(table);

  table.remove_transition({.previous = "我", .earlier = "你"}, "们", 10);
  EXPECT_EQ(table.count("我", "们"), 0u);
  EXPECT_EQ(table.total(), 1u);
  EXPECT_EQ(table.to_tsv(), "我\t的\t1\n你\t我\t的\t1\n");
  expect_consistent(table);

  table.remove_transition({.previous = "我", .earlier = "你"}, "的", 1);
  EXPECT_EQ(table, PersonalNgram());
  // Nothing to take back: nothing happens.
  table.remove_transition({.previous = "我"}, "的", 1);
  EXPECT_EQ(table, PersonalNgram());
}

TEST(PersonalNgramTest, ForgettingAWordRemovesItFromEveryPlace) {
  PersonalNgram table;
  table.add_transition({.previous = "好"}, "吃", 2);                  // 好 as a context
  table.add_transition({.previous = "很", .earlier = "我"}, "好", 3); // as the next word
  table.add_transition({.previous = "吃", .earlier = "好"}, "饭", 1); // as the earlier word
  table.add_transition({.previous = "吃", .earlier = "很"}, "饭", 4); // untouched
  table.add_transition({.previous = "好", .earlier = "很"}, "吃", 1); // as the previous word

  EXPECT_EQ(table.remove_word("好"), 3u + 3u); // 好 吃 and 很 好
  EXPECT_EQ(table.to_tsv(), "吃\t饭\t5\n很\t吃\t饭\t4\n");
  expect_consistent(table);
  EXPECT_EQ(table.remove_word("好"), 0u);
  EXPECT_EQ(table.remove_word("不在"), 0u);
}

TEST(PersonalNgramTest, AKnownContextWithAnUnseenWordLowersTheScoreByItsWeight) {
  // P is 0, so the result is H + ln(1 - mu) with mu = min(C1 / (C1 + 8), 0.5).
  struct Case {
    std::uint32_t context_total;
    double mu;
  };
  for (const Case c : {Case{1, 1.0 / 9.0}, Case{4, 1.0 / 3.0}, Case{8, 0.5}, Case{100, 0.5}}) {
    PersonalNgram table;
    table.add_transition({.previous = "我"}, "们", c.context_total);
    const double h = -2.0;
    EXPECT_NEAR(table.adjust_score({.previous = "我"}, "未见", h, kWeights),
                h + std::log(1.0 - c.mu), 1e-12)
        << c.context_total;
  }
  PersonalNgram table;
  table.add_transition({.previous = "我"}, "们", 8);
  EXPECT_NEAR(table.adjust_score({.previous = "我"}, "未见", -1.0, kWeights),
              -1.0 - std::numbers::ln2, 1e-12);
  // A context never seen leaves the score alone.
  EXPECT_EQ(table.adjust_score({.previous = "他"}, "们", -1.0, kWeights), -1.0);
  EXPECT_EQ(table.adjust_score({}, "们", -1.0, kWeights), -1.0);
}

TEST(PersonalNgramTest, TheSentenceStartRowLeavesEveryScoreAlone) {
  // It pools the first words of unrelated inputs: one pick of 势 there must not put it before
  // the start of every input.
  PersonalNgram table;
  table.add_transition({}, "势", 2);
  table.add_transition({}, "势", 2);
  const double h = std::log(0.001);
  EXPECT_FALSE(table.adjusts_after({}));
  EXPECT_EQ(table.adjust_score({}, "势", h, kWeights), h);
  EXPECT_EQ(table.adjust_score({}, "是", h, kWeights), h);
}

TEST(PersonalNgramTest, AWordPickedOnceCountsAsUnseenUntilItIsCommittedAgain) {
  // One pick (counted 2) of 势 after 他: after 我 it is scaled like every word 我 never
  // preceded, so a slip does not reorder anything there; the second commit lets its unigram
  // share weigh in.
  PersonalNgram table;
  table.add_transition({.previous = "我"}, "们", 8);
  table.add_transition({.previous = "他"}, "势", 2);
  const double h = std::log(0.001);
  // After 你 我, which has no trigram, the bigram estimate stands.
  const Context after_wo{.previous = "我", .earlier = "你"};
  EXPECT_NEAR(table.adjust_score(after_wo, "势", h, kWeights), h + std::log(0.5), 1e-12);
  table.add_transition({.previous = "他"}, "势", 1);
  EXPECT_NEAR(table.adjust_score(after_wo, "势", h, kWeights),
              std::log(0.5 * 0.001 + 0.5 * (0.2 * 3.0 / 11.0)), 1e-12);
}

TEST(PersonalNgramTest, AWordCommittedOnceAfterAWordCountsInThatPairOnly) {
  // 家 once after 刚 到, as a sentence committed whole teaches it; 假 three times elsewhere.
  PersonalNgram table;
  table.add_transition({.previous = "刚", .earlier = "我"}, "到", 1);
  table.add_transition({.previous = "到", .earlier = "刚"}, "家", 1);
  table.add_transition({.previous = "家", .earlier = "到"}, "假", 3);
  const double h = std::log(0.001);
  // After 到 (its total 1, weight 1/9) 家 takes its bigram and trigram from the first commit,
  // without a unigram share: 0.8 × 1 × 0.75 + (1 - 0.75) = 0.85.
  EXPECT_NEAR(table.adjust_score({.previous = "到", .earlier = "刚"}, "家", h, kWeights),
              std::log(8.0 / 9.0 * 0.001 + 0.85 / 9.0), 1e-12);
  // The settled 假 has only its unigram share there: 0.2 × 3/5, discounted by 0.75.
  EXPECT_NEAR(table.adjust_score({.previous = "到", .earlier = "刚"}, "假", h, kWeights),
              std::log(8.0 / 9.0 * 0.001 + 0.2 * 0.6 * 0.75 / 9.0), 1e-12);
  // After another word 家 has no pair and no unigram share yet.
  EXPECT_NEAR(table.adjust_score({.previous = "刚"}, "家", h, kWeights), h + std::log(8.0 / 9.0),
              1e-12);
}

TEST(PersonalNgramTest, BlendsTheBigramAndTheDiscountedTrigram) {
  PersonalNgram table;
  table.add_transition({.previous = "我们"}, "一起", 3);
  table.add_transition({.previous = "我们"}, "走", 1);
  const double h = std::log(0.1);
  // Bigram: 0.2 × 3/4 + 3 × 0.8 / 4 = 0.75. Trigram under (<s>, 我们): two words, 4 commits,
  // 3 of them 一起: 0.75 × (0.75 × 2 / 4) + (3 - 0.75) / 4 = 0.84375. Weight 4 / 12.
  EXPECT_NEAR(table.adjust_score({.previous = "我们"}, "一起", h, kWeights),
              std::log(2.0 / 3.0 * 0.1 + 0.84375 / 3.0), 1e-12);
  // Another earlier word has no trigram: the bigram estimate stands.
  EXPECT_NEAR(table.adjust_score({.previous = "我们", .earlier = "他"}, "一起", h, kWeights),
              std::log(2.0 / 3.0 * 0.1 + 0.75 / 3.0), 1e-12);
}

TEST(PersonalNgramTest, TheBlendNeverFallsBelowTheSmallestNormalDouble) {
  PersonalNgram table;
  table.add_transition({.previous = "我"}, "们", 8);
  const double floor = std::log(std::numeric_limits<double>::min());
  EXPECT_DOUBLE_EQ(floor, -708.3964185322641);
  const double minus_infinity = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(table.adjust_score({.previous = "我"}, "未见", minus_infinity, kWeights), floor);
  EXPECT_EQ(table.adjust_score({.previous = "我"}, "未见", std::nan(""), kWeights), floor);
}

// Bigrams under "<s>" with the given count for each of `n` words named prefix + number.
BigramCounts starting_words(std::string_view prefix, std::size_t n, std::uint32_t count,
                            BigramCounts counts = {}) {
  WordCounts& words = counts["<s>"];
  for (std::size_t i = 0; i < n; ++i) {
    words[std::string(prefix) + std::to_string(i)] = count;
  }
  return counts;
}

TEST(PersonalNgramTest, PrunesOnlyWhenTheTableGrowsPastItsLimit) {
  BigramCounts counts = starting_words("w", kMaxNgramEntries - 4, 1);
  counts["a"] = {{"x", 2}, {"y", 3}, {"z", 5}};
  TrigramCounts trigrams;
  trigrams["a"]["x"] = {{"y", 2}};
  PersonalNgram table = PersonalNgram::from_counts(counts, trigrams);
  ASSERT_EQ(table.pair_count(), kMaxNgramEntries);

  table.add_transition({}, "w0", 1); // no new entry: exactly the limit, no pruning
  EXPECT_EQ(table.pair_count(), kMaxNgramEntries);
  EXPECT_EQ(table.count(std::nullopt, "w0"), 2u);

  table.add_transition({}, "new", 1);
  // 1 disappears, 2 and 3 become 1, 5 becomes 2; the totals are computed again.
  EXPECT_EQ(table.to_tsv(), "<s>\tw0\t1\na\tx\t1\na\ty\t1\na\tz\t2\na\tx\ty\t1\n");
  EXPECT_EQ(table.total(), 5u);
  expect_consistent(table);
}

TEST(PersonalNgramTest, HalvesAgainWhenOneHalvingLeavesTheTableOverItsLimit) {
  // Half the entries at 4, half at 2: one halving drops nothing.
  BigramCounts counts = starting_words("a", kMaxNgramEntries / 2, 4);
  counts = starting_words("b", kMaxNgramEntries / 2, 2, std::move(counts));
  PersonalNgram table = PersonalNgram::from_counts(std::move(counts), {});
  table.add_transition({}, "extra", 2);

  EXPECT_EQ(table.pair_count(), kMaxNgramEntries / 2);
  EXPECT_EQ(table.count(std::nullopt, "a0"), 1u);
  EXPECT_EQ(table.count(std::nullopt, "b0"), 0u);
  EXPECT_EQ(table.total(), kMaxNgramEntries / 2);
  // The next addition finds the table within its limit and halves nothing.
  table.add_transition({}, "later", 1);
  EXPECT_EQ(table.count(std::nullopt, "a0"), 1u);
}

TEST(PersonalNgramTest, ReadsTheRowsOfItsFile) {
  const auto parsed = PersonalNgram::from_tsv("# 岚舟个人 n-gram：前词\t后词\t次数，句首用 <s>\n"
                                              "<s>\t我\t+5\n"
                                              "\n"
                                              "我\t们\t-5\n"
                                              "我\t们\t5x\n"
                                              "我\t们\t4294967296\n"
                                              "我\t们\t\n"
                                              "我\t\t3\n"
                                              "我\t的\t0\n"
                                              "我\t们\n"
                                              "a\tb\tc\td\t1\n"
                                              "我\t们\t2\r\n"
                                              "  我\t们\t1  \n"
                                              "<s>\t我\t们\t4294967295\n"
                                              "<s>\t我\t们\t1");
  EXPECT_THAT(parsed.bad_lines, ElementsAre(4, 5, 6, 7, 10, 11));
  EXPECT_EQ(parsed.table.to_tsv(), "<s>\t我\t5\n我\t们\t3\n<s>\t我\t们\t4294967295\n");
  EXPECT_EQ(parsed.table.pair_count(), 3u);
  expect_consistent(parsed.table);
}

TEST(PersonalNgramTest, WritesSortedRowsThatReadBackToTheSameTable) {
  PersonalNgram table;
  table.add_transition({.previous = "b"}, "z", 1);
  table.add_transition({.previous = "b"}, "a", 2);
  table.add_transition({.previous = "a", .earlier = "c"}, "b", 3);
  table.add_transition({}, "中", 4);
  const std::string text = table.to_tsv();
  EXPECT_EQ(text, "<s>\t中\t4\n"
                  "a\tb\t3\n"
                  "b\ta\t2\n"
                  "b\tz\t1\n"
                  "<s>\tb\ta\t2\n"
                  "<s>\tb\tz\t1\n"
                  "c\ta\tb\t3\n");
  const auto parsed = PersonalNgram::from_tsv(text);
  EXPECT_THAT(parsed.bad_lines, IsEmpty());
  EXPECT_EQ(parsed.table, table);
}

} // namespace
} // namespace kestrune::core
