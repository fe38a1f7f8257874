// The word-level tables on any text: refused, with the error that the start-up's check gives
// too, or a table (which the check passes) with a count for each level that finds every word it
// holds. (A level header after data lines may leave earlier words with an
// index past the new levels: the file's order is the author's, and the summary checks it.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrune/translate/level_table.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto table = translate::parse_level_table(text);
  const auto checked = translate::check_level_table(text);
  if (checked.has_value() != table.has_value() || (!table && checked.error() != table.error())) {
    std::abort();
  }
  if (!table) {
    (void)to_string(table.error());
    return 0;
  }
  if (table->level_words.size() != table->levels.size()) {
    std::abort();
  }
  for (const auto& [word, level] : table->words) {
    if (translate::level_of_word(*table, word) != level) {
      std::abort();
    }
  }
  for (const std::string_view probe : {"する", "なだ", "Apple", ""}) {
    (void)translate::level_of_word(*table, probe);
  }
  (void)translate::level_of_word(*table, text.substr(0, 16));
  return 0;
}
