// IEEE 754 binary16 ("half") conversions, bit-exact and free of any library: the weight reader
// converts stored tensors with them, and the decoder rounds every half-precision result
// through them.
#pragma once

#include <bit>
#include <cstdint>

namespace kestrune::neural::internal {

inline float half_to_float(std::uint16_t bits) {
  const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
  const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
  std::uint32_t mantissa = bits & 0x3FFu;
  if (exponent == 0x1F) { // infinity or NaN, the payload kept
    return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  }
  if (exponent != 0) {
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
  }
  if (mantissa == 0) {
    return std::bit_cast<float>(sign);
  }
  // A subnormal half is a normal float: shift the mantissa up to its leading one.
  std::uint32_t e = 113;
  while ((mantissa & 0x400u) == 0) {
    mantissa <<= 1;
    --e;
  }
  return std::bit_cast<float>(sign | (e << 23) | ((mantissa & 0x3FFu) << 13));
}

// Rounds to the nearest half, ties to even; too large gives infinity, NaN stays NaN.
inline std::uint16_t float_to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  const std::uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent == 0xFF) {
    return static_cast<std::uint16_t>(sign | 0x7C00u |
                                      (mantissa != 0 ? 0x200u | (mantissa >> 13) : 0u));
  }
  const int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 31) {
    return static_cast<std::uint16_t>(sign | 0x7C00u);
  }
  if (e <= 0) {
    if (e < -10) {
      return sign; // below half the smallest subnormal
    }
    // Subnormal: the implicit one joins the mantissa, then one rounding shift.
    const std::uint32_t full = mantissa | 0x800000u;
    const int shift = 14 - e;
    std::uint32_t half = full >> shift;
    const std::uint32_t rest = full & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u) != 0)) {
      ++half;
    }
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) {
    ++half; // a carry into the exponent is right, up to infinity
  }
  return static_cast<std::uint16_t>(sign | half);
}

// half_to_float(float_to_half(value)), bit for bit, without the round trip: the decoder rounds
// every result of a half-precision call through it, millions of values per call.
inline float round_to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = bits & 0x80000000u;
  const std::uint32_t magnitude = bits ^ sign;
  if (magnitude >= 0x7F800000u) { // infinity or NaN
    return half_to_float(float_to_half(value));
  }
  if (magnitude >= 0x38800000u) {
    // From 2^-14 on a half keeps 10 of the float's 23 mantissa bits: round the other 13 to
    // nearest, ties to even; a carry into the exponent is right, from 65520 on it is infinity.
    std::uint32_t rounded = (magnitude + 0xFFFu + ((magnitude >> 13) & 1u)) & ~0x1FFFu;
    if (rounded >= 0x47800000u) {
      rounded = 0x7F800000u;
    }
    return std::bit_cast<float>(sign | rounded);
  }
  // Below 2^-14 a half is a multiple of 2^-24, the last mantissa bit of 0.5: adding 0.5 rounds
  // to it (ties to even) and taking 0.5 away again is exact.
  const float rounded = (std::bit_cast<float>(magnitude) + 0.5f) - 0.5f;
  return std::bit_cast<float>(sign | std::bit_cast<std::uint32_t>(rounded));
}

// bfloat16 is the upper half of a float.
inline float bfloat16_to_float(std::uint16_t bits) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16);
}

} // namespace kestrune::neural::internal
