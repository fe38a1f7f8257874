// The line discipline of the text data files: lines end at LF, a CR before the LF is dropped,
// every line is numbered from 1 (empty and comment lines included), and a last line without LF
// counts as a line. Trimming and skipping of comments is the caller's business (each format
// says what it skips).
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune::base {

struct Line {
  std::size_t number = 0; // 1-based
  std::string_view text;  // without its LF and the CR before it
};

// A forward range over the lines of a text; views into the text, no allocation.
//   for (const Line& line : Lines(content)) { ... }
class Lines {
public:
  explicit Lines(std::string_view text) : text_(text) {}

  class iterator {
  public:
    using value_type = Line;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    const Line& operator*() const { return line_; }
    const Line* operator->() const { return &line_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      advance();
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.done_ == b.done_; }

  private:
    friend class Lines;
    explicit iterator(std::string_view rest) : rest_(rest), done_(false) { advance(); }
    void advance();

    std::string_view rest_;
    Line line_;
    bool done_ = true;
  };

  iterator begin() const { return iterator(text_); }
  iterator end() const { return iterator(); }

private:
  std::string_view text_;
};

} // namespace kestrune::base
