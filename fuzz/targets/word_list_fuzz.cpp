// The English word list on any text: refused, or a list whose lookups stay inside it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrune/dictionary/word_list.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto list = dictionary::parse_word_list(text);
  if (!list) {
    (void)to_string(list.error());
    return 0;
  }
  for (const dictionary::WordEntry& entry : list->entries()) {
    (void)list->word_for_key(entry.key());
    (void)list->frequency(entry.key());
  }
  for (const std::string_view prefix : {"", "a", "he", "zz"}) {
    (void)dictionary::word_prefix_range(*list, prefix, 5);
  }
  (void)dictionary::word_prefix_range(*list, text.substr(0, 8), 3);
  return 0;
}
