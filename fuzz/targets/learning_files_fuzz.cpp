// The learning records' files on any text: the frequency learner's six files, the usage
// statistics and the vocabulary book. Every reader takes what it can; the files the server
// renders from what was read read back as the same files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kestrune/core/ngram/personal_ngram.h"
#include "kestrune/learning/learning_files.h"
#include "kestrune/learning/usage_stats.h"
#include "kestrune/learning/vocabulary_book.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  learning::ChoiceCounts choices;
  (void)learning::parse_choice_counts(choices, text);
  learning::UserWords words;
  (void)learning::parse_user_words(words, text);
  learning::NestedCounts input_choices;
  (void)learning::parse_input_choices(input_choices, text);
  learning::EnglishWords english;
  (void)learning::parse_english_words(english, text);
  learning::NestedCounts typos;
  (void)learning::parse_typos(typos, text);

  const std::string ngram = core::PersonalNgram::from_tsv(text).table.to_tsv();
  const auto ngram_again = core::PersonalNgram::from_tsv(ngram);
  if (!ngram_again.bad_lines.empty() || ngram_again.table.to_tsv() != ngram) {
    std::abort();
  }

  const std::string usage = learning::usage_tsv_text(learning::parse_usage_tsv(text));
  if (learning::usage_tsv_text(learning::parse_usage_tsv(usage)) != usage) {
    std::abort();
  }

  const std::string vocabulary =
      learning::vocabulary_tsv_text(learning::parse_vocabulary_tsv(text));
  if (learning::vocabulary_tsv_text(learning::parse_vocabulary_tsv(vocabulary)) != vocabulary) {
    std::abort();
  }
  return 0;
}
