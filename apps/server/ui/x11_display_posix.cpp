/*
 * Shows images in borderless X11 windows and turns the server's events into pointer events. open
 * decides once between two modes: with a compositor and a 32-bit visual, windows carry alpha;
 * otherwise each presented window is cut to its opaque pixels and may have an invisible input-only
 * partner covering the full rectangle. That partner is moved, mapped, unmapped and destroyed along
 * with its window, and its events are reported under the shown window's identifier. Requests are
 * flushed at the end of each operation, since Xlib would otherwise hold them in its buffer.
 */
#include "apps/server/ui/internal/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <map>
#include <string>

namespace kestrune::server::internal {

WindowRegions window_regions(bool compositor, WindowInput input) {
  if (compositor) {
    return {}; // one rectangular window blends its shadow and takes every click in it
  }
  // A shaped window gets no clicks in the parts cut away, so a window that wants them everywhere
  // needs a second one for input. A panel that takes clicks on itself needs the shape alone.
  return {.shaped_to_panel = true, .input_window = input == WindowInput::WholeWindow};
}

struct X11Display::Impl {
  Display* display = nullptr;
  int screen = 0;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 24;
  Colormap colormap = 0;
  bool argb = false; // a compositor blends the shadow
  // Made with the first window and then shared, since all windows here have the same depth.
  GC gc = nullptr;
  std::map<Window, Window> input_windows; // shown window → its input-only window

  // The input-only window of `window`, or None.
  Window input_window(Window window) const {
    const auto found = input_windows.find(window);
    return found == input_windows.end() ? None : found->second;
  }

  // The shown window whose pointer events arrive at `window`.
  Window owner_of(Window window) const {
    // A window that is not an input window is its own owner.
    for (const auto& [shown, input] : input_windows) {
      if (input == window) {
        return shown;
      }
    }
    return window;
  }

  // Also runs when open fails, with no connection to close. What belongs to the connection is
  // freed before it is closed.
  ~Impl() {
    if (display == nullptr) {
      return;
    }
    if (gc != nullptr) {
      XFreeGC(display, gc);
    }
    // Only the colormap made for the 32-bit visual is ours; the default one belongs to the screen.
    if (argb && colormap != 0) {
      XFreeColormap(display, colormap);
    }
    XCloseDisplay(display);
  }

  bool compositor_running() const {
    // A compositing manager owns the selection named after its screen, such as _NET_WM_CM_S0 for
    // screen 0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
  }

  void put(Window window, PixelView image) {
    auto* data = reinterpret_cast<char*>(image.data);
    // The XImage refers to the caller's pixels without copying them. The 32 is the padding of a
    // row in bits, and the stride, counted in pixels, becomes bytes by the factor 4.
    XImage* ximage = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                                  static_cast<unsigned>(image.width),
                                  static_cast<unsigned>(image.height), 32, image.stride * 4);
    if (ximage == nullptr) {
      return;
    }
    XPutImage(display, window, gc, ximage, 0, 0, 0, 0, static_cast<unsigned>(image.width),
              static_cast<unsigned>(image.height));
    // XDestroyImage would free the pixels too if the pointer were still set.
    ximage->data = nullptr; // the pixels are the surface's
    XDestroyImage(ximage);
  }

  // Without a compositor the window keeps only its opaque panel.
  void shape(Window window, PixelView image) {
    // Collects one rectangle, a single pixel high, for each unbroken run of opaque pixels in a
    // row.
    std::vector<XRectangle> runs;
    for (int y = 0; y < image.height; ++y) {
      int start = -1;
      // The loop goes one step past the row so that a run touching the right edge is closed too.
      // In a row 5 wide with pixels 2 to 4 opaque, the run starts at 2 and ends at x = 5 with
      // width 3.
      for (int x = 0; x <= image.width; ++x) {
        // The bounds test comes first, so the extra step reads no pixel. Alpha below 255 counts as
        // outside, which cuts away a translucent shadow.
        const bool opaque = x < image.width && image.pixel(x, y)[3] == 255;
        if (opaque && start < 0) {
          start = x;
        } else if (!opaque && start >= 0) {
          runs.push_back(XRectangle{static_cast<short>(start), static_cast<short>(y),
                                    static_cast<unsigned short>(x - start), 1});
          start = -1;
        }
      }
    }
    // ShapeSet replaces the shape of the previous image instead of adding to it; with no runs
    // nothing of the window remains visible.
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, runs.data(),
                            static_cast<int>(runs.size()), ShapeSet, Unsorted);
  }
};

X11Display::X11Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Display::~X11Display() = default;

// Null when no X server can be reached.
std::unique_ptr<X11Display> X11Display::open() {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(nullptr);
  if (impl->display == nullptr) {
    return nullptr;
  }
  Display* display = impl->display;
  impl->screen = DefaultScreen(display);
  impl->root = RootWindow(display, impl->screen);
  impl->visual = DefaultVisual(display, impl->screen);
  impl->depth = DefaultDepth(display, impl->screen);
  impl->colormap = DefaultColormap(display, impl->screen);
  XVisualInfo info{};
  // Alpha needs both a compositor to blend it and a visual with 32 bits; if either is missing, the
  // screen's defaults set above stay.
  if (impl->compositor_running() &&
      XMatchVisualInfo(display, impl->screen, 32, TrueColor, &info) != 0) {
    impl->argb = true;
    impl->visual = info.visual;
    impl->depth = 32;
    // A window's colormap must belong to its visual, so the default colormap will not do for this
    // one.
    impl->colormap = XCreateColormap(display, impl->root, info.visual, AllocNone);
  }
  return std::unique_ptr<X11Display>(new X11Display(std::move(impl)));
}

// The connection's descriptor, for a caller that waits for input before calling take_events.
int X11Display::fd() const {
  return ConnectionNumber(impl_->display);
}

std::optional<ScreenRect> X11Display::work_area() const {
  Display* display = impl_->display;
  // With True the atom is looked up but not created; None means that no client has ever named this
  // property.
  const Atom property = XInternAtom(display, "_NET_WORKAREA", True);
  if (property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads the first four values: left, top, width and height of the first desktop.
    if (XGetWindowProperty(display, impl_->root, property, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      std::optional<ScreenRect> area;
      if (format == 32 && count >= 4) {
        // Xlib delivers items of format 32 as long, even where a long has 64 bits. Values 0, 27,
        // 1920, 1053 become the rectangle 0, 27, 1920, 1080.
        const auto* values = reinterpret_cast<const long*>(data);
        area =
            ScreenRect{static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1]),
                       static_cast<std::int32_t>(values[0] + values[2]),
                       static_cast<std::int32_t>(values[1] + values[3])};
      }
      // Xlib allocated the data, so it is freed before either way out.
      XFree(data);
      if (area) {
        return area;
      }
    }
  }
  // Without a usable property the whole screen is the work area.
  return ScreenRect{0, 0, DisplayWidth(display, impl_->screen),
                    DisplayHeight(display, impl_->screen)};
}

std::uint64_t X11Display::create_window(WindowInput input) {
  Display* display = impl_->display;
  // Motion is asked for only while the left button is held, which is enough to follow a drag.
  constexpr long kPointerEvents = ButtonPressMask | ButtonReleaseMask | Button1MotionMask;
  XSetWindowAttributes attributes{};
  // Keeps the window manager from placing, decorating or focusing the window.
  attributes.override_redirect = True;
  attributes.event_mask = ExposureMask | kPointerEvents;
  attributes.colormap = impl_->colormap;
  // A window whose depth differs from its parent's must be given a border pixel, or the server
  // rejects it with BadMatch.
  attributes.border_pixel = 0;
  attributes.background_pixel = 0;
  const Window window = XCreateWindow(
      display, impl_->root, 0, 0, 1, 1, 0, impl_->depth, InputOutput, impl_->visual,
      CWOverrideRedirect | CWEventMask | CWColormap | CWBorderPixel | CWBackPixel, &attributes);
  // It never asks for the keyboard focus.
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(display, window, &hints);
  if (window_regions(impl_->argb, input).input_window) {
    XSetWindowAttributes input_attributes{};
    input_attributes.override_redirect = True;
    input_attributes.event_mask = kPointerEvents;
    // An input-only window draws nothing and must have depth 0 and border width 0. present gives
    // it its real place and size.
    const Window catcher =
        XCreateWindow(display, impl_->root, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                      CWOverrideRedirect | CWEventMask, &input_attributes);
    XSetWMHints(display, catcher, &hints);
    impl_->input_windows[window] = catcher;
  }
  // A graphics context works only with drawables of its own depth, so it is made from a window and
  // not from the root.
  if (impl_->gc == nullptr) {
    impl_->gc = XCreateGC(display, window, 0, nullptr);
  }
  XFlush(display);
  return window;
}

void X11Display::destroy_window(std::uint64_t window) {
  const auto w = static_cast<Window>(window);
  if (const Window input = impl_->input_window(w); input != None) {
    XDestroyWindow(impl_->display, input);
    // The entry must go with the window, or a later window with the same identifier would be
    // paired with a dead one.
    impl_->input_windows.erase(w);
  }
  XDestroyWindow(impl_->display, w);
  XFlush(impl_->display);
}

void X11Display::present(std::uint64_t window, PixelView image, std::int32_t x, std::int32_t y) {
  Display* display = impl_->display;
  const auto w = static_cast<Window>(window);
  XMoveResizeWindow(display, w, x, y, static_cast<unsigned>(image.width),
                    static_cast<unsigned>(image.height));
  // The shape depends on the compositor alone, so the input kind passed here makes no difference.
  if (window_regions(impl_->argb, WindowInput::Panel).shaped_to_panel) {
    impl_->shape(w, image);
  }
  XMapRaised(display, w);
  // Raised after the shown window, so that it lies above it and gets the clicks.
  if (const Window input = impl_->input_window(w); input != None) {
    XMoveResizeWindow(display, input, x, y, static_cast<unsigned>(image.width),
                      static_cast<unsigned>(image.height));
    XMapRaised(display, input);
  }
  // The pixels go last: the server keeps no drawing for a window that is not mapped yet.
  impl_->put(w, image);
  XFlush(display);
}

// Draws into the window as it stands, without changing its place, size or shape; it suits an
// Exposed event.
void X11Display::repaint(std::uint64_t window, PixelView image) {
  impl_->put(static_cast<Window>(window), image);
  XFlush(impl_->display);
}

void X11Display::move(std::uint64_t window, std::int32_t x, std::int32_t y) {
  const auto w = static_cast<Window>(window);
  XMoveWindow(impl_->display, w, x, y);
  if (const Window input = impl_->input_window(w); input != None) {
    XMoveWindow(impl_->display, input, x, y);
  }
  XFlush(impl_->display);
}

void X11Display::hide(std::uint64_t window) {
  const auto w = static_cast<Window>(window);
  // The input window goes too, or it would go on catching clicks over an empty place.
  if (const Window input = impl_->input_window(w); input != None) {
    XUnmapWindow(impl_->display, input);
  }
  XUnmapWindow(impl_->display, w);
  XFlush(impl_->display);
}

std::vector<PointerEvent> X11Display::take_events() {
  std::vector<PointerEvent> events;
  Display* display = impl_->display;
  // XPending reports what can be read without waiting, so the loop ends once the queue is empty.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
      // Presses of the other buttons and of the wheel, which X11 reports as buttons, are dropped.
      // The x relative to the input window also holds for the shown one, since both have the same
      // place and size.
      if (event.xbutton.button == Button1) {
        events.push_back(PointerEvent{event.type == ButtonPress ? PointerEvent::Kind::Press
                                                                : PointerEvent::Kind::Release,
                                      impl_->owner_of(event.xbutton.window), event.xbutton.x,
                                      event.xbutton.x_root, event.xbutton.y_root});
      }
      break;
    case MotionNotify:
      events.push_back(PointerEvent{PointerEvent::Kind::Motion,
                                    impl_->owner_of(event.xmotion.window), event.xmotion.x,
                                    event.xmotion.x_root, event.xmotion.y_root});
      break;
    case Expose:
      // The server sends exposed areas as a series counting down to 0; one event for the last is
      // enough for a full repaint. Input-only windows get no Expose, so no owner is looked up.
      if (event.xexpose.count == 0) {
        events.push_back(PointerEvent{PointerEvent::Kind::Exposed, event.xexpose.window, 0, 0, 0});
      }
      break;
    default:
      break;
    }
  }
  return events;
}

} // namespace kestrune::server::internal
