// What of the service's text may reach the user: candidates, the sentence after the preedit,
// a translation, the personal glossary and, through commits, the application's document. A
// service (or whatever answers in its place) is outside input, so its texts are bounded to what
// a candidate window can show and kept free of characters that would hide or reorder text or
// break the files that learn from it.
//
//   if (!internal::is_shown_text(text, internal::kMaxWordChars)) { /* drop the word */ }
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::predict::internal {

// The longest cloud word or question answer, in characters: a word on one candidate row.
inline constexpr std::size_t kMaxWordChars = 32;
// The longest sentence completion, shown after the preedit on the same line.
inline constexpr std::size_t kMaxSentenceChars = 64;
// The longest translation: above anything 200 reply tokens can carry, so no real answer is lost.
inline constexpr std::size_t kMaxTranslationChars = 1000;
// The longest reading of an answer or a gloss, shown beside its word.
inline constexpr std::size_t kMaxReadingChars = 64;

// C0 and C1 controls (DEL included), the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069), surrogates and the non-characters (U+FDD0 to U+FDEF and
// the last two code points of every plane).
bool is_unshown_code_point(char32_t c);

// True when `text` is valid UTF-8 of at most `max_chars` characters, none of them unshown.
bool is_shown_text(std::string_view text, std::size_t max_chars);

// `text` without its unshown characters, but for TAB, LF and CR, which a translation keeps as
// the selection had them. Invalid UTF-8 is replaced first.
std::string without_unshown_characters(std::string_view text);

} // namespace kestrune::predict::internal
