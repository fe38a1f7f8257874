/*
 * Decodes a run of double-pinyin keys from left to right, normally two keys to a syllable.
 * decode_shuangpin collects pieces until a key or pair fails, and the undecoded keys become the
 * rest. finish_shuangpin_decoding joins the syllables of the pieces into one text, and
 * decoded_syllables turns the same pieces into a segmentation.
 */
#include "kestrune/core/shuangpin/shuangpin_decoder.h"

#include "kestrune/core/parser/final.h"
#include "kestrune/core/parser/initial.h"
#include "kestrune/core/shuangpin/scheme_table.h"

namespace kestrune::core {

namespace {

// The syllable a lone key stands for; none for a key that is not a lower-case letter.
std::optional<std::string> lone_key_syllable(char key) {
  // These three stand for themselves and must be handled here, since shuangpin_initial gives
  // nothing for them. Other keys yield their initial, so 'v' gives "zh".
  if (key == 'a' || key == 'e' || key == 'o') {
    return std::string(1, key);
  }
  if (const auto initial = shuangpin_initial(key)) {
    return std::string(initial_text(*initial));
  }
  return std::nullopt;
}

} // namespace

std::optional<Syllable> decode_key_pair(ShuangpinScheme scheme, char first, char second) {
  const SchemeTable* table = scheme_table(scheme);
  if (table == nullptr) {
    return std::nullopt;
  }
  // Has to come before the initial lookup: the listed pairs start with a, e or o, which name no
  // initial, so they would fail there.
  for (const ZeroInitialRow& row : table->zero_initials) {
    for (const std::string_view pair : row.pairs()) {
      if (pair[0] == first && pair[1] == second) {
        return Syllable::from_text(row.syllable);
      }
    }
  }
  const std::optional<Initial> initial = shuangpin_initial(first);
  if (!initial) {
    return std::nullopt;
  }
  for (const FinalRow& row : table->finals) {
    if (row.key != second) {
      continue;
    }
    for (const Final final : row.finals()) {
      std::string spelling(initial_text(*initial));
      spelling += final_text(final);
      // A final that cannot follow this initial is passed over, and the next one in the row is
      // tried.
      if (auto syllable = Syllable::from_text(spelling)) {
        return syllable;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

ShuangpinDecoding decode_shuangpin(ShuangpinScheme scheme, std::string_view keys) {
  std::vector<ShuangpinPiece> pieces;
  if (scheme_table(scheme) == nullptr) {
    // Not a layout (full pinyin): nothing decodes.
    return finish_shuangpin_decoding(std::move(pieces), std::string(keys));
  }
  std::size_t i = 0;
  while (true) {
    while (i < keys.size() && keys[i] == '\'') {
      // A typed apostrophe becomes a piece with an empty syllable, so the keys of all pieces
      // followed by the rest give back the input.
      pieces.push_back({"'", "", false});
      ++i;
    }
    if (i == keys.size()) {
      break;
    }
    // Keys are ASCII; a byte of a longer character never decodes, so decoding stops at a
    // character boundary and `rest` keeps whole characters.
    if (i + 1 == keys.size() || keys[i + 1] == '\'') {
      // A key with no partner before the end or an apostrophe is marked incomplete: in "ni'h" the
      // "h" stands alone.
      auto syllable = lone_key_syllable(keys[i]);
      if (!syllable) {
        break;
      }
      pieces.push_back({std::string(1, keys[i]), std::move(*syllable), false});
      ++i;
      continue;
    }
    const auto syllable = decode_key_pair(scheme, keys[i], keys[i + 1]);
    // The position has not moved yet, so both keys of the failed pair go into the rest.
    if (!syllable) {
      break;
    }
    pieces.push_back({std::string(keys.substr(i, 2)), std::string(syllable->text()), true});
    i += 2;
  }
  return finish_shuangpin_decoding(std::move(pieces), std::string(keys.substr(i)));
}

Segmentation decoded_syllables(const ShuangpinDecoding& decoding) {
  Segmentation syllables;
  for (const ShuangpinPiece& piece : decoding.pieces) {
    if (!piece.syllable.empty()) {
      syllables.push_back({piece.syllable, piece.complete});
    }
  }
  return syllables;
}

// Puts one apostrophe between syllables, typed or not: pieces "ni", "'", "h" join to "ni'h", as
// the empty piece is skipped. The joined text is built before the pieces are moved into the
// result.
ShuangpinDecoding finish_shuangpin_decoding(std::vector<ShuangpinPiece> pieces, std::string rest) {
  std::string joined;
  for (const ShuangpinPiece& piece : pieces) {
    if (piece.syllable.empty()) {
      continue;
    }
    if (!joined.empty()) {
      joined += '\'';
    }
    joined += piece.syllable;
  }
  return {std::move(pieces), std::move(rest), std::move(joined)};
}

} // namespace kestrune::core
