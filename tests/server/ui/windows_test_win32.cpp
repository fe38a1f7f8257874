// The real windows under wine's null display driver: the classes, window creation with the
// layered, topmost, never-activated styles, a frame painted and placed where the core computes
// it, hiding and showing through the user-interface thread, the status bar's clicks and drag
// end through its window procedure and its punctuation marks where GDI draws them, the
// registry's theme value and the missing settings program.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "apps/server/ui/internal/windows_win32.h"
#include "apps/server/ui/settings_launch.h"
#include "apps/server/ui/ui_handle.h"
#include "apps/server/ui/ui_thread.h"
#include "kestrune/base/log.h"
#include "tests/server/ui/painted_ink.h"

namespace kestrune::server::windows_test {

using internal::Win32Display;
using ::testing::ElementsAre;

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Frame nihao_frame() {
  Frame frame;
  frame.preedit = {{"nihao", core::SegmentKind::Typed}};
  frame.cursor = 5;
  frame.candidates.items = {core::CandidateItem{.text = "你好"},
                            core::CandidateItem{.text = "拟好"}};
  frame.highlight = 0;
  frame.page_count = 1;
  frame.theme = platform::ThemeMode::Light;
  return frame;
}

RECT window_rect(HWND window) {
  RECT rect{};
  EXPECT_TRUE(GetWindowRect(window, &rect));
  return rect;
}

// The thread's window of that class.
HWND window_of_thread(const wchar_t* window_class, std::uint32_t thread) {
  struct Search {
    const wchar_t* window_class;
    HWND found;
  } search{window_class, nullptr};
  EXPECT_TRUE(eventually([&] {
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM l) -> BOOL {
          auto* s = reinterpret_cast<Search*>(l);
          wchar_t name[64] = {};
          GetClassNameW(window, name, 64);
          if (std::wstring(name) == s->window_class) {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  }));
  return search.found;
}

TEST(Win32Windows, ClassesRegisterOnceAndWindowsAreNeverActivated) {
  EXPECT_TRUE(internal::register_candidate_window_class());
  EXPECT_TRUE(internal::register_candidate_window_class());
  EXPECT_TRUE(internal::register_status_bar_class());
  const Win32Display display;
  auto first = internal::create_candidate_window(display);
  auto second = internal::create_candidate_window(display);
  ASSERT_TRUE(first) << to_string(first.error());
  ASSERT_TRUE(second);
  wchar_t name[64] = {};
  GetClassNameW((*first)->window, name, 64);
  EXPECT_EQ(std::wstring(name), L"KestruneCandidateWindow");
  const LONG_PTR styles = GetWindowLongPtrW((*first)->window, GWL_EXSTYLE);
  for (const LONG_PTR style : {LONG_PTR{WS_EX_NOACTIVATE}, LONG_PTR{WS_EX_LAYERED},
                               LONG_PTR{WS_EX_TOOLWINDOW}, LONG_PTR{WS_EX_TOPMOST}}) {
    EXPECT_EQ(styles & style, style);
  }
  EXPECT_FALSE(IsWindowVisible((*first)->window)); // hidden until the first show
  DestroyWindow((*first)->window);
  DestroyWindow((*second)->window);
}

// GDI tells where a text's ink lies in its line: the full stop and comma low in it, a Han
// character over most of it; the status bar centres the punctuation marks by it.
TEST(Win32Windows, TheInkOfPunctuationLiesLowInItsLine) {
  const UiStyle style = make_ui_style(96, false);
  internal::GdiFonts fonts(style);
  HDC screen = GetDC(nullptr);
  const internal::GdiTextMeasurer measurer(screen, fonts);
  const TextSize line = measurer.measure(style.punctuation_font, ",.");
  const auto marks = measurer.ink(style.punctuation_font, ",.");
  const auto han = measurer.ink(style.text_font, "中");
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(marks && han);
  EXPECT_LT(marks->top, marks->bottom);
  EXPECT_GT(marks->top, line.height / 2);
  EXPECT_LE(marks->bottom, line.height);
  EXPECT_GT(han->bottom - han->top, style.text_font.pixel_height / 2);
}

TEST(Win32Windows, AFrameIsPaintedWhereTheCoreCalculated) {
  const Win32Display display;
  auto window = internal::create_candidate_window(display);
  ASSERT_TRUE(window);
  internal::CandidateWindow& w = **window;
  set_candidate_model(w.state.model, nihao_frame());
  const ScreenRect caret{100, 100, 102, 120};
  internal::show_candidate_window(w, display, caret);
  ASSERT_TRUE(IsWindowVisible(w.window));

  // The same plan again, measured with GDI on the screen.
  CandidateWindowState copy = w.state;
  internal::GdiFonts fonts(*copy.model.style);
  HDC screen = GetDC(nullptr);
  const internal::GdiTextMeasurer measurer(screen, fonts);
  const auto plan =
      plan_candidate_show(copy, display, internal::window_id(w.window), caret, measurer);
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(plan);
  const RECT rect = window_rect(w.window);
  EXPECT_EQ(rect.left, plan->paint.window_x);
  EXPECT_EQ(rect.top, plan->paint.window_y);
  EXPECT_EQ(rect.right - rect.left, plan->paint.window_width);
  EXPECT_EQ(rect.bottom - rect.top, plan->paint.window_height);
  // Below the caret, inside the 16-pixel shadow band, with room for two candidates.
  EXPECT_EQ(rect.top, caret.bottom + 2 - 16);
  EXPECT_EQ(rect.left, caret.left - 16);
  EXPECT_GT(plan->layout.height, 2 * plan->layout.columns.row_height);
  DestroyWindow(w.window);
}

Frame long_frame() {
  Frame frame = nihao_frame();
  frame.preedit = {{"shijieshangdepengyoumen", core::SegmentKind::Typed}};
  frame.cursor = 23;
  frame.candidates.items.clear();
  for (const char* text : {"世界上的朋友们", "世界上的", "视界上的朋友", "是接上的", "世界", "视界",
                           "试解", "誓戒", "事界"}) {
    frame.candidates.items.push_back(core::CandidateItem{.text = text});
  }
  return frame;
}

// The window keeps its DIB section from paint to paint: a short list painted after a long one
// goes into the long one's image, and its part of it comes out exactly as the image of a window
// that painted only the short list.
TEST(Win32Windows, AShortListAfterALongOneShowsNothingOfIt) {
  const Win32Display display;
  auto reused = internal::create_candidate_window(display);
  auto alone = internal::create_candidate_window(display);
  ASSERT_TRUE(reused && alone);
  internal::CandidateWindow& r = **reused;
  internal::CandidateWindow& a = **alone;
  const ScreenRect caret{100, 100, 102, 120};
  set_candidate_model(r.state.model, long_frame());
  internal::show_candidate_window(r, display, caret);
  ASSERT_TRUE(IsWindowVisible(r.window));
  const internal::DibSurface* const first = r.image.get();
  ASSERT_NE(first, nullptr);
  const PixelView large = first->view();

  set_candidate_model(r.state.model, nihao_frame());
  internal::show_candidate_window(r, display, caret);
  set_candidate_model(a.state.model, nihao_frame());
  internal::show_candidate_window(a, display, caret);
  ASSERT_TRUE(IsWindowVisible(r.window));
  ASSERT_TRUE(IsWindowVisible(a.window));
  EXPECT_EQ(r.image.get(), first);
  ASSERT_NE(a.image.get(), nullptr);
  const PixelView expected = a.image.get()->view();
  ASSERT_LT(expected.width, large.width);
  ASSERT_LT(expected.height, large.height);
  // The window has the short list's size, not the kept image's.
  const RECT rect = window_rect(r.window);
  EXPECT_EQ(rect.right - rect.left, expected.width);
  EXPECT_EQ(rect.bottom - rect.top, expected.height);

  const PixelView painted = first->view().top_left(expected.width, expected.height);
  int differing = 0;
  int dark = 0;
  for (std::int32_t y = 0; y < expected.height; ++y) {
    for (std::int32_t x = 0; x < expected.width; ++x) {
      const std::uint8_t* p = painted.pixel(x, y);
      differing += std::equal(p, p + 4, expected.pixel(x, y)) ? 0 : 1;
      dark += p[3] == 255 && p[0] < 0x50 && p[1] < 0x50 && p[2] < 0x50 ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(dark, 20); // the text is there

  // The kept context holds none of the window's fonts, which a new style deletes, and has its
  // origin back.
  const UiStyle& style = *r.state.model.style;
  const internal::GdiFonts& fonts = r.fonts.fonts_for(style);
  const HGDIOBJ selected = GetCurrentObject(first->dc(), OBJ_FONT);
  for (const UiFont& font : {style.text_font, style.small_font, style.label_font}) {
    EXPECT_NE(selected, fonts.font(font));
  }
  POINT origin{-1, -1};
  ASSERT_TRUE(GetViewportOrgEx(first->dc(), &origin));
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  DestroyWindow(r.window);
  DestroyWindow(a.window);
}

TEST(Win32Windows, TheThreadShowsHidesAndShowsAgain) {
  auto handle = spawn_ui_thread([](UiEvent) {});
  ASSERT_TRUE(handle) << to_string(handle.error());
  HWND window = window_of_thread(internal::kCandidateWindowClass, handle->thread_id);
  ASSERT_NE(window, nullptr);
  wchar_t title[32] = {};
  GetWindowTextW(window, title, 32);
  EXPECT_EQ(std::wstring(title), L"岚舟候选");
  UiCandidateSink sink(*handle);
  sink.show(nihao_frame(), ScreenRect{200, 200, 202, 220});
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) != FALSE; }));
  EXPECT_EQ(window_rect(window).top, 222 - 16);
  sink.hide();
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) == FALSE; }));
  sink.show(nihao_frame(), ScreenRect{300, 200, 302, 220});
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) != FALSE; }));
  EXPECT_TRUE(eventually([&] { return window_rect(window).left == 300 - 16; }));
}

// A click on the bar reaches the main thread's channel as a UiEvent, and commands sent while the
// thread sits in the click's drag detection are performed once it returns.
TEST(Win32Windows, StatusBarEventsComeBackAndCommandsDuringAClickAreKept) {
  auto [events_tx, events_rx] = base::make_channel<UiEvent>();
  auto handle = spawn_ui_thread([tx = events_tx](UiEvent event) { tx.send(std::move(event)); });
  ASSERT_TRUE(handle);
  UiStatusSink status(*handle);
  UiCandidateSink candidates(*handle);
  status.update(StatusView{.mode = 0, .full_width = true});
  HWND bar = window_of_thread(internal::kStatusBarClass, handle->thread_id);
  HWND window = window_of_thread(internal::kCandidateWindowClass, handle->thread_id);
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(bar) != FALSE; }));

  PostMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
  candidates.show(nihao_frame(), ScreenRect{200, 200, 202, 220});
  PostMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
  EXPECT_THAT(events_rx.recv_for(std::chrono::seconds(20)),
              ::testing::Optional(UiEvent{UiEvent::ToggleMode{}}));
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) != FALSE; }));
}

struct BarFixture {
  BarFixture() {
    auto created = internal::create_status_bar([this](UiEvent e) { events.push_back(e); }, display,
                                               [this] { ++settings; });
    EXPECT_TRUE(created);
    bar = std::move(*created);
  }
  ~BarFixture() { internal::destroy_status_bar(*bar); }
  // A click at window x: the button is already up when the drag detection looks, so no drag.
  void click(int x) {
    PostMessageW(bar->window, WM_LBUTTONUP, 0, MAKELPARAM(x, 10));
    SendMessageW(bar->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 10));
    MSG left;
    while (PeekMessageW(&left, bar->window, 0, 0, PM_REMOVE)) {
    }
  }

  Win32Display display;
  std::vector<UiEvent> events;
  int settings = 0;
  std::unique_ptr<internal::StatusBar> bar;
};

TEST(Win32StatusBar, PlacedByDefaultAndClickedThroughTheWindowProcedure) {
  BarFixture f;
  internal::show_status_bar(*f.bar, f.display, StatusView{.mode = 0, .full_width = true});
  ASSERT_TRUE(IsWindowVisible(f.bar->window));
  const StatusBarState& state = f.bar->shared->state;
  ASSERT_EQ(state.margin, 16);
  ASSERT_EQ(state.boundaries.size(), 3u);
  const auto work = f.display.primary_work_area();
  ASSERT_TRUE(work);
  const RECT rect = window_rect(f.bar->window);
  const std::int32_t panel_width = rect.right - rect.left - 32;
  EXPECT_EQ(rect.left + 16, work->right - panel_width - 24);
  EXPECT_EQ(SendMessageW(f.bar->window, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);

  f.click(4); // the shadow band left of the panel
  f.click(16 + state.boundaries[0].right);
  f.click(16 + state.boundaries[1].right);     // the gear
  f.click(16 + state.boundaries[2].right + 3); // right of the gear
  EXPECT_THAT(f.events,
              ElementsAre(UiEvent{UiEvent::ToggleMode{}}, UiEvent{UiEvent::TogglePunctuation{}}));
  EXPECT_EQ(f.settings, 1);

  // The end of a move reports the panel's corner.
  SetWindowPos(f.bar->window, nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(f.bar->window, WM_EXITSIZEMOVE, 0, 0);
  ASSERT_EQ(f.events.size(), 3u);
  EXPECT_EQ(f.events.back(), (UiEvent{UiEvent::Moved{516, 416}}));
  EXPECT_EQ(state.position, (StatusPosition{516, 416}));
  // A window without a table entry is ignored.
  EXPECT_EQ(internal::status_bar_state_for_window(nullptr), nullptr);
}

// Wine's monitors and theme at a DPI of the test's choosing.
class DisplayAtDpi final : public DisplayEnvironment {
public:
  explicit DisplayAtDpi(std::uint32_t dpi) : dpi_(dpi) {}
  std::optional<ScreenRect> work_area_near(ScreenPoint point) const override {
    return system_.work_area_near(point);
  }
  std::optional<ScreenRect> primary_work_area() const override {
    return system_.primary_work_area();
  }
  std::uint32_t system_dpi() const override { return dpi_; }
  std::uint32_t window_dpi(WindowId) const override { return dpi_; }
  std::optional<std::uint32_t> apps_use_light_theme() const override {
    return system_.apps_use_light_theme();
  }

private:
  Win32Display system_;
  std::uint32_t dpi_;
};

// The full-width marks fill only the left of their boxes, the half-width ones sit in a larger
// font: either way the ink GDI draws is in the middle of the punctuation cell, to a pixel, at 96
// and at 144 DPI; the mode cell's "中" is centred by its box, as it always was.
TEST(Win32StatusBar, ThePunctuationCellIsCentredByItsInk) {
  {
    const UiStyle style = make_ui_style(96, false);
    internal::GdiFonts fonts(style);
    HDC screen = GetDC(nullptr);
    SelectObject(screen, fonts.font(style.text_font));
    WORD glyphs[2] = {};
    const DWORD found =
        GetGlyphIndicesW(screen, L"\uFF0C\u3002", 2, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    ReleaseDC(nullptr, screen);
    if (found == GDI_ERROR || glyphs[0] == 0xFFFF || glyphs[1] == 0xFFFF) {
      GTEST_SKIP() << "no font for Microsoft YaHei UI here (fonts-wqy-microhei and wine's "
                      "FontSubstitutes, as tools/wine-ctest sets them)";
    }
  }
  for (const std::uint32_t dpi : {96u, 144u}) {
    for (const bool full_width : {true, false}) {
      SCOPED_TRACE(::testing::Message() << dpi << " DPI, full width " << full_width);
      const DisplayAtDpi display(dpi);
      auto created = internal::create_status_bar([](UiEvent) {}, display, [] {});
      ASSERT_TRUE(created);
      internal::StatusBar& bar = **created;
      const struct Destroyed {
        internal::StatusBar& bar;
        ~Destroyed() { internal::destroy_status_bar(bar); }
      } destroyed{bar};
      internal::show_status_bar(bar, display, StatusView{.mode = 0, .full_width = full_width});
      ASSERT_TRUE(IsWindowVisible(bar.window));
      ASSERT_NE(bar.image.get(), nullptr);
      const RECT rect = window_rect(bar.window);
      const PixelView image =
          bar.image.get()->view().top_left(rect.right - rect.left, rect.bottom - rect.top);
      const StatusBarState& state = bar.shared->state;
      const Colorref panel = state.style->palette.background;
      const auto offset =
          painted_ink::ink_offset_in_half_pixels(image, state.boundaries, 1, state.margin, panel);
      ASSERT_TRUE(offset);
      EXPECT_LE(std::abs(*offset), 2) << "half pixels right of the cell's middle";
      const auto mode =
          painted_ink::ink_offset_in_half_pixels(image, state.boundaries, 0, state.margin, panel);
      ASSERT_TRUE(mode);
      EXPECT_LE(std::abs(*mode), 2);
    }
  }
}

TEST(Win32Theme, TheRegistryValueDecidesTheSystemTheme) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const Win32Display display;
  for (const DWORD value : {DWORD{0}, DWORD{1}}) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &value,
                              sizeof value),
              ERROR_SUCCESS);
    EXPECT_EQ(display.apps_use_light_theme(), value);
    EXPECT_EQ(system_uses_dark_theme(platform::ThemeMode::System, display), value == 0);
  }
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
  EXPECT_EQ(display.apps_use_light_theme(), std::nullopt);
  EXPECT_FALSE(system_uses_dark_theme(platform::ThemeMode::System, display));
}

TEST(Win32Settings, AMissingSettingsProgramLogsAWarningPerClick) {
  const auto path = settings_program_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), std::filesystem::path(L"kestrune-settings.exe"));
  EXPECT_TRUE(path->is_absolute());
  base::ScopedLogCapture logs;
  open_settings_program();
  open_settings_program();
  EXPECT_EQ(logs->with_message("打开设置程序失败").size(), 2u);
}

} // namespace kestrune::server::windows_test
