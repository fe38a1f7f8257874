#include "kestrune/core/candidate/translation.h"

#include "kestrune/base/text.h"

namespace kestrune::core {
namespace {

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// The text with its parenthesised parts, ASCII or full-width and nested or not, left out; an
// unclosed parenthesis is kept as text.
std::string without_parentheses(std::string_view text) {
  std::string kept;
  std::size_t depth = 0;
  std::size_t open_at = 0; // where the outermost open parenthesis began
  std::size_t pos = 0;
  std::size_t copied_from = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::next_code_point(text, pos);
    if (c == U'(' || c == U'（') {
      if (depth == 0) {
        kept.append(text.substr(copied_from, start - copied_from));
        open_at = start;
      }
      ++depth;
    } else if ((c == U')' || c == U'）') && depth > 0) {
      if (--depth == 0) {
        copied_from = pos;
      }
    }
  }
  kept.append(text.substr(depth > 0 ? open_at : copied_from));
  return kept;
}

struct TermEnd {
  std::size_t end;  // where the first term ends
  std::size_t next; // where the next one begins, past the separator
};

// Where the first term of the text ends: at ";" and "；" always; at "," and "，" and "、" where
// they separate items, which a comma between two digits ("1,000") does not.
TermEnd term_end(std::string_view text) {
  std::size_t pos = 0;
  char32_t before = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::next_code_point(text, pos);
    if (c == U';' || c == U'；' || c == U'，' || c == U'、') {
      return {start, pos};
    }
    if (c == U',') {
      std::size_t next = pos;
      const char32_t after = next < text.size() ? base::next_code_point(text, next) : 0;
      if (!(is_digit(before) && is_digit(after))) {
        return {start, pos};
      }
    }
    before = c;
  }
  return {text.size(), text.size()};
}

} // namespace

std::string sense_term(std::string_view sense) {
  const std::string text = without_parentheses(sense);
  // A note taken out may leave a separator first ("(Buddhism), nirvana"): the first term that
  // holds something is the word.
  std::string_view rest = text;
  while (!rest.empty()) {
    const TermEnd found = term_end(rest);
    if (const std::string_view term = base::trim_white_space(rest.substr(0, found.end));
        !term.empty()) {
      return std::string(term);
    }
    rest.remove_prefix(found.next);
  }
  return std::string(sense);
}

} // namespace kestrune::core
