// The one-key rewrite on any document, table, key and value: refused, or a document that
// still loads when the old one did, and that the same rewrite leaves byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/text.h"
#include "kestrune/platform/internal/config_edit.h"
#include "kestrune/platform/internal/config_reader.h"

using namespace kestrune;
using platform::internal::ConfigValue;

namespace {

// Mostly the names the programs write, sometimes anything.
std::string pick_name(FuzzedDataProvider& input, std::initializer_list<const char*> known) {
  if (input.ConsumeBool()) {
    const std::vector<const char*> names(known);
    return names[input.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
  }
  return input.ConsumeRandomLengthString(24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string table =
      pick_name(input, {"general", "status_bar", "predict", "dictionaries", "model", "a.b"});
  const std::string key = pick_name(
      input, {"page_size", "full_width_punctuation", "x", "api_key", "domains", "enabled"});
  std::string text;
  std::vector<std::string> list;
  ConfigValue value = false;
  switch (input.ConsumeIntegralInRange(0, 3)) {
  case 0:
    value = input.ConsumeBool();
    break;
  case 1:
    value = input.ConsumeIntegral<std::int64_t>();
    break;
  case 2:
    text = input.ConsumeRandomLengthString(64);
    value = std::string_view(text);
    break;
  default:
    for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i) {
      list.push_back(input.ConsumeRandomLengthString(16));
    }
    value = std::span<const std::string>(list);
    break;
  }
  const std::string document = input.ConsumeRemainingBytesAsString();
  if (!base::is_valid_utf8(document)) {
    return 0; // the rewrite refuses such a file before it edits anything
  }
  auto rewritten = platform::internal::rewrite_config_text(document, table, key, value);
  if (!rewritten) {
    return 0;
  }
  if (platform::internal::read_config_text(document) &&
      !platform::internal::read_config_text(*rewritten)) {
    std::abort(); // a file that loaded no longer does
  }
  auto again = platform::internal::rewrite_config_text(*rewritten, table, key, value);
  if (!again || *again != *rewritten) {
    std::abort();
  }
  return 0;
}
