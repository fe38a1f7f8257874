/*
 * Makes the fixed errors and formats any error for display; an error without a message shows its
 * code alone.
 */
#include "apps/server/ui/windows_error.h"

#include <cstdio>

namespace kestrune::server {

WindowsError e_fail() {
  return WindowsError{kEFail, "Unspecified error"};
}

WindowsError e_invalid_arg() {
  return WindowsError{kEInvalidArg, "The parameter is incorrect."};
}

WindowsError e_out_of_memory() {
  return WindowsError{kEOutOfMemory, "Not enough memory resources are available to complete "
                                     "this operation."};
}

std::string to_string(const WindowsError& error) {
  // "0x", eight digits and the terminator take 11 of the 16 bytes.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error.code));
  if (error.message.empty()) {
    return code;
  }
  // For e_invalid_arg this gives "The parameter is incorrect. (0x80070057)".
  return error.message + " (" + code + ")";
}

} // namespace kestrune::server
