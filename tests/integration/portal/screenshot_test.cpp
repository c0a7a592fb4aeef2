// Screen captures through the desktop portal's Screenshot interface, against a stand-in portal
// on a private bus: the monitor's part of the desktop's picture, the picture file taken only
// when it is the user's own and removed once read, and a refusal or a silent desktop as a
// failure text rather than a wait without end.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/portal_screen_capture.hpp"
#include "screen/capture_monitor.hpp"
#include "stand_in_portal.hpp"
#include "temp_dir.hpp"

namespace tovalo {
namespace {

using platform::RgbaImage;
using platform::ScreenRect;
namespace fs = std::filesystem;

// Two monitors side by side, the second lower and smaller.
const std::vector<ScreenRect> kMonitors = {{0, 0, 64, 40}, {64, 8, 96, 32}};

uint32_t colour_at(int32_t x, int32_t y) {
  return x >= 64 ? 0x3366ccu : (y < 20 ? 0xff0000u : 0x00aa00u);
}

// The desktop as a PNG the portal wrote: the bounding box of the monitors, black outside them.
void write_desktop(const fs::path& file, int scale = 1) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 96 * scale, 40 * scale);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < 40 * scale; ++y)
    for (int x = 0; x < 96 * scale; ++x) {
      const int lx = x / scale, ly = y / scale;
      const bool shown = lx < 64 || (ly >= 8 && ly < 32);
      const uint32_t c = shown ? colour_at(lx, ly) : 0;
      guchar* p = pixels + y * stride + x * 3;
      p[0] = c >> 16;
      p[1] = (c >> 8) & 0xff;
      p[2] = c & 0xff;
    }
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
}

uint32_t rgb(const RgbaImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.pixels.data() + (size_t{y} * image.width + x) * 4;
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

class PortalScreenshot : public ::testing::Test {
 protected:
  platform::PortalScreenCapture capture(
      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return platform::PortalScreenCapture([] { return kMonitors; }, bus_.address(), limit);
  }
  std::string uri(const fs::path& file) { return "file://" + file.string(); }

  testing::TempDir dir_;
  testing::PrivateBus bus_;
  testing::StandInPortal portal_{bus_.address(), false};
};

TEST_F(PortalScreenshot, CutsTheMonitorOutOfTheDesktopAndRemovesThePicture) {
  const fs::path file = dir_.path() / "Screenshot.png";
  auto screen = capture();
  EXPECT_EQ(screen.monitor_at(70, 9), kMonitors[1]);
  EXPECT_EQ(screen.monitor_at(70, 5).error(), "Not found monitor");

  write_desktop(file);
  portal_.answer_screenshots({0, uri(file)});
  auto second = screen.capture(kMonitors[1]);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->width, 32u);
  EXPECT_EQ(second->height, 24u);
  EXPECT_EQ(rgb(*second, 0, 0), 0x3366ccu);
  EXPECT_EQ(rgb(*second, 31, 23), 0x3366ccu);
  EXPECT_EQ(second->pixels[3], 255);
  EXPECT_FALSE(fs::exists(file)) << "the picture was left behind";

  // Through the capture's own steps, from the monitor's corner, with a picture at twice the
  // monitors' scale: the preview and the full image come from the first monitor alone.
  write_desktop(file, 2);
  auto images = screen::capture_monitor(screen, 0, 0);
  ASSERT_TRUE(images) << images.error();
  EXPECT_TRUE(images->full.starts_with("data:image/jpeg;base64,"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(portal_.calls().size(), 2u);
}

TEST_F(PortalScreenshot, ARefusalOrASilentDesktopIsAFailureText) {
  portal_.answer_screenshots({1, ""});
  auto screen = capture();
  EXPECT_EQ(screen::capture_monitor(screen, 0, 0).error(),
            "couldn't capture the screen: the screenshot was refused in the desktop's dialog");
  portal_.answer_screenshots({2, ""});
  EXPECT_EQ(screen.capture(kMonitors[0]).error(), "the desktop couldn't take the screenshot");

  // A dialog left open: the request is closed when the time is up.
  portal_.answer_screenshots({0, "", true});
  auto patient = capture(std::chrono::milliseconds(300));
  EXPECT_EQ(patient.capture(kMonitors[0]).error(), "the desktop gave no picture within 0.3 s");
  auto calls = portal_.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().method, "Close");

  // No portal at all, and none to start (a bus without service files).
  std::ofstream(dir_.path() / "bare.conf")
      << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)"
      << dir_.path().string() << R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  testing::PrivateBus empty((dir_.path() / "bare.conf").string());
  platform::PortalScreenCapture nowhere([] { return kMonitors; }, empty.address());
  const auto nothing = nowhere.capture(kMonitors[0]);
  EXPECT_TRUE(nothing.error().starts_with("the desktop's screenshot portal: ")) << nothing.error();
}

TEST_F(PortalScreenshot, OnlyThisUsersOwnPictureFileIsTaken) {
  // A link is not followed, and what it points at stays.
  const fs::path target = dir_.path() / "secret";
  std::ofstream(target) << "not a picture";
  const fs::path link = dir_.path() / "out.png";
  fs::create_symlink(target, link);
  EXPECT_TRUE(platform::take_picture_file(link).error().starts_with("can't open the picture: "));
  EXPECT_TRUE(fs::exists(target));

  // A folder, and a file that isn't a picture (removed all the same).
  EXPECT_EQ(platform::take_picture_file(dir_.path()).error(), "the picture is not a file");
  const fs::path junk = dir_.path() / "junk.png";
  std::ofstream(junk) << "not a picture";
  portal_.answer_screenshots({0, uri(junk)});
  EXPECT_TRUE(capture().capture(kMonitors[0]).error().starts_with("the picture is unreadable"));
  EXPECT_FALSE(fs::exists(junk));

  // Another user's file in a shared folder is refused and left to its owner.
  if (::geteuid() == 0) {
    const fs::path theirs = dir_.path() / "theirs.png";
    write_desktop(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::take_picture_file(theirs).error(),
              "the picture file belongs to another user");
    EXPECT_TRUE(fs::exists(theirs));
  }
}

TEST(CutArea, TheMonitorsPartAtThePicturesScale) {
  RgbaImage desktop{96, 40, std::vector<uint8_t>(96 * 40 * 4, 0)};
  RgbaImage doubled{192, 80, std::vector<uint8_t>(192 * 80 * 4, 0)};
  RgbaImage wrong{96, 60, std::vector<uint8_t>(96 * 60 * 4, 0)};
  const struct {
    const char* name;
    const RgbaImage& picture;
    ScreenRect area;
    uint32_t width, height;
    std::string error;
  } kCases[] = {
      {"first monitor", desktop, kMonitors[0], 64, 40, ""},
      {"second monitor", desktop, kMonitors[1], 32, 24, ""},
      {"at twice the scale", doubled, kMonitors[1], 64, 48, ""},
      {"not these screens", wrong, kMonitors[0], 0, 0,
       "the desktop's picture (96x60) doesn't match the screens"},
      {"off the picture",
       desktop,
       {200, 0, 300, 10},
       0,
       0,
       "the area is not on the desktop's picture"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto cut = platform::cut_area(c.picture, kMonitors, c.area);
    if (!c.error.empty()) {
      EXPECT_EQ(cut.error(), c.error);
      continue;
    }
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->width, c.width);
    EXPECT_EQ(cut->height, c.height);
    EXPECT_EQ(cut->pixels.size(), size_t{c.width} * c.height * 4);
  }
}

}  // namespace
}  // namespace tovalo
