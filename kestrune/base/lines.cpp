/*
 * Steps through a text by cutting one line at a time off the front of the unread rest.
 */
#include "kestrune/base/lines.h"

namespace kestrune::base {

void Lines::iterator::advance() {
  // "a\n" gives one line, not two: after its LF nothing is left.
  if (rest_.empty()) {
    done_ = true;
    return;
  }
  const std::size_t lf = rest_.find('\n');
  std::string_view text = rest_.substr(0, lf);
  if (lf == std::string_view::npos) {
    rest_ = {};
  } else {
    rest_.remove_prefix(lf + 1);
    // Only a CR before an LF goes; one ending an unterminated last line stays.
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
  }
  line_ = Line{line_.number + 1, text};
}

} // namespace kestrune::base
