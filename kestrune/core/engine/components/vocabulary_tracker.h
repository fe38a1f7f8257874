// VocabularyTracker: the vocabulary book as the engine feeds it — which gloss words were shown
// and committed — and NoopVocabularyTracker. A gloss sense is marked fresh while its word was
// shown in fewer than 3 rounds; the no-op answers 4294967295, so nothing is ever fresh.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "kestrune/core/candidate/language.h"
#include "kestrune/core/engine/components/vocabulary_summary.h"

namespace kestrune::core {

class VocabularyTracker {
public:
  virtual ~VocabularyTracker() = default;

  // Rounds in which the gloss word was shown; 0 for an unknown word.
  virtual std::uint32_t times_seen(Language language, std::string_view word) const = 0;
  // One more round shown.
  virtual void record_seen(Language language, std::string_view word) = 0;
  // A candidate carrying the word was committed; `used` when the word itself was.
  virtual void record_committed(Language language, std::string_view word, bool used) = 0;
  // The user erased such a commit: one round seen, or one commit (and use), fewer.
  virtual void retract_seen(Language language, std::string_view word) = 0;
  virtual void retract_committed(Language language, std::string_view word, bool used) = 0;
  // Writes the book; reports its own failures.
  virtual void save() = 0;
  // For the settings program; the engine never asks.
  virtual VocabularySummary review_list(Language language) const = 0;
};

class NoopVocabularyTracker final : public VocabularyTracker {
public:
  std::uint32_t times_seen(Language, std::string_view) const override {
    return std::numeric_limits<std::uint32_t>::max();
  }
  void record_seen(Language, std::string_view) override {}
  void record_committed(Language, std::string_view, bool) override {}
  void retract_seen(Language, std::string_view) override {}
  void retract_committed(Language, std::string_view, bool) override {}
  void save() override {}
  VocabularySummary review_list(Language) const override { return {}; }
};

} // namespace kestrune::core
