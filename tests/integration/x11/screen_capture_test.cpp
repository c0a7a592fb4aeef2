// The X11 screen capture against a real X server with a window manager and a compositor: the
// monitors RandR defines, the pixels of the root window as the compositor painted them, and a
// window at opacity 0 left out of the picture. Runs under tests/e2e/with-display.

// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "eventually.hpp"
#include "platform/linux/x11_screen_capture.hpp"

namespace tovalo {
namespace {

using namespace std::chrono_literals;
using platform::RgbaImage;
using platform::ScreenRect;

bool eventually(const std::function<bool()>& condition) {
  return testing::eventually(condition, testing::kStateWait, 20ms);
}

std::array<uint8_t, 4> pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<uint8_t, 4> kRed = {255, 0, 0, 255};

class X11ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "no X display";
    root_ = DefaultRootWindow(display_);
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    for (Window w : windows_) XDestroyWindow(display_, w);
    for (Atom m : monitors_) XRRDeleteMonitor(display_, root_, m);
    XCloseDisplay(display_);
  }

  // A red window at (x, y): override-redirect, or a dock that the window manager manages as
  // it does the bar.
  Window red_window(int x, int y, unsigned w, unsigned h, bool managed_dock) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0xff0000;
    attributes.override_redirect = managed_dock ? False : True;
    Window window = XCreateWindow(display_, root_, x, y, w, h, 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    if (managed_dock) {
      Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
      XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False),
                      XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
      XSizeHints hints{};
      hints.flags = USPosition;  // else the window manager places it
      hints.x = x;
      hints.y = y;
      XSetWMNormalHints(display_, window, &hints);
    }
    XMapRaised(display_, window);
    XSync(display_, False);
    windows_.push_back(window);
    return window;
  }

  void set_opacity(Window window, double opacity) {
    unsigned long value = static_cast<unsigned long>(opacity * 0xffffffffu);
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_WINDOW_OPACITY", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display_, False);
  }

  Atom add_monitor(const char* name, int x, int y, int w, int h) {
    XRRMonitorInfo* info = XRRAllocateMonitor(display_, 1);
    info->name = XInternAtom(display_, name, False);
    info->x = x;
    info->y = y;
    info->width = w;
    info->height = h;
    info->mwidth = w / 4;
    info->mheight = h / 4;
    info->outputs[0] = None;
    info->noutput = 0;
    XRRSetMonitor(display_, root_, info);
    XSync(display_, False);
    monitors_.push_back(info->name);
    XRRFreeMonitors(info);
    return monitors_.back();
  }

  Display* display_ = nullptr;
  Window root_ = None;
  std::vector<Window> windows_;
  std::vector<Atom> monitors_;
  platform::X11ScreenCapture capture_;
};

TEST_F(X11ScreenCaptureTest, MonitorAtAPointFollowsRandR) {
  auto whole = capture_.monitor_at(10, 10);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(capture_.monitor_at(1920, 10).error(), "Not found monitor");
  EXPECT_EQ(capture_.monitor_at(-1, 10).error(), "Not found monitor");

  // Two monitors side by side in place of the one the server started with.
  add_monitor("TEST-LEFT", 0, 0, 960, 1080);
  add_monitor("TEST-RIGHT", 960, 0, 960, 1080);
  auto right = capture_.monitor_at(961, 1);
  ASSERT_TRUE(right) << right.error();
  EXPECT_EQ(*right, (ScreenRect{960, 0, 1920, 1080}));
}

TEST_F(X11ScreenCaptureTest, ReadsTheComposedScreenWithAndWithoutSharedMemory) {
  red_window(300, 200, 64, 48, false);
  platform::X11ScreenCapture plain(false);
  ASSERT_TRUE(eventually([&] {
    auto image = capture_.capture({0, 0, 1920, 1080});
    return image && pixel(*image, 310, 210) == kRed;
  })) << "the red window never reached the screen";

  // A band boundary (256 rows) runs through the window: rows 200..247 of an area from y = 0,
  // and the area below starts mid-band.
  for (auto* source : {&capture_, &plain}) {
    auto image = source->capture({280, 10, 380, 600});
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 100u);
    ASSERT_EQ(image->height, 590u);
    ASSERT_EQ(image->pixels.size(), 100u * 590 * 4);
    EXPECT_EQ(pixel(*image, 20, 190), kRed);  // (300, 200)
    EXPECT_EQ(pixel(*image, 83, 237), kRed);  // (363, 247)
    EXPECT_NE(pixel(*image, 19, 190), kRed);  // (299, 200)
    EXPECT_NE(pixel(*image, 20, 238), kRed);  // (300, 248)
    EXPECT_EQ(pixel(*image, 0, 0)[3], 255);
  }
  auto shared = capture_.capture({0, 0, 1920, 1080});
  auto read = plain.capture({0, 0, 1920, 1080});
  ASSERT_TRUE(shared && read);
  EXPECT_TRUE(shared->pixels == read->pixels);
}

TEST_F(X11ScreenCaptureTest, WindowAtOpacityZeroIsLeftOut) {
  Window bar = red_window(800, 0, 120, 40, true);
  ASSERT_TRUE(eventually([&] {
    auto image = capture_.capture({0, 0, 1920, 1080});
    return image && pixel(*image, 860, 20) == kRed;
  }));
  set_opacity(bar, 0.0);
  EXPECT_TRUE(eventually([&] {
    auto image = capture_.capture({0, 0, 1920, 1080});
    return image && pixel(*image, 860, 20) != kRed;
  })) << "the compositor still paints the window";
  set_opacity(bar, 1.0);
  EXPECT_TRUE(eventually([&] {
    auto image = capture_.capture({0, 0, 1920, 1080});
    return image && pixel(*image, 860, 20) == kRed;
  }));
}

TEST_F(X11ScreenCaptureTest, AreaOutsideTheScreenIsRefused) {
  for (ScreenRect area :
       {ScreenRect{1900, 0, 1940, 10}, ScreenRect{0, 0, 0, 0}, ScreenRect{-10, 0, 10, 10}}) {
    auto image = capture_.capture(area);
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().find("is not inside the screen"), std::string::npos) << image.error();
  }
}

}  // namespace
}  // namespace tovalo
