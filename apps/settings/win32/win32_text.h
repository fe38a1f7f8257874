// Text between our UTF-8 strings and the wide strings of the Win32 API, device-independent
// lengths at a window's DPI, and the line breaking of the settings window's text blocks.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::settings::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The program's module, which owns the window classes.
inline HINSTANCE module_instance() {
  return GetModuleHandleW(nullptr);
}

// The width of one line of `text` in the font selected into `dc`.
int text_width(HDC dc, std::wstring_view text);

// `dip` device-independent pixels at `dpi`, rounded.
int scale(double dip, UINT dpi);

// The text broken into lines no wider than `width` pixels in the font selected into `dc`: at
// spaces, between CJK characters (never before closing or after opening punctuation), and
// inside a word only when it is wider than a line. Line breaks in the text are kept.
std::vector<std::wstring> wrap_lines(HDC dc, std::wstring_view text, int width);

} // namespace kestrune::settings::win32
