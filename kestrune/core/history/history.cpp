/*
 * Stores committed text together with its running character count, so that trimming and tail()
 * work in characters while the string is cut at byte offsets.
 */
#include "kestrune/core/history/history.h"

#include "kestrune/base/text.h"

namespace kestrune::core {

void History::append(std::string_view text) {
  if (base::is_valid_utf8(text)) {
    text_ += text;
    chars_ += base::count_code_points(text);
  } else {
    const std::string repaired = base::decode_utf8_lossy(text);
    text_ += repaired;
    chars_ += base::count_code_points(repaired);
  }
  if (chars_ > capacity_) {
    // With a capacity of 4 and 6 characters held, the cut falls where character 2 starts.
    text_.erase(0, base::code_point_offset(text_, chars_ - capacity_));
    chars_ = capacity_;
  }
}

std::string_view History::tail(std::size_t n) const {
  if (n >= chars_) {
    return text_;
  }
  return std::string_view(text_).substr(base::code_point_offset(text_, chars_ - n));
}

} // namespace kestrune::core
