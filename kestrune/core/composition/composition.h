// Composition: the keys typed and not yet committed, with the cursor where the next key goes.
// Only ASCII keys are ever inserted (letters, digits, "'", ";", "+", "?"), so the cursor, which
// counts characters, is also a byte index.
//
//   Composition c;
//   c.insert_char('n'); c.insert_char('i'); c.cursor_home(); c.insert_char('h');
//   c.text();                 // "hni", cursor 1
//   c.keys_before_cursor();   // "h"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::core {

class Composition {
public:
  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  bool empty() const { return text_.empty(); }

  // Inserts `c` at the cursor and moves the cursor past it. A byte outside ASCII is refused
  // (nothing changes): the keys are ASCII by construction.
  void insert_char(char c);
  // Removes the key before the cursor; false, with nothing changed, when the cursor is at 0.
  bool delete_before_cursor();
  // The keys that convert, log and commit: the text up to the cursor when the cursor is inside
  // it, the whole text when the cursor is at 0 or at the end.
  std::string_view keys_before_cursor() const;

  void clear();
  // Home, End, Left (not below 0) and Right (not past the end).
  void cursor_home() { cursor_ = 0; }
  void cursor_end() { cursor_ = text_.size(); }
  void cursor_left();
  void cursor_right();
  // Places the cursor at `position`, or at the end when that lies past it.
  void set_cursor(std::size_t position);

  friend bool operator==(const Composition&, const Composition&) = default;

private:
  std::string text_;
  std::size_t cursor_ = 0;
};

} // namespace kestrune::core
