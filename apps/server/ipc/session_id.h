// SessionId: one input session of the text-service component, numbered by the client (the
// server never makes one). A bare number on the wire.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrune::server {

struct SessionId {
  std::uint64_t value = 0;

  friend auto operator<=>(const SessionId&, const SessionId&) = default;
};

// "SessionId(7)": the form used in log fields.
std::string to_debug_string(SessionId session);

} // namespace kestrune::server

template <> struct std::hash<kestrune::server::SessionId> {
  std::size_t operator()(kestrune::server::SessionId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
