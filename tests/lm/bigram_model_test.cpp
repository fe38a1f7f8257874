/*
 * Checks the word-pair model: its scores, its text parser and its binary container. Text goes
 * through parse_language_model_tsv to a BigramModel; ModelParts copies such a model's tables out,
 * and a container builder turns them into the bytes that map_language_model opens. Expected scores
 * are ln of 0.8 × pair count / count of the previous word + 0.2 × word count / total, where the
 * total leaves out "<s>"; an unknown previous word gives the plain share of the word. Changed
 * tables then show which check refuses a broken container, and with what message.
 */
#include "kestrune/lm/bigram_model.h"

#include "kestrune/base/env.h"
#include "kestrune/base/log.h"
#include "kestrune/format/hash_index.h"
#include "tests/support/temp_dir.h"
#include "tools/container_writer/container_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::lm {
namespace {

using kestrune::testing::TempDir;

constexpr format::SectionTag kWord = format::section_tag("WORD");
constexpr format::SectionTag kEntr = format::section_tag("ENTR");
constexpr format::SectionTag kHash = format::section_tag("HASH");
constexpr format::SectionTag kOffs = format::section_tag("OFFS");
constexpr format::SectionTag kSucc = format::section_tag("SUCC");

// Without "<s>" the total is 6 + 4 = 10. The scores expected later come from these numbers: 我
// after the start is 0.8 × 5/10 + 0.2 × 6/10 = 0.52, and 们 after 我 is 0.8 × 3/6 + 0.2 × 4/10 =
// 0.48.
const std::string kExampleUnigram = "<s>\t10\n我\t6\n们\t4\n";
const std::string kExampleBigram = "<s>\t我\t5\n我\t们\t3\n";

// The five sections of a LanguageModel container, as a producer would write them.
struct ModelParts {
  // The text of all words, joined in id order without separators; an entry gives the offset and
  // byte length of its word in it.
  std::string words;
  std::vector<WordRecord> entries;
  std::vector<std::uint32_t> hash;
  // One more than there are words: the successors of word i lie from offsets[i] up to, not
  // including, offsets[i + 1]. The example gives {0, 1, 2, 2}, as 们 has none.
  std::vector<std::uint32_t> offsets;
  std::vector<SuccessorRecord> successors;

  // Copies out of the views, so that a test can change one table and leave the model as it was.
  static ModelParts of(const BigramModel& model) {
    const auto copy = [](const auto& view) {
      const auto records = view.records();
      return std::vector(records.begin(), records.end());
    };
    return {std::string(model.words().as_str()), copy(model.entries()), copy(model.hash()),
            copy(model.offsets()), copy(model.successors())};
  }

  // Writes the tables as they stand, with no check that they agree, which is how the tests get
  // inconsistent containers.
  std::string bytes() const {
    tools::ContainerBuilder builder(format::ContainerKind::LanguageModel,
                                    {.name = "test model", .entries = entries.size()});
    builder.add_section(kWord, words);
    builder.add_table(kEntr, std::span<const WordRecord>(entries));
    builder.add_table(kHash, std::span<const std::uint32_t>(hash));
    builder.add_table(kOffs, std::span<const std::uint32_t>(offsets));
    builder.add_table(kSucc, std::span<const SuccessorRecord>(successors));
    return builder.bytes();
  }
};

// ASSERT macros need a function that returns void, so a helper that returns a model throws
// instead, and the test stops there.
BigramModel must_parse(std::string_view unigram, std::string_view bigram) {
  auto model = parse_language_model_tsv(unigram, bigram);
  if (!model) {
    throw std::runtime_error(to_string(model.error())); // reported as the test's failure
  }
  return std::move(*model);
}

BigramModel must_map(const TempDir& dir, const BigramModel& parsed) {
  auto model = map_language_model(dir.write("lm.zk", ModelParts::of(parsed).bytes()));
  if (!model) {
    throw std::runtime_error(to_string(model.error())); // reported as the test's failure
  }
  return std::move(*model);
}

std::string parse_error(std::string_view unigram, std::string_view bigram) {
  auto model = parse_language_model_tsv(unigram, bigram);
  return model ? std::string("ok") : to_string(model.error());
}

// Without the variable the path is relative, so the test must then be run from the folder that
// holds tests/.
std::filesystem::path example_fixture(std::string_view name) {
  const auto root = base::get_env("KESTRUNE_FIXTURES");
  return std::filesystem::path(root ? *root : std::string("tests/fixtures")) / "lm" / "example" /
         name;
}

TEST(BigramModel, ExampleScoresInEveryForm) {
  TempDir dir;
  const BigramModel parsed = must_parse(kExampleUnigram, kExampleBigram);
  const BigramModel mapped = must_map(dir, parsed);
  auto loaded =
      load_language_model_tsv(example_fixture("lm-unigram.tsv"), example_fixture("lm-bigram.tsv"));
  ASSERT_TRUE(loaded) << to_string(loaded.error());

  struct Case {
    const char* what;
    std::optional<std::string_view> previous;
    std::string_view word;
    std::optional<double> score;
  };
  // 我 after 们 has no pair and keeps 0.2 × 6/10 = 0.12, while 我 after the unknown 他 is not weighted
  // down and scores the full 6/10. An unknown word has no score at all, whatever came before it.
  const std::vector<Case> cases = {
      {"after the sentence start: ln(0.52)", std::nullopt, "我", -0.6539264674066639},
      {"a seen pair: ln(0.48)", "我", "们", -0.7339691750802002},
      {"an unseen pair: ln(0.11999999999999997)", "们", "我", -2.1202635362000914},
      {"an unknown previous word: ln(0.6)", "他", "我", -0.5108256237659907},
      {"an unknown word", std::nullopt, "他", std::nullopt},
      {"an unknown word after a known one", "我", "他", std::nullopt},
  };
  for (const auto& [form, model] : std::vector<std::pair<const char*, const BigramModel*>>{
           {"text", &parsed}, {"container", &mapped}, {"files", &*loaded}}) {
    EXPECT_EQ(model->word_count(), 3u) << form;
    EXPECT_EQ(model->bigram_count(), 2u) << form;
    EXPECT_EQ(model->total(), 10.0) << form;
    EXPECT_EQ(model->start_id(), 0u) << form;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form) + ": " + c.what);
      // Compared exactly, not within a tolerance: the three forms must do the same arithmetic on
      // the same counts.
      EXPECT_EQ(model->transition_score(c.previous, c.word), c.score);
    }
  }
}

TEST(BigramModel, DegenerateModelsStillScore) {
  // The logarithm of the smallest normal double, about 2.2e-308: a probability of 0 is raised to
  // it, so the score stays finite.
  const double ln_min = -708.3964185322641;

  const BigramModel zero = must_parse("<s>\t0\n我\t0\n们\t0\n", "<s>\t我\t0\n我\t们\t0\n");
  EXPECT_EQ(zero.total(), 1.0);
  EXPECT_EQ(zero.transition_score(std::nullopt, "我"), ln_min);
  EXPECT_EQ(zero.transition_score("我", "们"), ln_min);

  const BigramModel no_start = must_parse("我\t6\n们\t4\n", "我\t们\t3\n");
  EXPECT_EQ(no_start.start_id(), std::nullopt);
  // With no "<s>" in the model a sentence start is treated like an unknown previous word: 6/10.
  EXPECT_EQ(no_start.transition_score(std::nullopt, "我"), -0.5108256237659907); // ln(0.6)
  EXPECT_EQ(no_start.transition_score("我", "们"), -0.7339691750802002);         // ln(0.48)

  // "<s>" alone is left out of the total, which then becomes 1.
  const BigramModel only_start = must_parse("<s>\t5\n", "");
  EXPECT_EQ(only_start.total(), 1.0);
  // ln(5 × 0.19999999999999996); the last digit of a logarithm this close to 0 is the C
  // library's own.
  EXPECT_DOUBLE_EQ(*only_start.transition_score(std::nullopt, "<s>"), -2.2204460492503136e-16);
}

TEST(BigramModel, ScoresAreNotClampedFromAbove) {
  // The pair outweighs the unigram share: P can exceed what ln(Pu) gives, and even 1.
  const BigramModel model = must_parse("a\t1\nb\t1\n", "a\tb\t5\n");
  // 0.8 × 5/1 + 0.2 × 1/2 = 4.1: the pair count may exceed the count of its first word, and
  // nothing brings the result back to 1.
  EXPECT_DOUBLE_EQ(*model.transition_score("a", "b"), 1.410986973710262); // ln(4.1)
  EXPECT_GT(*model.transition_score("a", "b"), 0.0);
}

TEST(ParseLanguageModelTsv, UnigramLines) {
  const std::string long_word(65536, 'w');
  struct Case {
    const char* what;
    std::string unigram;
    std::string error;
  };
  // White space at the end of a line goes before the TAB is looked for, so 我 followed by two TABs
  // has none left. Line numbers include comments and blank lines, so the bad line after one of
  // each is 3. The count 4294967296 is 2^32, one above the largest accepted, and the longest word
  // accepted is 65535 bytes.
  const std::vector<Case> cases = {
      {"a leading plus", "我\t+6\n", "ok"},
      {"white space around the count", "我\t 6\u3000\n", "ok"},
      {"no TAB", "我 6\n", "bad line 1 in lm-unigram.tsv: expected word<TAB>count"},
      {"a negative count", "# c\n\n我\t-1\n",
       "bad line 3 in lm-unigram.tsv: count is not a number"},
      {"a count of TABs only is trimmed away with the line", "我\t\t\n",
       "bad line 1 in lm-unigram.tsv: expected word<TAB>count"},
      {"a further TAB", "我\t6\tx\n", "bad line 1 in lm-unigram.tsv: count is not a number"},
      {"a count above u32", "我\t4294967296\n",
       "bad line 1 in lm-unigram.tsv: count is not a number"},
      {"a word too long", long_word + "\t1", "bad line 1 in lm-unigram.tsv: word too long"},
      {"the count is checked first", long_word + "\tx",
       "bad line 1 in lm-unigram.tsv: count is not a number"},
      {"the largest word", std::string(65535, 'w') + "\t1", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_error(c.unigram, ""), c.error);
  }
}

TEST(ParseLanguageModelTsv, TheFirstLineOfAWordGivesItsIdAndCount) {
  // Ids are given by first appearance: 我 is 2, and its second line neither takes an id nor changes
  // the count, so 们 gets 3. The total is 2 + 3 + 4 = 9, without the 1 of "<s>" and without the 90.
  const BigramModel model = must_parse("<s>\t1\n你\t2\n我\t3\n#\n\n\n\n\n我\t90\n们\t4\n", "");
  EXPECT_EQ(model.word_count(), 4u);
  EXPECT_EQ(model.find_word("我"), 2u);
  EXPECT_EQ(model.find_word("们"), 3u);
  EXPECT_EQ(model.entries().records()[2].count, 3u);
  EXPECT_EQ(model.total(), 9.0);
}

TEST(ParseLanguageModelTsv, WordsAreKeptAsWritten) {
  const BigramModel model = must_parse("\xEF\xBB\xBF<s>\t10\n我 \t3\n", "");
  EXPECT_EQ(model.find_word("<s>"), std::nullopt);
  EXPECT_EQ(model.find_word("\xEF\xBB\xBF<s>"), 0u) << "a byte-order mark stays part of the word";
  EXPECT_EQ(model.start_id(), std::nullopt);
  EXPECT_EQ(model.find_word("我 "), 1u) << "white space before the TAB stays part of the word";
  EXPECT_EQ(model.find_word("我"), std::nullopt);
}

TEST(ParseLanguageModelTsv, BigramLines) {
  const std::string unigram = "<s>\t10\n我\t6\n们\t4\n";
  struct Case {
    const char* what;
    std::string bigram;
    std::string error;
  };
  // The count is the third field and is checked before unknown words are skipped: a bad count is
  // an error even if neither word is known, while a good line with an unknown word is passed over.
  // Fields after the third are ignored here, whereas a further TAB in the unigram file is an
  // error.
  const std::vector<Case> cases = {
      {"one TAB on line 7", "#\n\n\n\n\n\n我\t们\n",
       "bad line 7 in lm-bigram.tsv: expected word<TAB>word<TAB>count"},
      {"no TAB", "我们3\n", "bad line 1 in lm-bigram.tsv: expected word<TAB>word<TAB>count"},
      {"a bad count", "我\t们\tx\n", "bad line 1 in lm-bigram.tsv: count is not a number"},
      {"a bad count of unknown words", "他\t她\t-1\n",
       "bad line 1 in lm-bigram.tsv: count is not a number"},
      {"an empty count", "我\t们\t\t3\n", "bad line 1 in lm-bigram.tsv: count is not a number"},
      {"extra fields after the count", "我\t们\t3\textra\tmore\n", "ok"},
      {"unknown words are skipped", "我\t他\t3\n他\t我\t3\n", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_error(unigram, c.bigram), c.error);
  }
}

TEST(ParseLanguageModelTsv, BuildsSortedRowsOfSuccessors) {
  // Ids are a 0, b 1, c 2, d 3. Offsets {0, 2, 2, 4, 4} give a the successors 0 and 1, b none, c
  // the successors 2 and 3, and d none. The rows come out sorted by id though the lines are not.
  const BigramModel model = must_parse("a\t1\nb\t1\nc\t1\nd\t1\n",
                                       "c\ta\t7\na\tc\t2\nc\tb\t4\na\tb\t1\nx\ta\t9\na\tc\t8\n");
  const auto offsets = model.offsets().records();
  EXPECT_EQ(std::vector(offsets.begin(), offsets.end()),
            (std::vector<std::uint32_t>{0, 2, 2, 4, 4}));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
  for (const SuccessorRecord& s : model.successors().records()) {
    rows.emplace_back(s.word_id, s.count);
  }
  // a: b 1, c 2 (a pair written twice keeps one count, not the sum); c: a 7, b 4.
  EXPECT_EQ(rows,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {2, 2}, {0, 7}, {1, 4}}));
  // Six lines make four pairs: x is not in the unigrams, and the second line of a and c adds none.
  EXPECT_EQ(model.bigram_count(), 4u);
}

TEST(ParseLanguageModelTsv, LogsTheLoadAtDebug) {
  base::ScopedLogCapture logs;
  must_parse(kExampleUnigram, kExampleBigram);
  const auto events = logs->with_message("语言模型加载完成");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Debug);
  EXPECT_EQ(events[0].target, "kestrune_lm::bigram_model");
  EXPECT_EQ(*events[0].field("words"), "3");
  EXPECT_EQ(*events[0].field("bigrams"), "2");
}

TEST(LoadLanguageModelTsv, ReadFailuresAreIoErrors) {
  TempDir dir;
  const auto unigram = dir.write("lm-unigram.tsv", kExampleUnigram);
  const auto bigram = dir.write("lm-bigram.tsv", kExampleBigram);
  // The byte 0xFF cannot occur in UTF-8, so the file exists but is no valid text, and that too is
  // reported as an io error.
  const auto bad = dir.write("bad.tsv", "我\t\xff\n");
  const auto text = [](const auto& result) {
    return result ? std::string("ok") : to_string(result.error());
  };
  EXPECT_EQ(text(load_language_model_tsv(unigram, bigram)), "ok");
  EXPECT_TRUE(text(load_language_model_tsv(dir / "missing.tsv", bigram)).starts_with("io error: "));
  EXPECT_TRUE(
      text(load_language_model_tsv(unigram, dir / "missing.tsv")).starts_with("io error: "));
  EXPECT_TRUE(text(load_language_model_tsv(bad, bigram)).starts_with("io error: "));
  EXPECT_TRUE(text(load_language_model_tsv(unigram, dir.path())).starts_with("io error: "));
  // A bad line names the fixed file name, not the path read.
  const auto odd = dir.write("other.tsv", "我\n");
  EXPECT_EQ(text(load_language_model_tsv(odd, bigram)),
            "bad line 1 in lm-unigram.tsv: expected word<TAB>count");
}

TEST(MapLanguageModel, MapsAContainerWithItsMetadata) {
  TempDir dir;
  base::ScopedLogCapture logs;
  const BigramModel model = must_map(dir, must_parse(kExampleUnigram, kExampleBigram));
  ASSERT_TRUE(model.metadata());
  EXPECT_EQ(model.metadata()->name, "test model");
  // ModelParts::bytes puts the number of words here, "<s>" included.
  EXPECT_EQ(model.metadata()->entries, 3u);
  EXPECT_TRUE(model.entries().is_mapped());
  const auto events = logs->with_message("语言模型已映射");
  // must_parse ran under the same capture, but its log line has another message and is left out.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Debug);
  EXPECT_EQ(events[0].target, "kestrune_lm::bigram_model");
  EXPECT_EQ(*events[0].field("words"), "3");
  EXPECT_EQ(*events[0].field("bigrams"), "2");
  EXPECT_EQ(*events[0].field("name"), "test model");
}

TEST(MapLanguageModel, RefusedAndInconsistentContainers) {
  TempDir dir;
  // Words "<s>我们": <s> 0..3, 我 3..6, 们 6..9.
  const ModelParts valid = ModelParts::of(must_parse(kExampleUnigram, kExampleBigram));
  ASSERT_EQ(valid.words, "<s>我们");
  // Appends one more section after the five valid ones. It takes raw bytes, so it can hold text
  // that is not UTF-8 or a length that no whole number of records would give.
  const auto with_section = [&](format::SectionTag tag, std::string bytes) {
    tools::ContainerBuilder builder(format::ContainerKind::LanguageModel, {.name = "m"});
    builder.add_section(kWord, valid.words);
    builder.add_table(kEntr, std::span<const WordRecord>(valid.entries));
    builder.add_table(kHash, std::span<const std::uint32_t>(valid.hash));
    builder.add_table(kOffs, std::span<const std::uint32_t>(valid.offsets));
    builder.add_table(kSucc, std::span<const SuccessorRecord>(valid.successors));
    builder.add_section(tag, bytes); // of duplicate tags the last one is read
    return builder.bytes();
  };
  const auto without = [&](format::SectionTag left_out) {
    tools::ContainerBuilder builder(format::ContainerKind::LanguageModel, {.name = "m"});
    if (!(left_out == kWord))
      builder.add_section(kWord, valid.words);
    if (!(left_out == kEntr))
      builder.add_table(kEntr, std::span<const WordRecord>(valid.entries));
    if (!(left_out == kHash))
      builder.add_table(kHash, std::span<const std::uint32_t>(valid.hash));
    if (!(left_out == kOffs))
      builder.add_table(kOffs, std::span<const std::uint32_t>(valid.offsets));
    if (!(left_out == kSucc))
      builder.add_table(kSucc, std::span<const SuccessorRecord>(valid.successors));
    return builder.bytes();
  };
  const auto changed = [&](const std::function<void(ModelParts&)>& change) {
    ModelParts parts = valid;
    change(parts);
    return parts.bytes();
  };

  const std::string word_error = "corrupt language model file: word entry points outside the arena";
  const std::string hash_error =
      "corrupt language model file: hash index does not match the word table";
  const std::string csr_error = "corrupt language model file: CSR offsets are inconsistent";
  const std::string successor_error =
      "corrupt language model file: successor points outside the word table";
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // 们 starts at byte 6 of 9, so length 4 ends at 10, past the arena; 我 starts at 3, so length 2
  // ends inside its three bytes; offset 0xFFFFFFFF plus length 3 would wrap to 2 in 32 bits and
  // look in range. Ids run from 0 to 2, so the 3 put in a hash slot or a successor is the first id
  // outside the table.
  const std::vector<Case> cases = {
      {"the valid file", valid.bytes(), "ok"},
      {"a dictionary",
       tools::ContainerBuilder(format::ContainerKind::Dictionary, {.name = "d"}).bytes(),
       "language model file: wrong data kind: expected LanguageModel, found 1"},
      {"no WORD", without(kWord), "language model file: missing section WORD"},
      {"no ENTR", without(kEntr), "language model file: missing section ENTR"},
      {"no HASH", without(kHash), "language model file: missing section HASH"},
      {"no OFFS", without(kOffs), "language model file: missing section OFFS"},
      {"no SUCC", without(kSucc), "language model file: missing section SUCC"},
      {"WORD not UTF-8", with_section(kWord, "\xff"),
       "language model file: malformed section WORD: text is not valid UTF-8"},
      {"SUCC of 12 bytes", with_section(kSucc, std::string(12, '\0')),
       "language model file: malformed section SUCC: length is not a multiple of the element "
       "size or misaligned"},
      {"ENTR cut short", with_section(kEntr, std::string(30, '\0')),
       "language model file: malformed section ENTR: length is not a multiple of the element "
       "size or misaligned"},
      {"a word past the arena", changed([](ModelParts& p) { p.entries[2].text_length = 4; }),
       word_error},
      {"a word ending inside a character",
       changed([](ModelParts& p) { p.entries[1].text_length = 2; }), word_error},
      {"a word offset that would wrap",
       changed([](ModelParts& p) { p.entries[0].text_offset = 0xFFFFFFFF; }), word_error},
      {"a hash index of 24 slots",
       changed([](ModelParts& p) { p.hash.resize(24, format::kHashEmptySlot); }), hash_error},
      {"a hash index with a word missing", changed([](ModelParts& p) {
         *std::find(p.hash.begin(), p.hash.end(), 1u) = format::kHashEmptySlot;
       }),
       hash_error},
      {"a hash slot holding the word count",
       changed([](ModelParts& p) { *std::find(p.hash.begin(), p.hash.end(), 1u) = 3; }),
       hash_error},
      {"word count offsets instead of word count + 1",
       changed([](ModelParts& p) { p.offsets.pop_back(); }), csr_error},
      {"offsets that decrease", changed([](ModelParts& p) {
         // Length, start and end are right; the step from 2 down to 1 is what must be caught.
         p.offsets = {0, 2, 1, 2};
       }),
       csr_error},
      {"offsets that end before SUCC does", changed([](ModelParts& p) {
         // Never decreases, but ends at 1 with two successors stored.
         p.offsets = {0, 1, 1, 1};
       }),
       csr_error},
      {"offsets that do not start at 0 are not checked", changed([](ModelParts& p) {
         // Stays in order and ends at 2, so every row is in bounds; the first successor merely
         // belongs to no word.
         p.offsets = {1, 1, 2, 2};
       }),
       "ok"},
      {"a successor outside the word table",
       changed([](ModelParts& p) { p.successors[1].word_id = 3; }), successor_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static int counter = 0;
    auto model = map_language_model(dir.write("m" + std::to_string(counter++) + ".zk", c.bytes));
    EXPECT_EQ(model ? std::string("ok") : to_string(model.error()), c.error);
  }
  auto missing = map_language_model(dir / "missing.zk");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(to_string(missing.error()).starts_with("language model file: io error: "));
}

// Damaged bytes anywhere in a container give an error or a model that still scores within
// bounds; never a crash.
TEST(MapLanguageModel, DamagedContainersNeverBreakBounds) {
  TempDir dir;
  std::string unigram = "<s>\t100\n";
  std::string bigram;
  for (int i = 0; i < 40; ++i) {
    unigram += "w" + std::to_string(i) + "\t" + std::to_string(i + 1) + "\n";
    bigram += "<s>\tw" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
    // Multiplying by 7 modulo 40 reaches each word once, so each of the forty has one successor
    // and follows one of them.
    bigram += "w" + std::to_string(i) + "\tw" + std::to_string((i * 7) % 40) + "\t3\n";
  }
  const std::string valid = ModelParts::of(must_parse(unigram, bigram)).bytes();
  // The seed is fixed and the standard defines the numbers of std::mt19937, so a failing round
  // comes back in the next run.
  std::mt19937 random(5);
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = valid;
    const int damage = 1 + static_cast<int>(random() % 6);
    for (int d = 0; d < damage; ++d) {
      bytes[32 + random() % (bytes.size() - 32)] = static_cast<char>(random());
    }
    // The same file is written again in each round; the model of the round before is gone by then,
    // as it lives inside the loop body.
    auto model = map_language_model(dir.write("damaged.zk", bytes));
    if (!model) {
      continue;
    }
    ++opened;
    for (int i = 0; i < 40; ++i) {
      const std::string word = "w" + std::to_string(i);
      // In the undamaged model w(3i) leads to w(21i), which modulo 40 is w(i) for even i and
      // another word for odd i, so lookups that find a pair and lookups that miss are both run.
      const std::string previous = "w" + std::to_string((i * 3) % 40);
      (void)model->transition_score(std::nullopt, word);
      (void)model->transition_score(previous, word);
    }
  }
  // If no container had opened, the scoring above would not have run and the test would prove
  // nothing about it.
  EXPECT_GT(opened, 0);
}

TEST(LanguageModelError, DisplayTexts) {
  EXPECT_EQ(to_string(LanguageModelError::io("lm-unigram.tsv: denied")),
            "io error: lm-unigram.tsv: denied");
  EXPECT_EQ(to_string(LanguageModelError::bad_line(kBigramFileName, kExpectedBigram, 7)),
            "bad line 7 in lm-bigram.tsv: expected word<TAB>word<TAB>count");
  // A container that cannot be read gets the prefix "language model file: ", one whose tables
  // contradict each other gets "corrupt language model file: ".
  EXPECT_EQ(to_string(LanguageModelError::format_error(format::ContainerError::bad_magic())),
            "language model file: not a .zk file (bad magic)");
  EXPECT_EQ(to_string(LanguageModelError::corrupt(kOffsetsInconsistent)),
            "corrupt language model file: CSR offsets are inconsistent");
}

} // namespace
} // namespace kestrune::lm
