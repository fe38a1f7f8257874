// Pictures of every page of the settings window, for looking at them: only when
// KESTRUNE_SETTINGS_SNAPSHOTS names a folder (tools/settings-snapshots runs this under Xvfb
// with wine's X11 driver). Each page is saved as <folder>/<dpi>-<page>.bmp, a long page also
// scrolled to its end as <dpi>-<page>-end.bmp, and the last page with a failure's message
// line as <dpi>-about-notice.bmp.
#include "apps/settings/win32/settings_window_win32.h"

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <fstream>

#include "apps/settings/win32/win32_text.h"
#include "kestrune/base/path.h"
#include "settings_test_support.h"

namespace kestrune::settings::snapshots_test {
namespace {

using namespace settings_test_support;

// Handles window messages for about the given time, so that painting and timers get their turn
// before a picture is taken. The body runs at least once, even for a time of zero.
void pump_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  MSG message;
  do {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Sleeps until new input arrives or 20 ms have passed, which avoids a busy loop and still lets
    // the end time be checked often.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  } while (std::chrono::steady_clock::now() < end);
}

// The window as it is on the screen, as a 24-bit BMP file.
void save_window(HWND window, const std::filesystem::path& path) {
  // The rectangle is in screen coordinates and includes the frame and title bar, so it serves both
  // as the picture's size and as the place to copy from.
  RECT rect;
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // Copies from the screen and not from the window's own drawing, so anything lying over the
  // window would be in the picture too.
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height; // bottom-up, as BMP files are
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // GDI may batch its calls. The copy has to be finished before the pixels are read directly
  // through bits.
  GdiFlush();
  // BMP rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes of pixels and a
  // stride of (15 + 3) & ~3 = 16.
  const int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  // The pixels follow the two headers at once, because a 24-bit bitmap has no colour table.
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * height);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(stride) * height);
  // The bitmap must be deselected before it is deleted, and the memory context gets back the
  // object it was created with.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Writes one prepared file and creates its parent folders first. A failed write is recorded as a
// fatal failure, but ASSERT_TRUE returns only from this helper, so the calling test goes on.
void put(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(base::write_file_atomically(path, text).has_value());
}

TEST(SettingsWindowSnapshots, SavesEveryPage) {
  const auto folder = base::get_env("KESTRUNE_SETTINGS_SNAPSHOTS");
  if (!folder) {
    GTEST_SKIP() << "KESTRUNE_SETTINGS_SNAPSHOTS is not set";
  }
  const std::string dpi = base::get_env("KESTRUNE_SETTINGS_SNAPSHOT_DPI").value_or("96");
  UserFolder user;
  TempDir root;
  // The config goes with the files below: idioms is switched on as a domain and old is listed as
  // disabled, so the dictionary page has entries in different states to show.
  user.write_config("[general]\nshuangpin = \"xiaohe\"\n[dictionaries]\ndomains = [\"idioms\"]\n"
                    "disabled = [\"old\"]\n[predict]\napi_key = \"sk-example\"\n");
  const auto installed = root / "data" / "generated" / "dicts";
  put(installed / "idioms.zk",
      container_of_text("一帆风顺\tyi'fan'feng'shun\t10\n", "成语", "MIT"));
  put(installed / "law.zk",
      container_of_text("合同\the'tong\t8\n条款\ttiao'kuan\t5\n", "法律", "CC-BY-SA-4.0"));
  // Kept in a variable because the same container is put in both the installed and the user's
  // folder.
  const std::string food = container_of_text("饺子\tjiao'zi\t9\n", "饮食", "CC-BY-SA-4.0 AND MIT");
  put(installed / "food.zk", food);
  put(installed / "it_computing.tsv", "软件\truan'jian\t7\n");
  put(user.folder / "dicts" / base::path_from_utf8("我的饮食.zk"), food);
  put(user.folder / "dicts" / "mine.tsv", "岚舟\tlan'zhou\t3\n");
  put(user.folder / "dicts" / "old.tsv", "旧词\tjiu'ci\t1\n");
  put(user.folder / "dicts" / "broken.tsv", "no tab\n");
  // These bytes are not valid UTF-8, so this file shows how an unreadable dictionary is presented,
  // next to broken.tsv, whose line has no tab.
  put(user.folder / "dicts" / "gbk.tsv", "\xB7\xA8\xC2\xC9\tfa'lv\t10\n");
  put(user.folder / "usage.tsv",
      "2026-03-09\t1520\t800\t42\t610\n2026-03-15\t12480\t6100\t310\t5200\n");
  put(user.folder / "user-vocab.tsv", "en\tcontract\t4\t2\t0\t2026-03-10\t2026-03-15\n"
                                      "en\tclause\t1\t0\t0\t2026-03-01\t2026-03-02\n");
  put(root / "assets" / "levels" / "levels-en.tsv",
      "# levels\tA1\tA2\tB1\tB2\tC1\tC2\ncontract\tB1\nclause\tC1\nhello\tA1\n");

  FakeLauncher launcher;
  FakeFileDialog dialog;
  RecordedErrors errors;
  base::FakeClock clock{std::chrono::sys_days{std::chrono::year{2026} / 3 / 15} +
                        std::chrono::hours{12}};
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
  // Registers the common control classes, up-down included; creating such a control before this
  // would fail.
  InitCommonControlsEx(&controls);
  auto window = win32::SettingsWindow::create(
      Settings::open(user.config),
      win32::WindowServices{launcher, dialog, errors, clock, root.path(), false}, SW_SHOW);
  ASSERT_TRUE(window.has_value()) << window.error();
  // Moves the window to the screen's corner and keeps its size, since save_window copies from the
  // screen and would miss parts lying outside it.
  SetWindowPos((*window)->hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
  const auto pages = settings_pages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    HWND list = (*window)->navigation();
    SendMessageW(list, LB_SETCURSEL, i, 0);
    // LB_SETCURSEL changes the selection without notifying the parent, so the notification that a
    // click would cause is sent by hand.
    SendMessageW((*window)->hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    // The result is dispatched as a finished message, so the picture shows a result line without
    // any connection being made.
    if (pages[i].id == "cloud") {
      (*window)->dispatch(
          message::ConnectionTested{"连接成功：模型 deepseek-v4-flash，耗时 812 ms"});
    }
    pump_for(std::chrono::milliseconds(400));
    const std::filesystem::path base = base::path_from_utf8(*folder);
    save_window((*window)->hwnd(), base / (dpi + "-" + std::string(pages[i].id) + ".bmp"));
    RECT page;
    GetClientRect((*window)->page(), &page);
    // The client rectangle starts at zero, so its bottom is the visible height. A second picture
    // is taken only if the content is taller than that.
    if ((*window)->renderer().content_height() > page.bottom) {
      (*window)->renderer().scroll_to((*window)->renderer().content_height());
      pump_for(std::chrono::milliseconds(300));
      save_window((*window)->hwnd(), base / (dpi + "-" + std::string(pages[i].id) + "-end.bmp"));
    }
  }
  // The message line of a failure, on the page shown last.
  launcher.failure = "系统找不到指定的文件。";
  (*window)->dispatch(message::OpenWebsite{});
  // The launcher's prepared failure makes the OpenWebsite message end in a notice, which needs
  // time to be painted before the picture.
  pump_for(std::chrono::milliseconds(400));
  save_window((*window)->hwnd(), base::path_from_utf8(*folder) /
                                     (dpi + "-" + std::string(pages.back().id) + "-notice.bmp"));
}

} // namespace
} // namespace kestrune::settings::snapshots_test
