// The pinyin dictionary in both forms: the text reader on any text, the container reader on
// any file. A dictionary either refuses the input or answers lookups without reading outside
// its arenas or its frequency order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/memory_file.h"
#include "kestrune/dictionary/dictionary.h"

using namespace kestrune;

namespace {

void exercise(const dictionary::Dictionary& dictionary, std::string_view probe) {
  for (const dictionary::IndexRecord& record : dictionary.index().records()) {
    (void)dictionary.key_text(record);
  }
  for (const dictionary::SlotRecord& slot : dictionary.slots().records()) {
    (void)dictionary.word_text(slot);
  }
  // The probe's space-separated pieces as typed positions, the last one unfinished.
  std::vector<std::string_view> syllables = dictionary::split_key_syllables(probe);
  if (syllables.size() > 8) {
    syllables.resize(8);
  }
  (void)dictionary.lookup_syllables(std::span<const std::string_view>(syllables), true);
  (void)dictionary.lookup_syllables(std::span<const std::string_view>(syllables), false);
  std::vector<std::vector<dictionary::SyllableAlternative>> positions;
  for (const std::string_view syllable : syllables) {
    positions.push_back({{syllable, true}, {syllable.substr(0, 1), false}});
  }
  (void)dictionary.lookup_alternatives(positions, false);
  // The same with most longer keys left out, which walks the frequency order.
  std::vector<dictionary::DictionaryMatch> kept;
  bool cut = false;
  dictionary.lookup_alternatives(positions, false, kept, 1, &cut);
  (void)dictionary.prefix_range(probe, {0, dictionary.index().size()});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A probe for the lookups: the input's first line.
  const std::string_view probe = text.substr(0, std::min<std::size_t>(text.find('\n'), 64));
  if (auto parsed = dictionary::parse_dictionary_tsv(text)) {
    exercise(*parsed, probe);
  } else {
    (void)to_string(parsed.error());
  }
  static fuzz::MemoryFile file;
  file.assign(data, size);
  if (auto mapped = dictionary::map_dictionary(file.path())) {
    exercise(*mapped, "ni hao");
    exercise(*mapped, probe);
  } else {
    (void)to_string(mapped.error());
  }
  return 0;
}
