// Furigana: the kana reading of a Japanese gloss word placed over its kanji only, not over
// the kana the word already spells out. The candidate window calls align_furigana for every
// sense of a Japanese gloss and shows each run with its reading, when it has one.
//
//   align_furigana("振り返る", "ふりかえる")
//       // {振, ふ} {り} {返, かえ} {る}
//   align_furigana("食べる", "のむ")
//       // {食べる, のむ}: a reading that does not fit stays whole
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/candidate/translation.h"

namespace kestrune::core {

struct FuriganaRun {
  std::string text;                   // a piece of the word; the runs joined give the word
  std::optional<std::string> reading; // the furigana over it; none for a piece without

  friend bool operator==(const FuriganaRun&, const FuriganaRun&) = default;
};

// Splits `word` into runs of kanji (U+3400-U+4DBF, U+4E00-U+9FFF, 々 and 〆) and of other
// characters, and gives each kanji run its part of `reading`, in hiragana; the kana runs must
// match the reading, katakana and hiragana alike. Among the ways to split the reading, the
// first kanji run takes the shortest part that lets the rest match, then the next one.
// Without a reading, or without kanji, the word is one run without reading; when the reading
// does not fit, one run with the whole reading as given. Never empty.
std::vector<FuriganaRun> align_furigana(std::string_view word,
                                        std::optional<std::string_view> reading);

// The runs of a gloss sense: its text over its reading, as the candidate window shows them.
std::vector<FuriganaRun> align_furigana(const Sense& sense);

// The characters of `text`, each katakana letter U+30A1-U+30F6 replaced by the hiragana 0x60
// below it (bytes that are not UTF-8 become U+FFFD).
std::u32string katakana_to_hiragana(std::string_view text);

} // namespace kestrune::core
