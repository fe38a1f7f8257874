// Translator: a source of glosses, and NoopTranslator. The engine holds two: `translator`, the
// glossary of the user's learning language together with the personal glossary, and
// `glossary`, the English-to-Chinese glossary used for English candidates.
#pragma once

#include <optional>
#include <string_view>

#include "kestrune/core/candidate/language.h"
#include "kestrune/core/candidate/translation.h"

namespace kestrune::core {

class Translator {
public:
  virtual ~Translator() = default;

  // The language of the glosses it produces.
  virtual Language language() const = 0;
  virtual std::optional<Translation> lookup_gloss(std::string_view word) const = 0;
  // Stores a gloss the cloud filled in the personal glossary.
  virtual void add_personal_glosses(std::string_view word, Translation translation) = 0;
  // Writes the personal glossary; reports its own failure.
  virtual void save() = 0;
};

class NoopTranslator final : public Translator {
public:
  Language language() const override { return Language::Chinese; }
  std::optional<Translation> lookup_gloss(std::string_view) const override { return std::nullopt; }
  void add_personal_glosses(std::string_view, Translation) override {}
  void save() override {}
};

} // namespace kestrune::core
