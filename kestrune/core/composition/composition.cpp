/*
 * Edits the typed keys at a cursor, and each change of text or cursor keeps the cursor between 0
 * and the text's length, which insert and erase rely on.
 */
#include "kestrune/core/composition/composition.h"

#include <algorithm>

namespace kestrune::core {

void Composition::insert_char(char c) {
  // The cast matters where char is signed: a byte such as 0xE4 would otherwise compare as negative
  // and pass.
  if (static_cast<unsigned char>(c) >= 0x80) {
    return;
  }
  text_.insert(cursor_, 1, c);
  ++cursor_;
}

bool Composition::delete_before_cursor() {
  if (cursor_ == 0) {
    return false;
  }
  text_.erase(cursor_ - 1, 1);
  --cursor_;
  return true;
}

std::string_view Composition::keys_before_cursor() const {
  // Both results view text_, so they must not be used after the next edit.
  if (cursor_ > 0 && cursor_ < text_.size()) {
    return std::string_view(text_).substr(0, cursor_);
  }
  return text_;
}

void Composition::clear() {
  text_.clear();
  cursor_ = 0;
}

void Composition::cursor_left() {
  if (cursor_ > 0) {
    --cursor_;
  }
}

void Composition::cursor_right() {
  if (cursor_ < text_.size()) {
    ++cursor_;
  }
}

void Composition::set_cursor(std::size_t position) {
  cursor_ = std::min(position, text_.size());
}

} // namespace kestrune::core
