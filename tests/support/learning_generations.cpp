/*
 * Builds, writes and identifies numbered sets of file contents. make_generation derives a whole
 * Generation from the number g alone, so the same g gives the same content; write_generation hands
 * its parts to the writers one file at a time; generation_of goes the other way and recovers the
 * number from one file's text.
 */
#include "tests/support/learning_generations.h"

#include "kestrune/platform/config_rewrite.h"
#include "kestrune/platform/internal/config_reader.h"

namespace kestrune::test_support::generations {
namespace {

// These and the numbers passed to path() in write_generation are positions in kFiles, so
// reordering that array means changing them too.
constexpr std::size_t kUsage = 6;
constexpr std::size_t kConfig = 8;
constexpr learning::CalendarDate kFirstDay{2026, 1, 1};

} // namespace

Generation make_generation(std::uint64_t g) {
  // The closing '#' marks where the number ends, which lets generation_of cut it out of a row.
  const std::string tag = "gen" + std::to_string(g) + "#";
  // Keeps the derived counts small: n is at most 99999, so n + i + 1 below stays within 100199.
  // Generation 100007 gets n = 7 but keeps the tag gen100007#.
  const auto n = static_cast<std::uint32_t>(g % 100000);
  Generation out;
  out.x = n;
  out.choices = {{tag, 1}};
  out.words = {{std::string(kUserWord), "lan zhou"}, {tag, "gen"}};
  out.input_choices = {{"nihao", {{tag, n + 1}}}};
  out.english = {{tag, {tag, n + 1}}};
  out.typos = {{"nihoa", {{tag, n + 1}}}};
  out.ngram = "<s>\t" + tag + "\t1\n";
  out.vocabulary = {{{"en", tag}, {.times_seen = 1, .commits = n}}};
  // Some hundreds of rows a file, so that a kill often comes inside a write.
  for (std::uint32_t i = 0; i < 200; ++i) {
    const std::string word = "词" + std::to_string(i);
    out.choices[word] = n + i;
    out.words["用户" + word] = "yong hu ci";
    out.input_choices["ci" + std::to_string(i)][word] = n + i + 1;
    out.english["word" + std::to_string(i)] = {"Word" + std::to_string(i), n + i + 1};
    out.typos["cii" + std::to_string(i)]["ci" + std::to_string(i)] = n + i + 1;
    out.ngram += word + "\t" + tag + "\t" + std::to_string(i + 1) + "\n";
    out.vocabulary[{"ja", word}] = {.times_seen = n, .commits = i};
  }
  for (int day = 1; day <= 28; ++day) {
    // Usage rows have no tag, so hanzi carries g itself, unreduced.
    out.usage[{2026, 1, day}] = {.hanzi = g, .zh_words = g + 1, .en_words = 2, .commits = 3};
  }
  return out;
}

// The writers' results are dropped, so a failed write does not keep the later files from being
// written.
void write_generation(const std::filesystem::path& folder, const Generation& generation) {
  const auto path = [&](std::size_t i) { return folder / kFiles[i]; };
  (void)learning::write_choice_counts_tsv(path(0), generation.choices);
  (void)learning::write_user_words_tsv(path(1), generation.words);
  (void)learning::write_ngram_tsv(path(2), generation.ngram);
  (void)learning::write_input_choices_tsv(path(3), generation.input_choices);
  (void)learning::write_english_tsv(path(4), generation.english);
  (void)learning::write_typos_tsv(path(5), generation.typos);
  (void)learning::write_usage_tsv(path(kUsage), generation.usage);
  (void)learning::write_vocabulary_tsv(path(7), generation.vocabulary);
  (void)platform::set_config_integer(path(kConfig), "status_bar", "x", generation.x);
}

std::optional<std::uint64_t> generation_of(std::size_t file, const std::string& text) {
  if (file == kUsage) {
    const auto days = learning::parse_usage_tsv(text);
    const auto it = days.find(kFirstDay);
    return it == days.end() ? std::nullopt : std::optional(it->second.hanzi);
  }
  // The config holds x, which is n, so the answer here is g modulo 100000: generation 100007 reads
  // back as 7.
  if (file == kConfig) {
    const auto config = platform::internal::read_config_text(text);
    return config && config->status_bar.x ? std::optional<std::uint64_t>(*config->status_bar.x)
                                          : std::nullopt;
  }
  const std::size_t at = text.find("gen");
  const std::size_t end = text.find('#', at);
  // An empty number is refused too, since std::stoull throws on it. In "gen12#" at is 0 and end is
  // 5, so two characters from position 3 give 12.
  if (at == std::string::npos || end == std::string::npos || end == at + 3) {
    return std::nullopt;
  }
  return std::stoull(text.substr(at + 3, end - at - 3));
}

} // namespace kestrune::test_support::generations
