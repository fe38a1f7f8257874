// The Windows settings window under wine's null display driver: pages chosen in the pane, and
// a toggle, a combo box, a number box and typed text written to config.toml through the
// controls themselves.
#include "apps/settings/win32/settings_window_win32.h"

#include <windows.h>

#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "apps/settings/win32/win32_text.h"
#include "settings_test_support.h"
#include "tests/support/loopback_server.h"

namespace kestrune::settings::window_test {
namespace {

using namespace settings_test_support;
using ::testing::Contains;
using ::testing::HasSubstr;

// Handles what is queued now and returns once the queue is empty; it never waits for later
// messages. Tests call it after each simulated action so that posted work is done before they
// check the result.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The reported length leaves out the terminating null, so one more character is reserved for it,
// and the text is then cut to the count really copied. For "9" the length is 1, the buffer holds
// 2, and the result has 1 character. An empty window text gives an empty string.
std::wstring text_of(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A settings window together with everything it is given. The window is declared last and so
// destroyed first, while the folder, the fakes and the clock still exist; keep that order when
// adding members.
struct WindowFixture {
  UserFolder user;
  FakeLauncher launcher;
  FakeFileDialog dialog;
  RecordedErrors errors;
  base::FakeClock clock{std::chrono::sys_days{std::chrono::year{2026} / 3 / 15}};
  std::unique_ptr<win32::SettingsWindow> window;

  // An empty config writes no file, which lets tests check has_config() for unwanted writes. A
  // dialog passed in stays the caller's and must outlive the fixture, so it has to be declared
  // before it.
  explicit WindowFixture(std::string_view config = "", FileDialog* file_dialog = nullptr) {
    if (!config.empty()) {
      user.write_config(config);
    }
    // The control classes, with the up-down control among them, must be registered before the
    // window creates its children.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    auto created = win32::SettingsWindow::create(
        Settings::open(user.config),
        win32::WindowServices{launcher, file_dialog != nullptr ? *file_dialog : dialog, errors,
                              clock, std::nullopt, false},
        SW_SHOWNOACTIVATE);
    // A constructor cannot use ASSERT, which returns from the function, so a failed creation
    // leaves the window null and each test asserts it before going on.
    EXPECT_TRUE(created.has_value()) << (created ? "" : created.error());
    if (created) {
      window = std::move(*created);
    }
    pump();
  }

  const Settings& settings() const { return window->settings(); }

  // Chooses a page as a click in the pane would. The page's position in settings_pages() serves as
  // the list index, so both must have the same order. An unknown id fails the test but returns
  // from this helper only.
  void select_page(std::string_view id) {
    const auto pages = settings_pages();
    const auto found = std::find_if(pages.begin(), pages.end(),
                                    [id](const PageInfo& page) { return page.id == id; });
    ASSERT_NE(found, pages.end());
    HWND list = window->navigation();
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(found - pages.begin()), 0);
    // LB_SETCURSEL does not notify the parent, so the selection change is sent by hand; without it
    // the list would move but the page would stay.
    SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    pump();
  }

  // A missing control is recorded as a failure and null is still returned, so the calling test
  // continues.
  HWND control(std::string_view key) const {
    HWND found = window->control(key);
    EXPECT_NE(found, nullptr) << key;
    return found;
  }

  // Sends characters straight to the edit control and drains the queue after each one, so the
  // window reacts to every key before the next arrives, as with real typing.
  void type(HWND edit, std::wstring_view text) {
    for (const wchar_t c : text) {
      SendMessageW(edit, WM_CHAR, c, 0);
      pump();
    }
  }

  // Everything the page's text blocks show, one entry per line.
  std::vector<std::string> page_lines() {
    std::vector<std::string> lines;
    // The callback of EnumChildWindows must be a lambda without captures, so its state travels
    // through the LPARAM. The enumeration is synchronous, which keeps this local object valid
    // throughout.
    struct Walk {
      win32::Renderer* renderer;
      std::vector<std::string>* lines;
    } walk{&window->renderer(), &lines};
    EnumChildWindows(
        window->page(),
        [](HWND child, LPARAM data) -> BOOL {
          auto& w = *reinterpret_cast<Walk*>(data);
          // A child window may have no render node, so null is skipped along with nodes that are
          // not text blocks.
          if (const win32::RenderNode* node = w.renderer->node_of(child);
              node != nullptr && node->element.kind == ElementKind::TextBlock) {
            for (const auto& line : node->lines) {
              w.lines->push_back(win32::narrow(line));
            }
          }
          // Returning FALSE would end the enumeration early and drop the remaining lines.
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return lines;
  }
};

TEST(SettingsWindow, OpensOnTheGeneralPageAndShowsEveryPageOfThePane) {
  WindowFixture f;
  ASSERT_TRUE(f.window);
  EXPECT_EQ(text_of(f.window->hwnd()), L"岚舟设置");
  EXPECT_EQ(SendMessageW(f.window->navigation(), LB_GETCOUNT, 0, 0), 9);
  EXPECT_EQ(SendMessageW(f.window->navigation(), LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(f.window->page_key(), "page:general");
  for (const PageInfo& page : settings_pages()) {
    f.select_page(page.id);
    EXPECT_EQ(f.settings().page, page.id);
    EXPECT_EQ(f.window->page_key(), "page:" + std::string(page.id));
    EXPECT_THAT(f.page_lines(), Contains(std::string(page.label))); // the page's title
  }
  EXPECT_FALSE(f.user.has_config()); // navigation writes nothing
  EXPECT_THAT(f.errors.lines, ::testing::IsEmpty());
}

TEST(SettingsWindow, ToggleComboAndCheckBoxWriteThroughTheirControls) {
  WindowFixture f;
  ASSERT_TRUE(f.window);
  f.select_page("candidates");
  HWND toggle = f.control("StatusBar");
  // Press and release both fall at (4, 4), inside the control, which makes them one click.
  SendMessageW(toggle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  SendMessageW(toggle, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  pump();
  EXPECT_TRUE(f.settings().config.status_bar.enabled);
  EXPECT_THAT(f.user.config_text(), HasSubstr("[status_bar]\n# "));

  HWND theme = f.control("Theme");
  // With the focus on the combo box, one Down key moves the selection from item 0 to item 1, the
  // light theme.
  SetFocus(theme);
  SendMessageW(theme, WM_KEYDOWN, VK_DOWN, 0); // the user picks the next item
  pump();
  EXPECT_EQ(f.settings().config.general.theme, platform::ThemeMode::Light);
  EXPECT_EQ(SendMessageW(theme, CB_GETCURSEL, 0, 0), 1);

  f.select_page("fuzzy");
  HWND an_ang = f.control("FuzzyRule:an_ang");
  SendMessageW(an_ang, BM_CLICK, 0, 0);
  pump();
  EXPECT_TRUE(f.settings().config.fuzzy.an_ang);
  EXPECT_EQ(SendMessageW(an_ang, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_THAT(f.user.config_text(), HasSubstr("an_ang = true\n"));
}

// Scrolling a page moves combo boxes under the pointer: the wheel changes a combo box only
// while it has the focus, else it scrolls the page.
TEST(SettingsWindow, TheWheelChangesOnlyAFocusedComboBox) {
  WindowFixture f;
  ASSERT_TRUE(f.window);
  // A height of 300 leaves the page taller than its window, so there is something to scroll. The
  // position arguments are ignored because of SWP_NOMOVE.
  SetWindowPos(f.window->hwnd(), nullptr, 0, 0, 700, 300, SWP_NOMOVE | SWP_NOZORDER);
  pump();
  HWND language = f.control("LearningLanguage");
  // The focus is put elsewhere first, so that the first wheel turn meets an unfocused combo box.
  SetFocus(f.window->navigation());
  RECT box{};
  GetWindowRect(language, &box);
  // Wheel messages carry screen coordinates, which is why the box comes from GetWindowRect and not
  // from the client area.
  const LPARAM at = MAKELPARAM(box.left + 5, box.top + 5);
  // The delta sits in the high word; a negative one turns the wheel towards the user, that is,
  // down the page or to the next item.
  SendMessageW(language, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), at);
  pump();
  EXPECT_FALSE(f.user.has_config());
  EXPECT_EQ(SendMessageW(language, CB_GETCURSEL, 0, 0), 0);
  EXPECT_GT(f.window->renderer().scroll_position(), 0); // the page scrolled instead

  // The same message again, with only the focus changed, now moves the selection on and writes
  // "ja".
  SetFocus(language);
  SendMessageW(language, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), at);
  pump();
  EXPECT_EQ(f.settings().config.general.learning_language, "ja");
}

TEST(SettingsWindow, NumberBoxesCommitOnEnterAndShowTheValueWritten) {
  WindowFixture f;
  ASSERT_TRUE(f.window);
  HWND size = f.control("PageSize");
  SetFocus(size);
  // Selecting everything makes the next character replace the old number instead of being added to
  // it.
  SendMessageW(size, EM_SETSEL, 0, -1);
  f.type(size, L"5");
  EXPECT_EQ(f.settings().config.general.page_size, 9u); // not before Enter
  SendMessageW(size, WM_KEYDOWN, VK_RETURN, 0);
  pump();
  EXPECT_EQ(f.settings().config.general.page_size, 5u);

  // A value beyond the range is clamped by the update, and the box shows what was written.
  SendMessageW(size, EM_SETSEL, 0, -1);
  // Typing 12 over the selected 5 and pressing Enter gives 9, the upper bound. The box must be
  // rewritten as well, or it would go on showing 12 while the config holds 9.
  f.type(size, L"12");
  SendMessageW(size, WM_KEYDOWN, VK_RETURN, 0);
  pump();
  EXPECT_EQ(f.settings().config.general.page_size, 9u);
  EXPECT_EQ(text_of(size), L"9");
}

TEST(SettingsWindow, TypedTextIsWrittenAtEveryKeyAndTheCaretStays) {
  WindowFixture f;
  ASSERT_TRUE(f.window);
  f.select_page("cloud");
  HWND model = f.control("Model");
  SetFocus(model);
  // The caret goes behind the fourth character, so the two typed letters land in the middle of the
  // name. Text typed at the end could not show whether a render had moved the caret.
  SendMessageW(model, EM_SETSEL, 4, 4);
  f.type(model, L"Zq");
  EXPECT_EQ(f.settings().config.predict.model, "deepZqseek-v4-flash");
  EXPECT_THAT(f.user.config_text(), HasSubstr("model = \"deepZqseek-v4-flash\"\n"));
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(model, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // Two letters after position 4 put the caret at 6. Setting the whole text of an edit control
  // again would send the caret back to 0, and the second letter would land at the front.
  EXPECT_EQ(start, 6u);
  EXPECT_EQ(end, 6u);

  // The key box shows nothing of the key, before and after typing one.
  HWND key = f.control("ApiKey");
  EXPECT_EQ(text_of(key), L"");
  SetFocus(key);
  f.type(key, L"sk-1");
  // The typed key must not appear as readable text in the config file.
  EXPECT_EQ(f.user.config_text().find("sk-1"), std::string::npos);
  // Leaving the page and coming back builds its controls again, and the key box must still start
  // empty.
  f.select_page("general");
  f.select_page("cloud");
  EXPECT_EQ(text_of(f.control("ApiKey")), L"");
}

TEST(SettingsWindow, ChangesMadeByTheWindowItselfSendNoMessages) {
  WindowFixture f;
  ASSERT_TRUE(f.window);
  f.select_page("cloud");
  // Taken after the page change, so that only what follows is counted.
  const std::size_t handled = f.window->handled();
  // Another program changes the file; the next render brings the controls in line.
  f.user.write_config("[predict]\nmodel = \"other\"\nslots = 4\nenabled = true\n");
  const std::string written = f.user.config_text();
  f.window->dispatch(message::SelectPage{"cloud"}); // reloads nothing, but renders
  // [predict] is the last section of the file, so the new entry is expected as its last line, with
  // the other program's values left untouched.
  f.window->dispatch(message::Sentence{true});      // writes, and reloads the new file
  pump();
  // Exactly the two dispatched messages. Setting the text of an edit control raises a change
  // notification; if the window treated that as user input, the count would be higher and the
  // values might be written back.
  EXPECT_EQ(f.window->handled(), handled + 2);
  EXPECT_EQ(text_of(f.control("Model")), L"other");
  EXPECT_EQ(text_of(f.control("Slots")), L"4");
  EXPECT_EQ(f.user.config_text(), written + "sentence = true\n");
}

TEST(SettingsWindow, TheConnectionTestShowsItsResultLine) {
  // Both spellings of the proxy variable are cleared, so the request goes directly to the loopback
  // server.
  ScopedEnv proxy("HTTP_PROXY", std::nullopt);
  ScopedEnv lower_proxy("http_proxy", std::nullopt);
  test_support::LoopbackServer service([](const test_support::RecordedRequest&) {
    return test_support::CannedReply{.body = test_support::chat_reply("{\"ok\": true}")};
  });
  WindowFixture f("[predict]\nbase_url = \"" + service.url() +
                  "\"\nmodel = \"loopback-model\"\napi_key = \"sk-window\"\n");
  ASSERT_TRUE(f.window);
  f.select_page("cloud");
  SendMessageW(f.control("TestConnection"), BM_CLICK, 0, 0);
  pump();
  EXPECT_THAT(f.page_lines(), Contains("测试中…"));
  // The result comes from outside this thread's message handling, so the loop waits for the state
  // to leave Running, with a limit of 30 seconds that keeps a lost result from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::holds_alternative<connection_test::Running>(f.settings().connection_test) &&
         std::chrono::steady_clock::now() < deadline) {
    // With no handles given, this sleeps until a message arrives or 50 ms pass, which avoids a
    // busy loop and still lets the deadline be checked.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    pump();
  }
  EXPECT_THAT(f.page_lines(),
              Contains(::testing::StartsWith("连接成功：模型 loopback-model，耗时 ")));
  EXPECT_EQ(service.requests().size(), 1u);
}

// A result that arrives while the import's file dialog is open waits until it has closed.
TEST(SettingsWindow, ResultsWaitWhileTheFileDialogIsOpen) {
  // Stands in for a modal dialog: while_open runs inside choose_file, hence in the middle of the
  // import's handling, and the empty result means that no file was chosen.
  struct PumpingDialog final : FileDialog {
    std::function<void()> while_open;
    std::optional<std::filesystem::path> choose_file(std::string_view,
                                                     std::span<const FileFilter>) override {
      while_open();
      return std::nullopt;
    }
  } dialog;
  WindowFixture f("", &dialog);
  ASSERT_TRUE(f.window);
  // Starts as true, so the test also fails if the dialog never opens and the callback never runs.
  bool applied_while_open = true;
  dialog.while_open = [&] {
    // Queues a result as the connection test would, at a moment when the import is still on the
    // call stack.
    f.window->inbox()->push(message::ConnectionTested{"连接成功：模型 m，耗时 1 ms"});
    pump(); // the dialog's own message loop
    applied_while_open =
        !std::holds_alternative<connection_test::Idle>(f.settings().connection_test);
  };
  f.select_page("dictionaries");
  SendMessageW(f.control("ImportDictionary"), BM_CLICK, 0, 0);
  pump();
  EXPECT_FALSE(applied_while_open);
  // Once the dialog has closed, the waiting result must be applied and not lost.
  EXPECT_EQ(f.settings().connection_test,
            ConnectionTestState{connection_test::Succeeded{"连接成功：模型 m，耗时 1 ms"}});
}

TEST(SettingsWindow, TheRemoveButtonsOfImportedRowsLineUp) {
  WindowFixture f;
  ASSERT_TRUE(f.window);
  // The files are put in place before the page is selected, so they are there when its rows are
  // built. The names differ in width and the formats differ too, which would shift the buttons if
  // they simply followed the text.
  const auto dicts = f.user.folder / "dicts";
  std::filesystem::create_directories(dicts);
  ASSERT_TRUE(base::write_file_atomically(dicts / "a.tsv", "词\tci\t1\n").has_value());
  ASSERT_TRUE(base::write_file_atomically(
                  dicts / base::path_from_utf8("我的饮食.zk"),
                  container_of_text("饺子\tjiao'zi\t9\n", "饮食", "CC-BY-SA-4.0 AND MIT"))
                  .has_value());
  f.select_page("dictionaries");
  RECT first{};
  RECT second{};
  GetWindowRect(f.control("RemoveDictionary:a"), &first);
  GetWindowRect(f.control("RemoveDictionary:我的饮食"), &second);
  EXPECT_EQ(first.left, second.left);
  EXPECT_LT(first.top, second.top);
}

// The page window's pixels as they are on its surface, one BGRA value per pixel, after every
// pending paint.
std::vector<std::uint32_t> page_pixels(HWND page, SIZE& size) {
  // Paints what is already pending but invalidates nothing. Adding RDW_INVALIDATE would redraw the
  // whole page and hide the stale pixels the test looks for.
  RedrawWindow(page, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  pump();
  RECT client{};
  GetClientRect(page, &client);
  size = {client.right, client.bottom};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.cx;
  // A negative height makes the bitmap top-down, so the first pixel is the top left one.
  info.bmiHeader.biHeight = -size.cy;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits per pixel the rows need no padding, so the pixels can be copied below as one run of
  // width times height.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC window_dc = GetDC(page);
  HDC memory = CreateCompatibleDC(window_dc);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, size.cx, size.cy, window_dc, 0, 0, SRCCOPY);
  // GDI may batch its drawing, so it is flushed before the bits are read directly.
  GdiFlush();
  const auto* first = static_cast<const std::uint32_t*>(bits);
  // The bits belong to the bitmap and vanish with it, so they are copied before the clean-up.
  std::vector<std::uint32_t> pixels(first, first + static_cast<std::size_t>(size.cx) * size.cy);
  // The bitmap has to be taken out of the device context before it can be deleted.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(page, window_dc);
  return pixels;
}

// Rows that move down when files come in front of them are drawn afresh where they land: the
// page after three imports is the page a fresh window shows.
TEST(SettingsWindow, ImportsInFrontOfExistingRowsLeaveNoStaleRows) {
  TempDir sources;
  WindowFixture f;
  ASSERT_TRUE(f.window);
  std::filesystem::create_directories(f.user.folder / "dicts");
  for (const std::string_view name : {"x1", "x2", "x3"}) {
    ASSERT_TRUE(base::write_file_atomically(f.user.folder / "dicts" / (std::string(name) + ".tsv"),
                                            "词\tci\t1\n")
                    .has_value());
  }
  f.select_page("dictionaries");
  // Importing in reverse order puts each new file in front of the one before, so the existing rows
  // move down three times.
  for (const std::string_view name : {"c", "b", "a"}) {
    const auto file = sources / (std::string(name) + ".tsv");
    ASSERT_TRUE(base::write_file_atomically(file, "词\tci\t1\n").has_value());
    f.dialog.answer = file;
    SendMessageW(f.control("ImportDictionary"), BM_CLICK, 0, 0);
    pump();
  }
  EXPECT_THAT(f.errors.lines, ::testing::IsEmpty());
  // Removes the focus in both windows, so a focus mark or caret cannot count as a difference.
  SetFocus(nullptr);
  SIZE patched_size{};
  const std::vector<std::uint32_t> patched = page_pixels(f.window->page(), patched_size);

  // The same page built in a new window.
  f.window.reset();
  auto fresh = win32::SettingsWindow::create(
      Settings::open(f.user.config),
      win32::WindowServices{f.launcher, f.dialog, f.errors, f.clock, std::nullopt, false},
      SW_SHOWNOACTIVATE);
  ASSERT_TRUE(fresh.has_value());
  f.window = std::move(*fresh);
  pump();
  f.select_page("dictionaries");
  SetFocus(nullptr);
  SIZE built_size{};
  const std::vector<std::uint32_t> built = page_pixels(f.window->page(), built_size);
  // Equal sizes are required before comparing: the loop runs over the built pixels and indexes the
  // patched ones with the same number.
  ASSERT_EQ(patched_size.cx, built_size.cx);
  ASSERT_EQ(patched_size.cy, built_size.cy);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < built.size(); ++i) {
    differing += patched[i] != built[i] ? 1 : 0;
  }
  EXPECT_EQ(differing, 0u);
}

} // namespace
} // namespace kestrune::settings::window_test
