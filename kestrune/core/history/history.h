// History: the text committed so far, oldest first, holding at most `capacity` characters;
// appending drops the oldest characters first. The engine's history is the left context of
// re-ranking when the client sends no text around the caret.
//
//   History history(4096);
//   history.append("你好");
//   history.tail(1);   // "好"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::core {

class History {
public:
  static constexpr std::size_t kEngineCapacity = 4096;

  explicit History(std::size_t capacity = kEngineCapacity) : capacity_(capacity) {}

  const std::string& text() const { return text_; }
  std::size_t capacity() const { return capacity_; }
  // Characters held.
  std::size_t size() const { return chars_; }

  // Appends `text` (invalid UTF-8 is stored repaired, each bad sequence as U+FFFD), then drops
  // characters from the front until at most `capacity` remain.
  void append(std::string_view text);
  // The last `n` characters; all of them when fewer are held.
  std::string_view tail(std::size_t n) const;

private:
  std::string text_;
  std::size_t chars_ = 0;
  std::size_t capacity_;
};

} // namespace kestrune::core
