// PersonalGlossary: the glosses the cloud filled in for words the installed glossary lacks,
// kept in the per-user file user-glossary-{zh,en,ja}.tsv (the glossary TSV form behind a
// comment header and the escapes line, editable by hand, with "\|" and "\\" for a "|" or
// backslash of a text). It is read once at start-up and rewritten whole, through the atomic
// write, only when it holds changes.
//
//   auto personal = translate::open_personal_glossary(language, user_folder / name);
//   personal.remember_personal_gloss("猫", gloss);
//   if (auto saved = personal.save_personal_glossary(); !saved) warn(saved.error());
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kestrune/core/candidate/language.h"
#include "kestrune/core/candidate/translation.h"
#include "kestrune/translate/internal/text_hash.h"
#include "kestrune/translate/translate_error.h"

namespace kestrune::translate {

class PersonalGlossary {
public:
  using WordMap =
      std::unordered_map<std::string, core::Translation, internal::TextHash, std::equal_to<>>;

  // No path: memory only, nothing is ever written.
  PersonalGlossary(core::Language language, std::optional<std::filesystem::path> path,
                   WordMap words = {})
      : path_(std::move(path)), words_(std::move(words)), language_(language) {}

  // Takes the gloss when it is of this glossary's language and has a sense; a word that is
  // empty or holds a TAB, CR or LF (or a sense that does), or any gloss whose line would read
  // back otherwise after a restart, is dropped, since the file could not keep it.
  void remember_personal_gloss(std::string_view word, core::Translation translation);
  // A copy of the word's gloss; exact, byte-for-byte match.
  std::optional<core::Translation> lookup_personal_gloss(std::string_view word) const;
  // Writes the file when there is one and it is behind the map; Io on a failed write, after
  // which the glossary stays dirty and the next save writes again.
  std::expected<void, TranslateError> save_personal_glossary();

  core::Language language() const { return language_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }
  bool dirty() const { return dirty_; }
  std::size_t size() const { return words_.size(); }

private:
  std::optional<std::filesystem::path> path_;
  WordMap words_;
  bool dirty_ = false;
  core::Language language_;
};

// The header line of the file, with the language code ("zh", "en", "ja") in it.
std::string personal_glossary_header(core::Language language);

// The comment line, after the header, that says the file's texts escape "|" and "\". Files
// written before the escapes lack it and are read as they stand, so that a backslash in them
// keeps meaning itself; a file rewritten from one gets the line and means the same.
inline constexpr std::string_view kPersonalGlossaryEscapesLine =
    "# 译词和读音里的 | 写作 \\|，\\ 写作 \\\\";

// Never fails: a missing file gives an empty glossary that will be written to `path`; an
// unreadable one gives a memory-only glossary after a WARN; bad lines are skipped with a WARN.
PersonalGlossary open_personal_glossary(core::Language language, const std::filesystem::path& path);

PersonalGlossary new_memory_personal_glossary(core::Language language);

// The word map of a file's text, with escapes only when the escapes line stands among the
// comments before its first word; a line without a word or a sense is skipped with a WARN.
PersonalGlossary::WordMap parse_personal_glossary(core::Language language, std::string_view text);

// The file's text: the header, the escapes line, then one line per word in byte order of the
// words.
std::string render_personal_glossary(core::Language language,
                                     const PersonalGlossary::WordMap& words);

} // namespace kestrune::translate
