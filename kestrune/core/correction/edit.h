// Single edits of typed letters (two neighbours swapped, one letter replaced, one deleted, one
// inserted), the raw material of spelling correction, and the one mapping from positions in an
// edited text back to positions in the text as typed, which every user of a correction shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::core {

enum class EditKind : std::uint8_t {
  Substitute = 0,
  Delete = 1,
  Insert = 2,
  Transpose = 3,
};

struct Edit {
  EditKind kind = EditKind::Substitute;
  // What the edit removes or moves of the typed text: the replaced or deleted character, the
  // two swapped characters in typed order; nothing for an insertion.
  std::string typed_chars;
  // Byte index into the typed text: the replaced or deleted character, the first of the two
  // swapped ones, or the place before which a letter is inserted (0 to its length).
  std::size_t position = 0;
  // The typed text after the edit. A Correction keeps its edit without it.
  std::string text;

  friend bool operator==(const Edit&, const Edit&) = default;
};

// Every single edit of `text`: transpositions of differing neighbours, then substitutions by
// the other letters a-z, then deletions, then insertions of a-z (position by position, letters
// in order). Equal results of different edits are all kept. Empty for a non-ASCII text, whose
// characters single-byte edits could split.
std::vector<Edit> edit_variants(std::string_view text);

// A position in the edited text, mapped back to the typed text: a deletion shifts the positions
// from the deleted letter on by one, an insertion those after the inserted letter back by one.
std::size_t typed_position(const Edit& edit, std::size_t edited_position);

// The position in the edited text whose syllable a typo is learned for: the edit's position,
// or for a deletion the letter before the deleted one (0 at the start).
std::size_t typo_probe_position(const Edit& edit);

// The typed characters that an edit changes, and where: none for an insertion.
struct TypedSpan {
  std::size_t position = 0;
  std::string typed;

  friend bool operator==(const TypedSpan&, const TypedSpan&) = default;
};

std::optional<TypedSpan> edit_typed_span(const Edit& edit);

} // namespace kestrune::core
