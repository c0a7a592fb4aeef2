// The blocking part of a capture on made-up monitors: which monitor is read, the two images,
// and every failure as the page will show it.

#include "screen/capture_monitor.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "decoded_jpeg.hpp"
#include "fake_screen_capture.hpp"

namespace tovalo::screen {
namespace {

using platform::FakeScreenCapture;
using platform::ScreenRect;
using testing::decode_data_url;

// The point looked up is (x + 1, y + 1). For 1919, -1 that is 1920, 0, the second monitor's first
// pixel, although the given point itself lies above the first monitor and on neither. The
// rectangles hold left, top, right and bottom, so the second monitor is 2560 by 1440.
TEST(CaptureMonitor, ReadsTheMonitorOnePixelInsideTheCorner) {
  const struct {
    const char* name;
    int32_t x, y;
    ScreenRect want;
  } kCases[] = {
      {"first monitor's corner", 0, 0, {0, 0, 1920, 1080}},
      {"second monitor's corner", 1920, 0, {1920, 0, 4480, 1440}},
      {"one pixel left of the second", 1919, -1, {1920, 0, 4480, 1440}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeScreenCapture screen;
    screen.add_monitor({0, 0, 1920, 1080}, {255, 0, 0, 255});
    screen.add_monitor({1920, 0, 4480, 1440}, {0, 0, 255, 255});
    auto images = capture_monitor(screen, c.x, c.y);
    ASSERT_TRUE(images) << images.error();
    ASSERT_EQ(screen.captured(), std::vector<ScreenRect>{c.want});
  }
}

TEST(CaptureMonitor, FullImageAndPreviewOfA1440pMonitor) {
  FakeScreenCapture screen;
  screen.add_monitor({1920, 0, 4480, 1440}, {0, 0, 255, 255});
  auto images = capture_monitor(screen, 1920, 0);
  ASSERT_TRUE(images) << images.error();
  auto full = decode_data_url(images->full);
  auto preview = decode_data_url(images->preview);
  ASSERT_TRUE(full && preview);
  // 2560 by 1440 is scaled by 0.625 to 1600 by 900, and by 0.125 for the preview.
  EXPECT_EQ(full->width, 1600);
  EXPECT_EQ(full->height, 900);
  EXPECT_EQ(preview->width, 320);
  EXPECT_EQ(preview->height, 180);
  // JPEG is lossy, so the colours are compared with some room. Red and blue swapped on the way
  // would fail both lines.
  EXPECT_LT(full->rgb[0], 16);  // blue, as captured
  EXPECT_GT(full->rgb[2], 240);
}

TEST(CaptureMonitor, SmallMonitorKeepsItsSizeInTheFullImage) {
  FakeScreenCapture screen;
  screen.add_monitor({0, 0, 1366, 768});
  auto images = capture_monitor(screen, 0, 0);
  ASSERT_TRUE(images) << images.error();
  auto full = decode_data_url(images->full);
  auto preview = decode_data_url(images->preview);
  ASSERT_TRUE(full && preview);
  // Already narrower than 1600, so the full image is not enlarged. The preview's height is
  // rounded: 768 × 320 / 1366 is 179.9, which gives 180.
  EXPECT_EQ(full->width, 1366);
  EXPECT_EQ(full->height, 768);
  EXPECT_EQ(preview->width, 320);
  EXPECT_EQ(preview->height, 180);
}

// The prefix tells the stage: finding the monitor or capturing it. A picture with too few bytes, 4
// where 800 × 600 × 4 = 1920000 are needed, gives the same text as a failed read. The size limit
// is checked before any pixels are asked for, so the large buffer is never requested.
TEST(CaptureMonitor, Failures) {
  const struct {
    const char* name;
    std::function<void(FakeScreenCapture&)> arrange;
    std::string want;
    bool captured;  // whether the pixels were asked for
  } kCases[] = {
      {"monitor gone", [](FakeScreenCapture&) {}, "couldn't find the screen: Not found monitor",
       false},
      {"pixels not read back",
       [](FakeScreenCapture& s) {
         s.add_monitor({0, 0, 800, 600});
         s.fail_captures("Get RGBA data failed");
       },
       "couldn't capture the screen: Get RGBA data failed", true},
      {"system failure",
       [](FakeScreenCapture& s) {
         s.add_monitor({0, 0, 800, 600});
         s.fail_captures("can't open display \":5\"");
       },
       "couldn't capture the screen: can't open display \":5\"", true},
      {"picture of the wrong size",
       [](FakeScreenCapture& s) {
         s.add_monitor({0, 0, 800, 600}, {}, platform::RgbaImage{800, 600, {1, 2, 3, 4}});
       },
       "couldn't capture the screen: Get RGBA data failed", true},
      // 15360 × 8640 (16K) would need over 500 MiB before any reduction.
      {"larger than 8K",
       [](FakeScreenCapture& s) {
         s.add_monitor({0, 0, 15360, 8640});
       },
       "couldn't capture the screen: the screen is too large to capture (15360×8640)", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeScreenCapture screen;
    c.arrange(screen);
    auto images = capture_monitor(screen, 0, 0);
    ASSERT_FALSE(images);
    EXPECT_EQ(images.error(), c.want);
    // An attempt that fails is recorded too, so an empty list means that the capture was never
    // tried.
    EXPECT_EQ(screen.captured().empty(), !c.captured);
  }
}

}  // namespace
}  // namespace tovalo::screen
