// Initial: the 23 initials that may stand alone as a bare piece of a segmentation (the zh of
// zhang before the rest is typed), in the order the parser tries them. None is a syllable by
// itself. Double pinyin's first key names one of them too.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrune::core {

enum class Initial : std::uint8_t {
  // clang-format off
  B, P, M, F, D, T, N, L, G, K, H, J, Q, X, Zh, Ch, Sh, R, Z, C, S, Y, W,
  // clang-format on
};

// Every initial, in table order.
inline constexpr std::array<Initial, 23> kInitials = {
    Initial::B, Initial::P, Initial::M,  Initial::F,  Initial::D,  Initial::T,
    Initial::N, Initial::L, Initial::G,  Initial::K,  Initial::H,  Initial::J,
    Initial::Q, Initial::X, Initial::Zh, Initial::Ch, Initial::Sh, Initial::R,
    Initial::Z, Initial::C, Initial::S,  Initial::Y,  Initial::W,
};

namespace internal {
inline constexpr std::array<std::string_view, 23> kInitialTexts = {
    "b", "p", "m",  "f",  "d",  "t", "n", "l", "g", "k", "h", "j",
    "q", "x", "zh", "ch", "sh", "r", "z", "c", "s", "y", "w",
};
} // namespace internal

constexpr std::string_view initial_text(Initial initial) {
  return internal::kInitialTexts[static_cast<std::uint8_t>(initial)];
}

} // namespace kestrune::core
