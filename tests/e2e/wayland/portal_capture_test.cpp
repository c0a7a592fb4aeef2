// Screen captures in a real Wayland session (headless sway with Debian's xdg-desktop-portal and
// xdg-desktop-portal-wlr): the portal's picture of the output, with a window of known pixels on
// it, is the picture grim takes of the same screen, and nothing of it stays on disk where
// another user could read it. Run inside the session, as its unprivileged user.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "platform/linux/portal_screen_capture.hpp"
#include "screen/capture_monitor.hpp"

namespace tovalo {
namespace {

namespace fs = std::filesystem;
using platform::RgbaImage;

// Stripes and a gradient, so that a shifted, scaled or partly black picture can't pass.
gboolean draw_pattern(GtkWidget* widget, cairo_t* cr, gpointer) {
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  for (int x = 0; x < width; x += 16) {
    cairo_set_source_rgb(cr, (x % 64) / 64.0, 0.2 + 0.6 * x / width, (x / 16 % 2) ? 0.9 : 0.1);
    cairo_rectangle(cr, x, 0, 16, height);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 1, 1, 0);
  cairo_rectangle(cr, width / 3, height / 3, width / 5, height / 7);
  cairo_fill(cr);
  return TRUE;
}

// Runs GTK's loop until `done` is ready, so the window keeps drawing while another thread waits.
template <class T>
T pump_until(std::future<T>& done) {
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  return done.get();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

RgbaImage grim_picture(const fs::path& file) {
  const std::string command = "grim '" + file.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << "grim failed";
  auto picture = platform::decode_picture(read_file(file));
  EXPECT_TRUE(picture) << picture.error();
  return picture ? *picture : RgbaImage{};
}

size_t differing_pixels(const RgbaImage& a, const RgbaImage& b) {
  size_t out = 0;
  for (size_t i = 0; i + 3 < a.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 2) {
        ++out;
        break;
      }
  return out;
}

TEST(WaylandPortalCapture, TheOutputAsGrimSeesItAndNothingLeftBehind) {
  ASSERT_TRUE(std::getenv("WAYLAND_DISPLAY")) << "not inside a Wayland session";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "pattern");
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(draw_pattern), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_widget_show_all(window);
  // sway tiles the only window over the whole output; give it its frames.
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(10000);

  auto outputs = platform::wayland_outputs();
  ASSERT_TRUE(outputs) << outputs.error();
  ASSERT_EQ(outputs->size(), 1u);
  const platform::ScreenRect output = outputs->front();
  // with-sway's one output.
  EXPECT_EQ(output, (platform::ScreenRect{0, 0, 1920, 1080}));
  const uint32_t width = output.right - output.left, height = output.bottom - output.top;

  const bool wlr = platform::wlr_portal_desktop();
  EXPECT_TRUE(wlr) << "XDG_CURRENT_DESKTOP: " << (std::getenv("XDG_CURRENT_DESKTOP") ?: "");
  platform::PortalScreenCapture portal(platform::wayland_outputs, std::string(),
                                       std::chrono::seconds(60),
                                       wlr ? platform::kWlrPicturePath : "");
  auto monitor = portal.monitor_at(1, 1);
  ASSERT_TRUE(monitor) << monitor.error();
  EXPECT_EQ(*monitor, output);

  auto job = std::async(std::launch::async, [&] { return portal.capture(output); });
  auto captured = pump_until(job);
  ASSERT_TRUE(captured) << captured.error();
  ASSERT_EQ(captured->width, width);
  ASSERT_EQ(captured->height, height);
  // The picture was read and removed; the portal's fixed path holds nothing.
  EXPECT_FALSE(fs::exists(platform::kWlrPicturePath));

  const fs::path grim_file =
      fs::temp_directory_path() / ("grim-" + std::to_string(getpid()) + ".png");
  const RgbaImage reference = grim_picture(grim_file);
  fs::remove(grim_file);
  ASSERT_EQ(reference.width, captured->width);
  ASSERT_EQ(reference.height, captured->height);
  const size_t pixels = size_t{width} * height;
  EXPECT_LE(differing_pixels(*captured, reference), pixels / 1000)
      << "the portal's picture is not the screen grim sees";
  // The pattern is there: not a black or empty screen.
  EXPECT_GT(differing_pixels(*captured, RgbaImage{width, height, std::vector<uint8_t>(pixels * 4)}),
            pixels / 2);

  // The program's capture steps from the output's corner: both JPEG data URLs.
  auto images_job =
      std::async(std::launch::async, [&] { return screen::capture_monitor(portal, 0, 0); });
  auto images = pump_until(images_job);
  ASSERT_TRUE(images) << images.error();
  EXPECT_TRUE(images->full.starts_with("data:image/jpeg;base64,"));
  EXPECT_TRUE(images->preview.starts_with("data:image/jpeg;base64,"));
  EXPECT_FALSE(fs::exists(platform::kWlrPicturePath));
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace tovalo
