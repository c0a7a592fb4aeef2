// Frames the bar window shows while its spring runs. For each run, XTEST motion takes the
// pointer up to the top edge of the screen (the closed bar peeks, then opens) and back down far
// away (it closes); every damage event of the bar window counts as a frame shown. Prints the
// frames of each run, then the intervals between frames under 200 ms (the animations', not the
// rests between them): median, 90th and 99th percentile, and how many passed 25 and 34 ms (one
// and two frames missed at 60 Hz), and the median and longest wait from the pointer reaching the
// edge to the first frame. Runs beside a program already showing its bar. With `trace`,
// each frame's time since the pointer reached the edge (in) or left (out) and the damaged box too.
//
//   spring_frames [runs, default 10] [trace]

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// Last: Xlib's macros would rename the standard library's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include "named_window.hpp"

namespace {

using tovalo::bench::find_named;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Damage events for `ms`; each frame's time since the previous one goes into `intervals`.
// `trace` names the phase whose frames are printed, or is null; `first` gets the first frame's
// time, or stays negative.
int frames_during(Display* d, int damage_base, double ms, std::vector<double>& intervals,
                  const char* trace = nullptr, double* first = nullptr) {
  const auto start = Clock::now();
  double last = -1;
  int frames = 0;
  for (;;) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != damage_base + XDamageNotify) continue;
      const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
      XDamageSubtract(d, damage->damage, 0, 0);
      const double at = ms_since(start);
      if (trace)
        std::printf("  %s %7.1f ms  +%6.1f  %dx%d+%d+%d\n", trace, at, last >= 0 ? at - last : 0.0,
                    damage->area.width, damage->area.height, damage->area.x, damage->area.y);
      if (last >= 0) intervals.push_back(at - last);
      if (first && last < 0) *first = at;
      last = at;
      ++frames;
    }
    const double left = ms - ms_since(start);
    if (left <= 0) return frames;
    XFlush(d);
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left) + 1);
  }
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  const bool trace = argc > 2 && std::strcmp(argv[2], "trace") == 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "spring_frames: no display\n");
    return 2;
  }
  Window bar = 0;
  for (int i = 0; i < 100 && !bar; ++i) {
    bar = find_named(d, DefaultRootWindow(d), "Tovalo");
    if (!bar) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int damage_base = 0, damage_error = 0;
  if (!bar || !XDamageQueryExtension(d, &damage_base, &damage_error)) {
    std::fprintf(stderr, "spring_frames: no bar window, or no Damage extension\n");
    return 2;
  }
  XDamageCreate(d, bar, XDamageReportNonEmpty);
  const int middle = DisplayWidth(d, DefaultScreen(d)) / 2;
  std::vector<double> intervals, ignored, firsts;
  int total = 0;
  for (int run = 0; run < runs; ++run) {
    XTestFakeMotionEvent(d, -1, middle, 900, 0);
    XFlush(d);
    frames_during(d, damage_base, 1200, ignored);
    // Up to the edge in steps, as a hand moves.
    for (int y = 300; y >= 0; y -= 50) {
      XTestFakeMotionEvent(d, -1, middle, y, 0);
      XFlush(d);
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    double first = -1;
    const int in = frames_during(d, damage_base, 1000, intervals, trace ? "in " : nullptr, &first);
    if (first >= 0) firsts.push_back(first);
    XTestFakeMotionEvent(d, -1, middle, 900, 0);
    XFlush(d);
    const int out = frames_during(d, damage_base, 1000, intervals, trace ? "out" : nullptr);
    std::printf("run %d: %d frames in, %d out\n", run + 1, in, out);
    total += in + out;
  }
  std::vector<double> shown;
  for (double v : intervals)
    if (v < 200) shown.push_back(v);
  std::sort(shown.begin(), shown.end());
  std::sort(firsts.begin(), firsts.end());
  const auto over = [&](double ms) {
    return std::count_if(shown.begin(), shown.end(), [&](double v) { return v > ms; });
  };
  std::printf(
      "frames %d  intervals %zu  median %.1f  p90 %.1f  p99 %.1f ms  over 25 ms %td  over 34 ms "
      "%td  first frame %.1f / %.1f ms\n",
      total, shown.size(), percentile(shown, 0.5), percentile(shown, 0.9), percentile(shown, 0.99),
      over(25), over(34), percentile(firsts, 0.5), firsts.empty() ? 0.0 : firsts.back());
  XCloseDisplay(d);
  return 0;
}
