/*
 * Names the calling thread through SetThreadDescription, passing the whole name converted to
 * UTF-16. Where the system lacks that function, naming does nothing.
 */
#include "kestrune/base/thread_name.h"

#include "kestrune/base/internal/wide.h"

#include <windows.h>

namespace kestrune::base {

std::string_view platform_thread_name(std::string_view name) { return name; }

void set_current_thread_name(std::string_view name) {
  // Looked up at run time: SetThreadDescription is missing before Windows 10 1607.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // The static makes the lookup happen once, on the first call, even with several threads calling.
  static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description != nullptr) {
    set_description(::GetCurrentThread(), internal::widen(name).c_str());
  }
}

} // namespace kestrune::base
