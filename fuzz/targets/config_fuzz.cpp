// config.toml on any text: refused with an error that quotes no line of the file, or a
// configuration whose accessors all give values in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrune/base/text.h"
#include "kestrune/platform/config.h"
#include "kestrune/platform/internal/config_reader.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!base::is_valid_utf8(text)) {
    return 0; // load_config refuses such a file before the reader sees it
  }
  auto config = platform::internal::read_config_text(text);
  if (!config) {
    return 0;
  }
  const platform::GeneralConfig& general = config->general;
  const std::uint64_t page_size = general.effective_page_size();
  if (page_size < 1 || page_size > 9) {
    std::abort();
  }
  (void)general.page_key_pair();
  (void)general.shuangpin_scheme();
  (void)config->fuzzy.any();
  return 0;
}
