/*
 * Converts text between UTF-8 and UTF-16, scales lengths by DPI, and breaks text into lines
 * measured with the font selected into the caller's DC. Wrapping splits the text at line feeds,
 * keeps a paragraph that fits whole, and otherwise cuts off one line at a time, backing up from
 * the last character that fits to a permitted break.
 */
#include "apps/settings/win32/win32_text.h"

#include <cmath>

namespace kestrune::settings::win32 {
namespace {

// Surrogates are left out, so a character stored as a pair does not by itself permit a break
// beside it.
bool is_wide_script(wchar_t c) {
  return c >= 0x2E80 && !(c >= 0xD800 && c <= 0xDFFF);
}

bool no_break_before(wchar_t c) {
  return std::wstring_view(L"，。、；：？！）」』】》〉”’…·%,.;:!?)]}").find(c) !=
         std::wstring_view::npos;
}

bool no_break_after(wchar_t c) {
  return std::wstring_view(L"（「『【《〈“‘([{").find(c) != std::wstring_view::npos;
}

// A line may end before text[i].
bool may_break_before(std::wstring_view text, std::size_t i) {
  if (i == 0 || i >= text.size()) {
    return false;
  }
  const wchar_t previous = text[i - 1];
  const wchar_t current = text[i];
  if (current >= 0xDC00 && current <= 0xDFFF) {
    return false; // inside a surrogate pair
  }
  // Tested before the space rule, so even a space gives no break when closing punctuation follows
  // it.
  if (no_break_before(current) || no_break_after(previous)) {
    return false;
  }
  if (previous == L' ') {
    return true;
  }
  return (is_wide_script(previous) || is_wide_script(current)) && current != L' ';
}

void wrap_paragraph(HDC dc, std::wstring_view text, int width, std::vector<std::wstring>& lines) {
  while (!text.empty()) {
    int fit = 0;
    SIZE ignored{};
    GetTextExtentExPointW(dc, text.data(), static_cast<int>(text.size()), width, &fit, nullptr,
                          &ignored);
    std::size_t end = static_cast<std::size_t>(fit);
    if (end >= text.size()) {
      lines.emplace_back(text);
      return;
    }
    // With "hello world" and 8 characters fitting, cut drops from 8 to 6, giving "hello" and
    // leaving "world".
    std::size_t cut = end;
    while (cut > 0 && !may_break_before(text, cut)) {
      --cut;
    }
    if (cut == 0) {
      // One word wider than the line: cut it where it no longer fits, never inside a pair.
      cut = end == 0 ? 1 : end;
      // Stepping back moves the whole pair to the next line. At cut 1 that would leave 0 and the
      // loop would never advance, so the pair is taken whole.
      if (cut < text.size() && text[cut] >= 0xDC00 && text[cut] <= 0xDFFF) {
        cut = cut > 1 ? cut - 1 : cut + 1;
      }
    }
    std::wstring_view line = text.substr(0, cut);
    while (!line.empty() && line.back() == L' ') {
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == L' ') {
      text.remove_prefix(1);
    }
  }
}

} // namespace

int text_width(HDC dc, std::wstring_view text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) {
    return {};
  }
  // The first call only measures; the explicit length means no terminator is needed or counted.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) {
    return {};
  }
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

int scale(double dip, UINT dpi) {
  // 96 DPI is one pixel per unit: 10 at 144 DPI gives 15.
  return static_cast<int>(std::lround(dip * dpi / 96.0));
}

std::vector<std::wstring> wrap_lines(HDC dc, std::wstring_view text, int width) {
  std::vector<std::wstring> lines;
  if (width < 1) {
    width = 1;
  }
  std::size_t start = 0;
  // The bound is inclusive so that empty text, or text ending in a line feed, still yields a final
  // empty line.
  while (start <= text.size()) {
    const std::size_t newline = text.find(L'\n', start);
    const std::wstring_view paragraph = text.substr(
        start, newline == std::wstring_view::npos ? std::wstring_view::npos : newline - start);
    if (paragraph.empty()) {
      lines.emplace_back();
    } else if (text_width(dc, paragraph) <= width) {
      lines.emplace_back(paragraph);
    } else {
      wrap_paragraph(dc, paragraph, width, lines);
    }
    if (newline == std::wstring_view::npos) {
      break;
    }
    start = newline + 1;
  }
  return lines;
}

} // namespace kestrune::settings::win32
