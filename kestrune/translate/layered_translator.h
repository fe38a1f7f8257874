// LayeredTranslator: the engine's Translator of the learning language: the personal glossary
// in front of the installed glossary, so a gloss the cloud filled in shows from then on and
// is saved with the other learning data.
//
//   auto translator = std::make_unique<translate::LayeredTranslator>(
//       std::move(*glossary), translate::open_personal_glossary(language, path));
//   engine = std::move(engine).with_translator(std::move(translator));
#pragma once

#include <optional>
#include <string_view>

#include "kestrune/core/engine/components/translator.h"
#include "kestrune/translate/glossary.h"
#include "kestrune/translate/personal_glossary.h"

namespace kestrune::translate {

class LayeredTranslator final : public core::Translator {
public:
  LayeredTranslator(GlossTable glossary, PersonalGlossary personal)
      : glossary_(std::move(glossary)), personal_(std::move(personal)) {}

  // The installed glossary's language.
  core::Language language() const override { return glossary_.language(); }
  // The personal gloss when there is one, else the installed one.
  std::optional<core::Translation> lookup_gloss(std::string_view word) const override;
  void add_personal_glosses(std::string_view word, core::Translation translation) override;
  // Saves the personal glossary; a failure is logged here and goes no further.
  void save() override;

  const GlossTable& glossary() const { return glossary_; }
  const PersonalGlossary& personal_glossary() const { return personal_; }

private:
  GlossTable glossary_;
  PersonalGlossary personal_;
};

} // namespace kestrune::translate
