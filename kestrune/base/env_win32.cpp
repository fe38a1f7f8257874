/*
 * Reads and changes the process environment through the wide Windows calls, converting UTF-8 on
 * the way in and out.
 */
#include "kestrune/base/env.h"

#include "kestrune/base/internal/wide.h"

#include <windows.h>

namespace kestrune::base {

using internal::narrow;
using internal::widen;

std::optional<std::string> get_env(std::string_view name) {
  const std::wstring wide_name = widen(name);
  ::SetLastError(ERROR_SUCCESS);
  DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (length == 0) {
    // The last error was cleared before the call, so a code left by earlier work cannot make an
    // empty value look unset.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    return std::string();
  }
  std::wstring value(length, L'\0');
  length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
  // The first call counts the terminating zero and the second does not: "abc" gives 4, then 3.
  value.resize(length);
  return narrow(value);
}

void set_env(std::string_view name, std::string_view value) {
  ::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

void unset_env(std::string_view name) { ::SetEnvironmentVariableW(widen(name).c_str(), nullptr); }

} // namespace kestrune::base
