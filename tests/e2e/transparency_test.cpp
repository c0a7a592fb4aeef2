// A transparent window shows only what its page paints: a screenshot of the whole screen, taken
// as a person would see it (through the compositor), has the page's square and, around it, the
// same desktop as outside the window.

#include <gtest/gtest.h>

#include <cstdlib>

#include "compat_gtk.hpp"
#include "harness.hpp"
#include "pages.hpp"

namespace e2e {
namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(const Rgb& o, int tolerance = 8) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
  }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

Rgb pixel(GdkPixbuf* image, int x, int y) {
  const int channels = gdk_pixbuf_get_n_channels(image);
  const guchar* p =
      gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * channels;
  return {p[0], p[1], p[2]};
}

TEST(Transparency, TheScreenShowsOnlyWhatThePagePaints) {
  const std::string page =
      "<!doctype html><html><head><meta charset=\"UTF-8\">"
      "<link rel=\"stylesheet\" href=\"/paint.css\">"
      "<script type=\"module\" src=\"/paint.js\"></script></head>"
      "<body><div id=\"square\"></div></body></html>";
  const std::string css =
      "html, body { margin: 0; background: transparent; }\n"
      "#square { position: absolute; left: 20px; top: 20px; width: 100px; height: 60px;"
      " background: rgb(255, 0, 0); border-radius: 0; }\n";
  const std::string script = R"js(
import { report } from '/report.js';
requestAnimationFrame(() => requestAnimationFrame(() => report('painted', true)));
)js";
  framework::WindowDefinition d = window("test", "paint.html");
  d.transparent = true;
  d.decorations = false;
  d.shadow = false;
  d.x = 300;
  d.y = 200;
  d.width = 400;
  d.height = 200;
  d.focus = false;
  Harness harness(
      {{"/paint.html", page}, {"/paint.css", css}, {"/paint.js", script}, report_module()},
      {.windows = {d}});
  harness.run([](Session& s) {
    auto composited =
        s.app().call_on_main([] { return gdk_screen_is_composited(gdk_screen_get_default()); });
    ASSERT_TRUE(composited && *composited)
        << "transparency needs the compositor (xcompmgr) running";
    ASSERT_TRUE(s.wait_report("painted"));
    auto w = s.app().window("test");
    ASSERT_TRUE(w);
    ASSERT_TRUE(s.eventually([&] {
      return w->outer_position() == framework::PhysicalPosition{300, 200};
    }));

    const std::string shot = (artifacts_dir() / "transparent-window.png").string();
    const Rgb red{255, 0, 0};
    Rgb inside, clear, desktop;
    // The compositor paints a moment after the page does: look until the square is on screen.
    const bool seen = s.eventually(
        [&] {
          const std::string command = "import -window root '" + shot + "' 2>/dev/null";
          if (std::system(command.c_str()) != 0) return false;
          GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
          if (!image) return false;
          inside = pixel(image, 300 + 20 + 50, 200 + 20 + 30);  // the square's middle
          clear = pixel(image, 300 + 300, 200 + 150);           // the window, unpainted
          desktop = pixel(image, 1500, 900);                    // far from the window
          g_object_unref(image);
          return inside.near(red);
        },
        10s);
    EXPECT_TRUE(seen) << "square " << inside << ", see " << shot;
    EXPECT_TRUE(clear.near(desktop, 2))
        << "the unpainted window shows " << clear << " where the desktop is " << desktop;
  });
}

}  // namespace
}  // namespace e2e
