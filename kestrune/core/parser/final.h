// Final: the pinyin finals that the double-pinyin layouts assign to their second keys. A
// double-pinyin pair becomes initial + final, kept only when that spells a whole syllable.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrune::core {

enum class Final : std::uint8_t {
  // clang-format off
  A, O, E, I, U, V,
  Ai, Ei, Ao, Ou, An, En, Ang, Eng, Ong,
  In, Ing, Ia, Ie, Iao, Iu, Ian, Iang, Iong,
  Ua, Uo, Uai, Ui, Uan, Uang, Un, Ve, Ue,
  // clang-format on
};

namespace internal {
inline constexpr std::array<std::string_view, 33> kFinalTexts = {
    "a",    "o",    "e",   "i",   "u",   "v",   "ai",  "ei",   "ao",  "ou", "an",
    "en",   "ang",  "eng", "ong", "in",  "ing", "ia",  "ie",   "iao", "iu", "ian",
    "iang", "iong", "ua",  "uo",  "uai", "ui",  "uan", "uang", "un",  "ve", "ue",
};
} // namespace internal

constexpr std::string_view final_text(Final final) {
  return internal::kFinalTexts[static_cast<std::uint8_t>(final)];
}

} // namespace kestrune::core
