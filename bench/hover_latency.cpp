// How fast the closed bar opens when the pointer reaches its top edge: the time from an XTEST
// motion into the edge to the watcher's "nubo:hover", with the X11 services the program uses,
// on a real display. XTEST motion, unlike a warp, gives the raw events the idle watcher waits
// for. Two ways in, each after a rest far from the bar: a jump (one motion from far away) and
// a sweep (the pointer thrown up to the edge in 25 px steps every 8 ms).
//
//   hover_latency [trials per way, default 100] [--poll: without the desktop events]

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "bar/drag_state.hpp"
#include "bar/hit_state.hpp"
#include "bar/placement.hpp"
#include "bar/watcher.hpp"
#include "platform/linux/monotonic_clock.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "stand_in_bar.hpp"

// Last: Xlib's macros would rename the project's types.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace {

using namespace tovalo;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

// The hover events as they come from the watcher thread.
struct Hover {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  Clock::time_point at;

  std::optional<Clock::time_point> wait_for(bool wanted, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return open == wanted; })) return std::nullopt;
    return at;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int trials = 100;
  bool poll = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--poll") == 0)
      poll = true;
    else
      trials = std::atoi(argv[i]);
  }
  if (trials < 1) {
    fmt::print(stderr, "usage: hover_latency [trials] [--poll]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    fmt::print(stderr, "hover_latency: cannot open the display\n");
    return 1;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fmt::print(stderr, "hover_latency: the display has no XTEST\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const int height = DisplayHeight(display, screen);

  const bench::StandInBar stand_in = bench::map_stand_in_bar(display);
  const Placement& placement = stand_in.placement;
  const Window bar = stand_in.window;

  HitState hit;
  hit.set_hit({{265, 0, 190, 30}, false});  // the idle bar: top centre, takes no clicks
  DragState drag;
  platform::X11Pointer pointer;
  platform::X11Foreground desktop;
  platform::X11DesktopEvents events;
  platform::MonotonicClock clock;
  const BarGeometry geometry{placement.window_position, 1, placement.monitor_rect, BarMode::notch};
  const int edge_x = placement.window_position.x + 265 + 95;

  Hover hover;
  WatcherPorts ports;
  ports.watch_geometry = [&] { return geometry; };
  ports.relayout = [] { return framework::Status{}; };
  ports.place_dropped = [&] { (void)drag.take(); };
  ports.display_settings = [] { return std::optional<WatcherDisplay>(WatcherDisplay{}); };
  ports.emit = [&](std::string_view event, bool value) {
    if (event != kHoverEvent) return;
    const auto now = Clock::now();
    {
      std::lock_guard lock(hover.mutex);
      hover.open = value;
      hover.at = now;
    }
    hover.changed.notify_all();
  };
  ports.set_ignore_cursor = [](bool) { return framework::Status{}; };
  ports.move_window = [](framework::PhysicalPosition) { return framework::Status{}; };
  ports.set_focusable = [](bool) { return framework::Status{}; };
  ports.bar_handle = [&] { return std::optional<platform::WindowHandle>(bar); };
  ports.report = [](std::string_view message) { fmt::print(stderr, "tovalo: {}\n", message); };
  if (!poll)
    ports.wait_for_events = [&](std::chrono::milliseconds timeout) { return events.wait(timeout); };

  std::atomic<bool> stop = false;
  std::thread watching([&] {
    NotchWatcher watcher(std::move(ports), hit, drag, pointer, desktop, clock);
    watcher.start();
    while (!stop) watcher.tick();
  });

  auto move = [&](int x, int y) {
    XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
    XFlush(display);
  };
  std::mt19937 random(19);
  std::uniform_int_distribution<int> rest_ms(300, 700);
  int missed = 0;
  for (const bool sweep : {false, true}) {
    std::vector<double> latency_ms;
    for (int i = 0; i < trials; ++i) {
      move(edge_x, height - 100);
      if (!hover.wait_for(false, std::chrono::seconds(2))) ++missed;
      std::this_thread::sleep_for(std::chrono::milliseconds(rest_ms(random)));
      if (sweep) {
        for (int y = 600; y > 25; y -= 25) {
          move(edge_x, y);
          std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
      }
      const auto entered = Clock::now();
      move(edge_x, 1);
      const auto opened = hover.wait_for(true, std::chrono::seconds(2));
      if (!opened) {
        ++missed;
        continue;
      }
      latency_ms.push_back(std::chrono::duration<double, std::milli>(*opened - entered).count());
    }
    if (latency_ms.empty()) continue;
    fmt::print(
        "{:<6} {} trials, pointer at the edge -> nubo:hover (ms): median {:.2f}  p99 {:.2f}  "
        "max {:.2f}\n",
        sweep ? "sweep" : "jump", latency_ms.size(), percentile(latency_ms, 0.5),
        percentile(latency_ms, 0.99), *std::max_element(latency_ms.begin(), latency_ms.end()));
    std::fflush(stdout);
  }
  if (missed > 0) fmt::print("{} trials saw no hover within 2 s\n", missed);
  stop = true;
  move(edge_x, height - 100);  // the motion ends the watcher's last wait
  watching.join();
  XDestroyWindow(display, bar);
  XCloseDisplay(display);
  return missed > 0 ? 1 : 0;
}
