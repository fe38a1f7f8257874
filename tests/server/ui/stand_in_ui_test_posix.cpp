// The Linux stand-in of the windows: a composition typed through the dispatcher comes out as a
// PNG whose pixels show the panel, the highlight and the text; the status bar too, again after
// a hide, with its punctuation marks in the middle of their cell as FreeType draws them.
#include "apps/server/ui/internal/stand_in_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/server/ui/internal/freetype_text.h"
#include "apps/server/ui/pixel_canvas.h"
#include "apps/server/ui/status_bar_window.h"
#include "apps/server/ui/ui_handle.h"
#include "tests/server/support/dispatcher_fixture.h"
#include "tests/server/ui/painted_ink.h"
#include "tests/server/ui/ui_fakes.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server::stand_in_ui_test {

constexpr auto kWait = std::chrono::seconds(20);

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;

  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
  }
  std::size_t count(bool (*match)(Rgba)) const {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        n += match(at(x, y)) ? 1 : 0;
      }
    }
    return n;
  }
};

std::optional<Picture> read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Picture picture{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, picture.bytes.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

struct Painted {
  std::string window;
  LayeredPaint paint;
};

// The stand-in, headless, saving into `folder` and telling the test of each image.
struct StandInThread {
  explicit StandInThread(
      const std::filesystem::path& folder, UiEventCallback callback = [](UiEvent) {}) {
    auto [tx, rx] = base::make_channel<Painted>();
    painted.emplace(std::move(rx));
    internal::StandInOptions options{.use_display = false,
                                     .dump_folder = folder,
                                     .on_paint = [tx](const internal::PaintedWindow& window) {
                                       tx.send(Painted{std::string(window.window), window.paint});
                                     }};
    handle.emplace(*spawn_ui_thread_with(
        std::move(callback),
        [options](base::Receiver<UiCommand> commands, UiReportSender report, UiEventCallback cb) {
          internal::stand_in_ui_thread_main(options, std::move(commands), std::move(report),
                                            std::move(cb));
        }));
  }
  // Every image until the first of `window`, that one included.
  std::vector<Painted> until(std::string_view window) {
    std::vector<Painted> seen;
    while (auto next = painted->recv_for(kWait)) {
      seen.push_back(*next);
      if (next->window == window) {
        break;
      }
    }
    return seen;
  }

  std::optional<base::Receiver<Painted>> painted;
  std::optional<UiHandle> handle;
};

bool is_background(Rgba p) {
  return p.r == 0xF8 && p.g == 0xF8 && p.b == 0xF8 && p.a == 255;
}
bool is_highlight(Rgba p) {
  return p.r == 0xCF && p.g == 0xE4 && p.b == 0xF9 && p.a == 255;
}
// Text strokes in the candidate text colour, #1D1D1F, or close to it.
bool is_dark_text(Rgba p) {
  return p.a == 255 && p.r < 0x50 && p.g < 0x50 && p.b < 0x50;
}
bool is_cloud_mark(Rgba p) {
  return p.a == 255 && p.b > p.r + 0x40 && p.g > p.r + 0x30; // #30B0C7 and its antialiased edges
}
bool is_soft_shadow(Rgba p) {
  return p.a > 0 && p.a < 255;
}

TEST(StandInWindows, TypedCompositionIsPaintedAsPng) {
  internal::FreeTypeText fonts;
  if (!fonts.has_fonts()) {
    GTEST_SKIP() << "no fonts-wqy-microhei or fonts-dejavu-core installed";
  }
  testing::TempDir folder;
  StandInThread thread(folder.path());
  testing::DispatcherHarness h = testing::make_dispatcher();
  set_candidate_sink(h.dispatcher, std::make_unique<UiCandidateSink>(*thread.handle));
  set_status_sink(h.dispatcher, std::make_unique<UiStatusSink>(*thread.handle));

  const SessionId session{3};
  dispatch_client_message(h.dispatcher, testing::open_session(session, "notepad.exe"));
  // The component reports the caret once a composition is open.
  testing::type_keys(h.dispatcher, session, "n");
  dispatch_client_message(h.dispatcher, ClientMessage{ClientMessage::PositionCandidates{
                                            .session = session, .rect = {400, 300, 402, 320}}});
  testing::type_keys(h.dispatcher, session, "ihao");
  // A status view after the keys: its image comes after every frame's.
  UiStatusSink(*thread.handle).update(StatusView{.mode = 0, .full_width = true});

  const std::vector<Painted> painted = thread.until("status");
  ASSERT_FALSE(painted.empty());
  ASSERT_EQ(painted.back().window, "status");
  std::size_t frames = 0;
  for (const Painted& p : painted) {
    frames += p.window == "candidates" ? 1 : 0;
  }
  ASSERT_GE(frames, 1u);
  const Painted& last = painted[painted.size() - 2];
  ASSERT_EQ(last.window, "candidates");
  // Placed under the caret with its 16-pixel shadow band.
  EXPECT_EQ(last.paint.window_x, 400 - 16);
  EXPECT_EQ(last.paint.window_y, 322 - 16);

  char name[32];
  std::snprintf(name, sizeof name, "candidates-%06zu.png", frames);
  const auto picture = read_png(folder / name);
  ASSERT_TRUE(picture) << name;
  EXPECT_EQ(picture->width, static_cast<std::uint32_t>(last.paint.window_width));
  EXPECT_EQ(picture->height, static_cast<std::uint32_t>(last.paint.window_height));
  // The panel, the highlight pill behind the first candidate, dark text, and a shadow whose
  // pixels are neither clear nor opaque.
  EXPECT_GT(picture->count(is_background), 500u);
  EXPECT_GT(picture->count(is_highlight), 200u);
  EXPECT_GT(picture->count(is_dark_text), 20u);
  EXPECT_TRUE(is_background(picture->at(picture->width / 2, 16 + 2)));
  EXPECT_TRUE(is_soft_shadow(picture->at(picture->width / 2, picture->height - 16)));
  EXPECT_EQ(picture->at(0, 0).a, 0);

  const auto status = read_png(folder / "status-000001.png");
  ASSERT_TRUE(status);
  EXPECT_GT(status->count(is_background), 300u);
  EXPECT_GT(status->count(is_cloud_mark), 10u); // "中" and "，。"
}

Frame candidate_frame(std::string_view preedit, const std::vector<std::string>& texts) {
  Frame frame;
  frame.preedit = {{std::string(preedit), core::SegmentKind::Typed}};
  frame.cursor = preedit.size();
  for (const std::string& text : texts) {
    frame.candidates.items.push_back(core::CandidateItem{.text = text});
  }
  frame.highlight = 0;
  frame.page_count = 1;
  frame.theme = platform::ThemeMode::Light;
  return frame;
}

// The window keeps its image from paint to paint: a short list painted after a long one, into
// the long one's larger image, comes out exactly as it does in a window that painted nothing
// before it.
TEST(StandInWindows, AShortListAfterALongOneShowsNothingOfIt) {
  internal::FreeTypeText fonts;
  if (!fonts.has_fonts()) {
    GTEST_SKIP() << "no fonts-wqy-microhei or fonts-dejavu-core installed";
  }
  const Frame long_list = candidate_frame("shijieshangdepengyoumen",
                                          {"世界上的朋友们", "世界上的", "视界上的朋友", "是接上的",
                                           "世界", "视界", "试解", "誓戒", "事界"});
  const Frame short_list = candidate_frame("nihao", {"你好", "拟好"});
  const ScreenRect caret{400, 300, 402, 320};
  testing::TempDir folder;
  StandInThread thread(folder.path());
  UiCandidateSink sink(*thread.handle);
  // One show at a time: shows that wait together are painted as the last of them.
  sink.show(long_list, caret);
  const auto first = thread.until("candidates");
  sink.show(short_list, caret);
  const auto second = thread.until("candidates");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const LayeredPaint& large = first.back().paint;
  const LayeredPaint& small = second.back().paint;
  ASSERT_LT(small.window_width, large.window_width);
  ASSERT_LT(small.window_height, large.window_height);

  testing::TempDir fresh_folder;
  StandInThread fresh(fresh_folder.path());
  UiCandidateSink(*fresh.handle).show(short_list, caret);
  ASSERT_FALSE(fresh.until("candidates").empty());

  const auto reused = read_png(folder.path() / "candidates-000002.png");
  const auto alone = read_png(fresh_folder.path() / "candidates-000001.png");
  ASSERT_TRUE(reused && alone);
  EXPECT_EQ(reused->width, static_cast<std::uint32_t>(small.window_width));
  EXPECT_EQ(reused->height, static_cast<std::uint32_t>(small.window_height));
  EXPECT_EQ(reused->width, alone->width);
  EXPECT_EQ(reused->height, alone->height);
  EXPECT_TRUE(reused->bytes == alone->bytes);
  EXPECT_GT(reused->count(is_dark_text), 20u);
}

TEST(StandInWindows, AHiddenStatusBarComesBackWithTheNextView) {
  testing::TempDir folder;
  StandInThread thread(folder.path());
  UiStatusSink sink(*thread.handle);
  sink.update(StatusView{.mode = 1});
  sink.hide();
  sink.update(StatusView{.mode = 1});
  const auto first = thread.until("status");
  const auto second = thread.until("status");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].paint, second[0].paint);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "status-000002.png"));
}

// The full-width marks fill only the left of their boxes, the half-width ones sit in a larger
// font: either way the ink FreeType draws is in the middle of the punctuation cell, to a pixel,
// at 96 and at 144 DPI; the mode cell's "中" is centred by its box, as it always was.
TEST(StandInWindows, ThePunctuationCellIsCentredByItsInk) {
  internal::FreeTypeText fonts;
  if (!fonts.has_fonts()) {
    GTEST_SKIP() << "no fonts-wqy-microhei or fonts-dejavu-core installed";
  }
  for (const std::uint32_t dpi : {96u, 144u}) {
    for (const bool full_width : {true, false}) {
      SCOPED_TRACE(::testing::Message() << dpi << " DPI, full width " << full_width);
      ui_fakes::FakeDisplay display;
      display.system = dpi;
      StatusBarState state = new_status_bar_state(display);
      const auto plan = plan_status_show(state, StatusView{.mode = 0, .full_width = full_width},
                                         display, 1, fonts);
      ASSERT_TRUE(plan);
      auto surface = PixelSurface::create(plan->paint.window_width, plan->paint.window_height);
      ASSERT_TRUE(surface);
      PixelCanvas canvas(surface->view(), plan->paint.margin, fonts);
      const UiStyle& style = *state.style;
      ASSERT_TRUE(
          paint_layered_pixels(surface->view(), canvas, plan->paint, [&](Canvas& c, const Rect&) {
            paint_status_bar(plan->layout, style.palette.dim, style.inset / 2, c);
          }));
      const auto offset =
          painted_ink::ink_offset_in_half_pixels(surface->view(), plan->layout.boundaries, 1,
                                                 plan->paint.margin, style.palette.background);
      ASSERT_TRUE(offset);
      EXPECT_LE(std::abs(*offset), 2) << "half pixels right of the cell's middle";
      const auto mode =
          painted_ink::ink_offset_in_half_pixels(surface->view(), plan->layout.boundaries, 0,
                                                 plan->paint.margin, style.palette.background);
      ASSERT_TRUE(mode);
      EXPECT_LE(std::abs(*mode), 2);
    }
  }
}

} // namespace kestrune::server::stand_in_ui_test
