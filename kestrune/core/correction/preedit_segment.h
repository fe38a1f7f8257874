// PreeditSegment: one piece of the preedit the dispatcher shows for a composition, with its
// kind: letters converted or shown as typed, letters after the cursor, or typed letters that a
// spelling correction changed (shown struck through).
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::core {

enum class SegmentKind : std::uint8_t {
  Typed = 0,
  Rest = 1,
  Corrected = 2,
};

struct PreeditSegment {
  std::string text;
  SegmentKind kind = SegmentKind::Typed;

  friend bool operator==(const PreeditSegment&, const PreeditSegment&) = default;
};

} // namespace kestrune::core
