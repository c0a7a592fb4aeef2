// The frames a window shows while it stands alone: each damage event of the window named counts
// as a frame, over the given seconds. Prints the frames a second, the distinct frames (damage
// at least 5 ms after the last, as one frame's several rectangles come together) a second, and
// the bounding box of everything damaged, which shows whether only the moving part repaints.
//
//   frame_rate <window name> [seconds, default 10]

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// Last: Xlib's macros would rename the standard library's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include "named_window.hpp"

namespace {

using tovalo::bench::find_named;

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: frame_rate <window name> [seconds]\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "frame_rate: no display\n");
    return 2;
  }
  Window window = 0;
  for (int i = 0; i < 100 && !window; ++i) {
    window = find_named(d, DefaultRootWindow(d), argv[1]);
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int damage_base = 0, damage_error = 0;
  if (!window || !XDamageQueryExtension(d, &damage_base, &damage_error)) {
    std::fprintf(stderr, "frame_rate: no window named %s, or no Damage extension\n", argv[1]);
    return 2;
  }
  // Each event reports what was damaged since the last subtract: one frame's area.
  const Damage damage_handle = XDamageCreate(d, window, XDamageReportBoundingBox);
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  long events = 0, frames = 0;
  auto last = start - std::chrono::seconds(1);
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  while (Clock::now() < end) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != damage_base + XDamageNotify) continue;
      const auto& damage = *reinterpret_cast<XDamageNotifyEvent*>(&event);
      XDamageSubtract(d, damage_handle, 0, 0);
      const auto now = Clock::now();
      ++events;
      if (now - last >= std::chrono::milliseconds(5)) ++frames;
      last = now;
      x0 = std::min(x0, static_cast<int>(damage.area.x));
      y0 = std::min(y0, static_cast<int>(damage.area.y));
      x1 = std::max(x1, damage.area.x + damage.area.width);
      y1 = std::max(y1, damage.area.y + damage.area.height);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::max<long>(0, left.count())) + 1);
  }
  std::printf("%.1f frames/s  %.1f damage events/s", frames / seconds, events / seconds);
  if (events)
    std::printf("  damaged %dx%d at %d,%d\n", x1 - x0, y1 - y0, x0, y0);
  else
    std::printf("  nothing damaged\n");
  XCloseDisplay(d);
  return 0;
}
