/*
 * Generates the single edits of a typed text and relates positions in an edited text to the typed
 * one. Each edit records its kind and its place in the typed text, and the position functions work
 * from these two alone, so they need no copy of either text.
 */
#include "kestrune/core/correction/edit.h"

#include <algorithm>

namespace kestrune::core {

std::vector<Edit> edit_variants(std::string_view text) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return {};
  }
  const std::size_t n = text.size();
  std::vector<Edit> edits;
  // Room for edits of lower-case letters, so that the vector need not grow: two letters take up to
  // 1 + 50 + 2 + 78 = 131, and an empty text has just its 26 insertions.
  edits.reserve(n == 0 ? 26 : (n - 1) + 25 * n + n + 26 * (n + 1));
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Swapping equal neighbours would give back the typed text itself.
    if (text[i] != text[i + 1]) {
      std::string edited(text);
      std::swap(edited[i], edited[i + 1]);
      edits.push_back({EditKind::Transpose, std::string(text.substr(i, 2)), i, std::move(edited)});
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (char c = 'a'; c <= 'z'; ++c) {
      if (c != text[i]) {
        std::string edited(text);
        edited[i] = c;
        edits.push_back({EditKind::Substitute, std::string(1, text[i]), i, std::move(edited)});
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::string edited(text);
    edited.erase(i, 1);
    edits.push_back({EditKind::Delete, std::string(1, text[i]), i, std::move(edited)});
  }
  for (std::size_t i = 0; i <= n; ++i) {
    for (char c = 'a'; c <= 'z'; ++c) {
      std::string edited(text);
      edited.insert(i, 1, c);
      edits.push_back({EditKind::Insert, "", i, std::move(edited)});
    }
  }
  return edits;
}

// With "nihhao" and position 2 deleted, edited position 2 maps to 3 while 1 stays 1. With "nhao"
// and a letter inserted at 1, edited positions 1 and 2 both map to 1, because the inserted letter
// has no typed counterpart.
std::size_t typed_position(const Edit& edit, std::size_t edited_position) {
  switch (edit.kind) {
  case EditKind::Delete:
    return edited_position >= edit.position ? edited_position + 1 : edited_position;
  case EditKind::Insert:
    return edited_position > edit.position ? edited_position - 1 : edited_position;
  case EditKind::Substitute:
  case EditKind::Transpose:
    break;
  }
  return edited_position;
}

std::size_t typo_probe_position(const Edit& edit) {
  // The deleted letter is absent from the edited text, so the letter before it is taken; the test
  // for 0 keeps the unsigned subtraction from wrapping.
  if (edit.kind == EditKind::Delete) {
    return edit.position == 0 ? 0 : edit.position - 1;
  }
  return edit.position;
}

std::optional<TypedSpan> edit_typed_span(const Edit& edit) {
  if (edit.kind == EditKind::Insert) {
    return std::nullopt;
  }
  return TypedSpan{edit.position, edit.typed_chars};
}

} // namespace kestrune::core
