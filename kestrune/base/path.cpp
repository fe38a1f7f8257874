#include "kestrune/base/path.h"

#include "kestrune/base/text.h"

namespace kestrune::base {

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  std::u8string text;
  try {
    text = path.u8string();
  } catch (const std::exception&) {
    // A Windows name holding an unpaired surrogate cannot be converted at all.
    return to_utf8(kReplacementCharacter);
  }
  return decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

} // namespace kestrune::base
