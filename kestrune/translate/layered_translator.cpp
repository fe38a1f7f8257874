/*
 * Joins two glossaries: lookups try the personal one first, while additions and saves go to it
 * alone.
 */
#include "kestrune/translate/layered_translator.h"

#include "kestrune/base/log.h"

namespace kestrune::translate {
namespace {

constexpr std::string_view kLogTarget = "kestrune_translate::layered_translator";

} // namespace

std::optional<core::Translation> LayeredTranslator::lookup_gloss(std::string_view word) const {
  // A personal gloss replaces the installed one whole; senses of the two are not merged.
  if (auto personal = personal_.lookup_personal_gloss(word)) {
    return personal;
  }
  return glossary_.lookup_gloss(word);
}

void LayeredTranslator::add_personal_glosses(std::string_view word, core::Translation translation) {
  personal_.remember_personal_gloss(word, std::move(translation));
}

void LayeredTranslator::save() {
  if (auto saved = personal_.save_personal_glossary(); !saved) {
    base::log_warn(kLogTarget, "个人释义表保存失败", {{"error", to_string(saved.error())}});
  }
}

} // namespace kestrune::translate
