// The glossaries: the installed glossary as text and as a container, and the personal
// glossary. A table it accepts looks up its own words without reading outside itself; the
// personal glossary's file, once rewritten, reads back as the same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/memory_file.h"
#include "kestrune/translate/glossary.h"
#include "kestrune/translate/personal_glossary.h"

using namespace kestrune;

namespace {

// The words of the input's first lines, as lookups would meet them.
void look_up_lines(const translate::GlossTable& table, std::string_view text) {
  std::size_t start = 0;
  for (int line = 0; line < 8 && start < text.size(); ++line) {
    const std::size_t end = std::min(text.find_first_of("\t\n", start), text.size());
    (void)table.lookup_gloss(text.substr(start, end - start));
    const std::size_t next = text.find('\n', end);
    start = next == std::string_view::npos ? text.size() : next + 1;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto language = static_cast<core::Language>(size % 3);

  if (auto parsed = translate::parse_glossary_text(language, text)) {
    look_up_lines(*parsed, text);
  } else {
    (void)to_string(parsed.error());
  }
  (void)translate::parse_gloss_senses(text.substr(0, 256));

  static fuzz::MemoryFile file;
  file.assign(data, size);
  if (auto mapped = translate::map_glossary_container(language, file.path())) {
    look_up_lines(*mapped, "你好\nhello\n");
    (void)mapped->entry_count();
  } else {
    (void)to_string(mapped.error());
  }

  const auto words = translate::parse_personal_glossary(language, text);
  const std::string rendered = translate::render_personal_glossary(language, words);
  const auto again = translate::parse_personal_glossary(language, rendered);
  if (translate::render_personal_glossary(language, again) != rendered) {
    std::abort();
  }
  return 0;
}
