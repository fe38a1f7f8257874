/*
 * Writes each line by explicit length, as a string_view need not be null-terminated, then flushes.
 */
#include "apps/settings/core/services.h"

#include <cstdio>

namespace kestrune::settings {

void StandardErrorLines::line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

} // namespace kestrune::settings
