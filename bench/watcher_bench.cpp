// The bar watcher's own cost on a real display: the CPU time of each tick of the watcher loop
// (its 16 ms sleep excluded by the clock: a sleeping thread uses none) with the X11 pointer,
// window manager and clock services the program uses, the bar idle and the pointer away.
// The window requests that the program sends to its main thread are left out here; the whole
// program's figure (bench/watcher_idle.sh) has them.
//
//   watcher_bench [ticks, default 3750: about 60 s]

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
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
#undef Status

namespace {

using namespace tovalo;

double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  const long ticks = argc > 1 ? std::atol(argv[1]) : 3750;
  if (ticks < 1) {
    fmt::print(stderr, "usage: watcher_bench [ticks]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    fmt::print(stderr, "watcher_bench: cannot open the display\n");
    return 1;
  }

  const bench::StandInBar stand_in = bench::map_stand_in_bar(display, "watcher-bench-bar");
  const Placement& placement = stand_in.placement;
  const Window bar = stand_in.window;

  // The page's idle bar: a small outline at the top centre that takes no clicks.
  HitState hit;
  hit.set_hit({{265, 0, 190, 30}, false});
  DragState drag;
  platform::X11Pointer pointer;
  platform::X11Foreground desktop;
  platform::MonotonicClock clock;

  const BarGeometry geometry{placement.window_position, 1, placement.monitor_rect, BarMode::notch};
  long events = 0;
  WatcherPorts ports;
  ports.watch_geometry = [&] { return geometry; };
  ports.relayout = [&]() -> framework::Status {
    (void)place_notch(stand_in.monitor, PlacementSettings{});
    return {};
  };
  ports.place_dropped = [&] { (void)drag.take(); };
  ports.display_settings = [] { return std::optional<WatcherDisplay>(WatcherDisplay{}); };
  ports.emit = [&](std::string_view, bool) { ++events; };
  ports.set_ignore_cursor = [](bool) { return framework::Status{}; };
  ports.move_window = [](framework::PhysicalPosition) { return framework::Status{}; };
  ports.set_focusable = [](bool) { return framework::Status{}; };
  ports.bar_handle = [&] { return std::optional<platform::WindowHandle>(bar); };
  ports.report = [](std::string_view message) { fmt::print(stderr, "tovalo: {}\n", message); };
  NotchWatcher watcher(std::move(ports), hit, drag, pointer, desktop, clock);

  watcher.start();
  std::vector<double> cpu_us;
  std::vector<double> period_ms;
  cpu_us.reserve(ticks);
  period_ms.reserve(ticks);
  const double cpu_start = thread_cpu_us();
  const auto wall_start = std::chrono::steady_clock::now();
  auto last = wall_start;
  for (long i = 0; i < ticks; ++i) {
    const double before = thread_cpu_us();
    watcher.tick();
    cpu_us.push_back(thread_cpu_us() - before);
    const auto now = std::chrono::steady_clock::now();
    period_ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  const double wall_s = std::chrono::duration<double>(last - wall_start).count();
  const double cpu_total_us = thread_cpu_us() - cpu_start;

  fmt::print("ticks {} over {:.1f} s, {} events\n", ticks, wall_s, events);
  fmt::print("cpu per tick (us): median {:.1f}  p99 {:.1f}  max {:.1f}  mean {:.1f}\n",
             percentile(cpu_us, 0.5), percentile(cpu_us, 0.99),
             *std::max_element(cpu_us.begin(), cpu_us.end()), cpu_total_us / ticks);
  fmt::print("tick period (ms): median {:.2f}  p99 {:.2f}\n", percentile(period_ms, 0.5),
             percentile(period_ms, 0.99));
  fmt::print("watcher thread: {:.3f} % of one core\n", cpu_total_us / 1e4 / wall_s);
  XDestroyWindow(display, bar);
  XCloseDisplay(display);
  return 0;
}
