#pragma once
// A mapped window where the program would put its bar on the display's whole screen, so the
// watcher under measurement compares and raises a real handle.

#include <X11/Xlib.h>

#include "bar/placement.hpp"

namespace tovalo::bench {

struct StandInBar {
  framework::Monitor monitor;  // the whole screen
  Placement placement;
  Window window = 0;
};

inline StandInBar map_stand_in_bar(Display* display, const char* name = nullptr) {
  const int screen = DefaultScreen(display);
  framework::Monitor monitor;
  monitor.name = "bench";
  monitor.size = {static_cast<uint32_t>(DisplayWidth(display, screen)),
                  static_cast<uint32_t>(DisplayHeight(display, screen))};
  monitor.work_area = {monitor.position, monitor.size};
  StandInBar bar{monitor, place_notch(monitor, PlacementSettings{})};
  bar.window =
      XCreateSimpleWindow(display, RootWindow(display, screen), bar.placement.window_position.x,
                          bar.placement.window_position.y, bar.placement.window_size.width,
                          bar.placement.window_size.height, 0, 0, 0);
  if (name) XStoreName(display, bar.window, name);
  XMapWindow(display, bar.window);
  XSync(display, False);
  return bar;
}

}  // namespace tovalo::bench
