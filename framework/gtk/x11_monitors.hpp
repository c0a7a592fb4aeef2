#pragma once
// Monitors as the X server lists them (RandR 1.5 monitors: names such as "DP-1"), with the work
// area the window manager leaves free on each.

#include <optional>
#include <vector>

#include "compat.hpp"
#include "framework/geometry.hpp"
#include "framework/result.hpp"

namespace framework::gtk {

struct X11Monitor {
  Monitor monitor;
  bool primary = false;
};

// In server order. Main thread (it reads GDK's view of the work areas).
Result<std::vector<X11Monitor>> list_monitors(GdkDisplay* display);

// The monitor a window is on: the one it overlaps most, else the nearest to its centre.
std::optional<Monitor> monitor_for(const PhysicalRect& window,
                                   const std::vector<X11Monitor>& monitors);

}  // namespace framework::gtk
