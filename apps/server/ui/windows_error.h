// WindowsError: how failures of the window code travel — an HRESULT with its system message,
// displayed as "message (0x80004005)". The Linux stand-in reports its failures the same way.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::server {

struct WindowsError {
  std::uint32_t code = 0; // the HRESULT
  std::string message;

  friend bool operator==(const WindowsError&, const WindowsError&) = default;
};

inline constexpr std::uint32_t kEFail = 0x80004005;
inline constexpr std::uint32_t kEInvalidArg = 0x80070057;
inline constexpr std::uint32_t kEOutOfMemory = 0x8007000E;

WindowsError e_fail();
WindowsError e_invalid_arg();
WindowsError e_out_of_memory();

std::string to_string(const WindowsError& error);

} // namespace kestrune::server
