// Small fixtures of the sentence and scoring tests: a language model given as a table, so that
// every expected score can be worked out by hand, tiny dictionaries from text, and syllable
// positions written in a short notation.
#pragma once

#include <algorithm>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/env.h"
#include "kestrune/base/file_io.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/core/parser/fuzzy_pinyin.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable_variants.h"
#include "kestrune/dictionary/dictionary.h"

namespace kestrune::core::test {

// A word's score after a previous word is its pair score when the table has one ("previous
// word", "<s>" for the sentence start), else its unigram score; a word in neither is unknown.
class TableLanguageModel final : public NgramModel {
public:
  std::map<std::string, double, std::less<>> unigram;
  std::map<std::string, double, std::less<>> bigram;
  mutable int calls = 0;

  std::optional<double> transition_score(std::optional<std::string_view> previous,
                                         std::string_view word) const override {
    ++calls;
    const std::string pair = std::string(previous.value_or("<s>")) + " " + std::string(word);
    if (const auto it = bigram.find(pair); it != bigram.end()) {
      return it->second;
    }
    if (const auto it = unigram.find(word); it != unigram.end()) {
      return it->second;
    }
    return std::nullopt;
  }

  // Numbered as the default numbers texts; with `unknown_outside_tables`, unknown when
  // transition_score would never answer for it, as a real model's ids say of a name.
  bool unknown_outside_tables = false;
  LmWord word_id(std::string_view word) const override {
    const bool answered = !unknown_outside_tables || unigram.contains(word) ||
                          std::any_of(bigram.begin(), bigram.end(), [&](const auto& pair) {
                            return std::string_view(pair.first).ends_with(" " + std::string(word));
                          });
    return answered ? NgramModel::word_id(word) : kUnknownLmWord;
  }
};

// The text of the repository's sample dictionary (assets/sample/dict.tsv), found from the
// fixtures folder CTest names; empty, with a failure, when it cannot be read.
inline std::string sample_dictionary_tsv() {
  const auto fixtures = base::get_env("KESTRUNE_FIXTURES");
  const auto text = base::read_file(std::string(fixtures ? *fixtures : "tests/fixtures") +
                                    "/../../assets/sample/dict.tsv");
  EXPECT_TRUE(text) << "assets/sample/dict.tsv";
  return text ? *text : std::string();
}

// Lines of word, TAB, pinyin, TAB, frequency.
inline dictionary::Dictionary dictionary_of(std::string_view tsv) {
  auto parsed = dictionary::parse_dictionary_tsv(tsv);
  if (!parsed) {
    ADD_FAILURE() << dictionary::to_string(parsed.error());
    return {};
  }
  return std::move(*parsed);
}

// "ni hao*" gives a complete ni and an unfinished hao; "zhong|zong" lists variants, the first
// at cost 0, the others at the fuzzy cost ln 2.
inline std::vector<SyllableVariants> positions_of(std::string_view text) {
  std::vector<SyllableVariants> positions;
  if (text.empty()) {
    return positions;
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t space = text.find(' ', start);
    std::string_view item = text.substr(start, space == text.npos ? text.npos : space - start);
    SyllableVariants position;
    position.complete = !item.ends_with('*');
    if (!position.complete) {
      item.remove_suffix(1);
    }
    for (std::size_t v = 0; v <= item.size();) {
      const std::size_t bar = item.find('|', v);
      position.variants.push_back(
          {std::string(item.substr(v, bar == item.npos ? item.npos : bar - v)),
           position.variants.empty() ? 0.0 : kFuzzyVariantCost});
      if (bar == item.npos) {
        break;
      }
      v = bar + 1;
    }
    positions.push_back(std::move(position));
    if (space == text.npos) {
      break;
    }
    start = space + 1;
  }
  return positions;
}

// "ni hao*" as parsed syllables: * marks an unfinished one.
inline std::vector<PinyinSyllable> syllables_of(std::string_view text) {
  std::vector<PinyinSyllable> syllables;
  for (const SyllableVariants& position : positions_of(text)) {
    syllables.push_back({position.variants.front().text, position.complete});
  }
  return syllables;
}

} // namespace kestrune::core::test
