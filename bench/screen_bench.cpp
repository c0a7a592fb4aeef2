// The blocking work of one screen capture on a real display: the 1920x1080 monitor read from
// the root window, then both images (full: longer side 1600, quality 80; preview: 320, quality
// 70) resized and encoded, as capture_screen runs it on the blocking pool. The screen shows a
// made-up desktop (soft gradients, blocks of "text", a photo-like noisy area) so the encoder
// has the work a real screen gives it.
//
//   screen_bench [runs, default 60]

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "platform/linux/x11_screen_capture.hpp"
#include "screen/capture_monitor.hpp"
#include "screen/fit_within.hpp"
#include "screen/jpeg_data_url.hpp"

// Last: Xlib's macros would rename the project's types.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using namespace tovalo;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// All threads of the process (the capture's helpers included).
double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

// A full-screen window showing the made-up desktop; BGRX pixels for a 24-bit TrueColor screen.
Window show_desktop(Display* display, int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t r = 40 + x * 120 / width, g = 60 + y * 100 / height, b = 140;
      if (x > width / 2 && y > height / 3) {  // a photo: colour noise over a gradient
        r = (r + random() % 90) & 0xff;
        g = (g + random() % 90) & 0xff;
        b = (b + random() % 90) & 0xff;
      } else if (x > 80 && x < width / 2 - 40 && (y / 18) % 2 == 0 && (x / 7 + y / 18) % 5 != 0 &&
                 y > 120) {  // lines of dark "text" on a light page
        r = g = b = (random() % 3 == 0) ? 30 : 235;
      }
      pixels[size_t(y) * width + x] = (r << 16) | (g << 8) | b;
    }
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  Window window =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(display, window);
  XImage* image =
      XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                   0, reinterpret_cast<char*>(pixels.data()), width, height, 32, 0);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSync(display, False);
  // Drawn again until the compositor shows it (the first draw may land before the map).
  for (int i = 0; i < 10; ++i) {
    XPutImage(display, window, gc, image, 0, 0, 0, 0, width, height);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  image->data = nullptr;
  XDestroyImage(image);
  XFreeGC(display, gc);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::atol(argv[1]) : 60;
  if (runs < 1) {
    fmt::print(stderr, "usage: screen_bench [runs]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    fmt::print(stderr, "screen_bench: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  show_desktop(display, width, height);

  platform::X11ScreenCapture capture;
  std::vector<double> cpu_ms, read_ms, full_ms, full_resize_ms, preview_ms, preview_resize_ms,
      total_ms;
  size_t full_bytes = 0, preview_bytes = 0;
  for (long i = 0; i < runs + 3; ++i) {  // the first three warm the caches and are left out
    // The whole blocking work, as capture_screen runs it.
    auto start = Clock::now();
    const double cpu_start = process_cpu_ms();
    auto images = screen::capture_monitor(capture, 0, 0);
    const double total = ms_since(start);
    const double cpu = process_cpu_ms() - cpu_start;
    if (!images) {
      fmt::print(stderr, "screen_bench: {}\n", images.error());
      return 1;
    }
    full_bytes = images->full.size();
    preview_bytes = images->preview.size();

    // The same steps one by one, for where the time goes.
    start = Clock::now();
    auto picture = capture.capture({0, 0, width, height});
    const double read = ms_since(start);
    const screen::RgbImage native = screen::drop_alpha(std::move(*picture));
    start = Clock::now();
    const screen::RgbImage full_image = screen::fit_within(native, screen::kFullLimit);
    const double full_resize = ms_since(start);
    auto full = screen::jpeg_data_url(full_image, screen::kFullQuality);
    const double full_time = ms_since(start);
    start = Clock::now();
    const screen::RgbImage preview_image = screen::fit_within(native, screen::kPreviewLimit);
    const double preview_resize = ms_since(start);
    auto preview = screen::jpeg_data_url(preview_image, screen::kPreviewQuality);
    const double preview_time = ms_since(start);
    if (i < 3) continue;
    total_ms.push_back(total);
    cpu_ms.push_back(cpu);
    read_ms.push_back(read);
    full_ms.push_back(full_time);
    full_resize_ms.push_back(full_resize);
    preview_ms.push_back(preview_time);
    preview_resize_ms.push_back(preview_resize);
  }
  auto line = [](const char* what, const std::vector<double>& v) {
    fmt::print("{:<34} median {:6.1f} ms   p90 {:6.1f} ms\n", what, percentile(v, 0.5),
               percentile(v, 0.9));
  };
  fmt::print("{}x{} monitor, {} runs\n", width, height, runs);
  line("capture + both images (total)", total_ms);
  line("  CPU time of all its threads", cpu_ms);
  line("  read the screen (RGBA)", read_ms);
  line("  full: resize 1600 + JPEG q80", full_ms);
  line("    of which the resize", full_resize_ms);
  line("  preview: resize 320 + JPEG q70", preview_ms);
  line("    of which the resize", preview_resize_ms);
  fmt::print("data URLs: full {} KiB, preview {} KiB\n", full_bytes / 1024, preview_bytes / 1024);
  XCloseDisplay(display);
  return 0;
}
