/*
 * Computes the bar's size, position and page layout from monitor data. compute_placement picks the
 * monitor and hands it to place_notch or place_docked, which do arithmetic alone and cannot fail;
 * errors arise while a monitor is being chosen. Monitor rectangles are in physical pixels but the
 * bar's own sizes are logical, so both paths scale and round the size first, then derive the
 * position from the rounded size.
 */
#include "bar/placement.hpp"

#include <algorithm>

#include "bar/numbers.hpp"

namespace tovalo {
namespace {

using framework::fail;
using framework::Monitor;
using framework::Result;

// Logical sizes at scale 1: with a settings scale of 1.5 and a scale factor of 2, the notch is 720
// × 1.5 × 2 = 2160 pixels wide.
constexpr double kNotchWidth = 720;
constexpr double kNotchHeight = 340;
constexpr double kAppBarHeight = 32;
constexpr double kTopDockWidth = 720;
constexpr double kTopDockHeight = 340;
constexpr double kSideDockWidth = 420;
constexpr double kSideDockHeight = 560;

// The result points into `monitors` and is valid only while that vector lives, so callers copy the
// monitor out.
const Monitor* find_named(const std::vector<Monitor>& monitors, const std::string& name) {
  for (const auto& monitor : monitors)
    if (monitor.name && *monitor.name == name) return &monitor;
  return nullptr;
}

framework::PhysicalRect whole_rect(const Monitor& monitor) {
  return {monitor.position, monitor.size};
}

// The dock position along an edge: centred on the anchor, kept inside lo … lo + length, or at
// lo when the window is longer than the edge.
double dock_start(double lo, double length, double window_length, double anchor) {
  const double hi = lo + length - window_length;
  // Must come before std::clamp, which is undefined when lo exceeds hi. With lo 0, length 1920,
  // window 720 and anchor 1800, hi is 1200 and the centred start 1440, so the result is 1200.
  if (lo > hi) return lo;
  return rounded(std::clamp(anchor - window_length / 2, lo, hi));
}

}  // namespace

Result<Monitor> choose_monitor(const MonitorQueries& monitors,
                               const std::optional<std::string>& name) {
  // A failed list ends the call here, while a name that isn't found falls through to the primary
  // monitor.
  if (name) {
    auto all = monitors.available_monitors();
    if (!all) return fail(all.error());
    if (const Monitor* named = find_named(*all, *name)) return *named;
  }
  auto primary = monitors.primary_monitor();
  if (!primary) return fail(primary.error());
  if (*primary) return **primary;
  auto current = monitors.current_monitor();
  if (!current) return fail(current.error());
  if (*current) return **current;
  return fail("no monitor found");
}

Placement place_notch(const Monitor& monitor, const PlacementSettings& settings) {
  const double sf = monitor.scale_factor;
  const int32_t mx = monitor.position.x;
  const int32_t my = monitor.position.y;
  const uint32_t mw = monitor.size.width;

  Placement placement;
  placement.layout = Layout::notch();
  placement.window_size.width = to_u32_size(rounded((kNotchWidth * settings.scale) * sf));
  // The offset is not multiplied by settings.scale: offset 8, scale 2 and factor 1.25 give (680 +
  // 8) × 1.25 = 860.
  placement.window_size.height =
      to_u32_size(rounded((kNotchHeight * settings.scale + settings.top_offset) * sf));
  // Division truncates toward zero, so a monitor 19 pixels narrower than the notch puts the
  // window 9 pixels left of the monitor, not 10.
  placement.window_position.x =
      wrap_add(mx, wrap_sub(as_i32(mw), as_i32(placement.window_size.width)) / 2);
  placement.window_position.y = my;
  placement.monitor_rect = whole_rect(monitor);
  if (settings.reserve_space) {
    // Offset 8, scale 1 and factor 1.25 reserve 1.25 × (8 + 32) = 50 rows.
    const int32_t strip =
        to_i32_position(rounded(sf * (settings.top_offset + kAppBarHeight * settings.scale)));
    placement.appbar = platform::ScreenRect{mx, my, wrap_add(mx, as_i32(mw)), wrap_add(my, strip)};
  }
  return placement;
}

Placement place_docked(const Monitor& monitor, Edge edge, double along,
                       const PlacementSettings& settings) {
  const double sf = monitor.scale_factor;
  const double wx = monitor.work_area.position.x;
  const double wy = monitor.work_area.position.y;
  const double ww = monitor.work_area.size.width;
  const double wh = monitor.work_area.size.height;
  const bool top = edge == Edge::top;
  const double base_w = top ? kTopDockWidth : kSideDockWidth;
  const double base_h = top ? kTopDockHeight : kSideDockHeight;

  Placement placement;
  placement.window_size.width = to_u32_size(rounded(base_w * (settings.scale * sf)));
  placement.window_size.height = to_u32_size(rounded(base_h * (settings.scale * sf)));
  const double w = placement.window_size.width;
  const double h = placement.window_size.height;

  double x = 0;
  double y = 0;
  if (top) {
    // `along` is a fraction of the work area's edge, 0.5 being its middle. dock_start may push the
    // window inward, so the anchor need not be at the window's centre and is sent as its distance
    // from x.
    const double anchor = wx + along * ww;
    x = dock_start(wx, ww, w, anchor);
    y = wy;
    placement.layout = Layout::docked(edge, (anchor - x) / sf, 0);
  } else {
    const double anchor = wy + along * wh;
    y = dock_start(wy, wh, h, anchor);
    // Subtracting the rounded width keeps the window's right side on the work area's edge.
    x = edge == Edge::left ? wx : wx + ww - w;
    placement.layout = Layout::docked(edge, edge == Edge::left ? 0 : w / sf, (anchor - y) / sf);
  }
  placement.window_position = {to_i32_position(x), to_i32_position(y)};
  placement.monitor_rect = whole_rect(monitor);
  return placement;
}

Result<Placement> compute_placement(const MonitorQueries& monitors,
                                    const PlacementSettings& settings,
                                    const std::optional<Docked>& dock) {
  if (!dock) {
    auto monitor = choose_monitor(monitors, settings.monitor);
    if (!monitor) return fail(monitor.error());
    return place_notch(*monitor, settings);
  }
  std::optional<Monitor> chosen;
  if (dock->monitor) {
    // A failed list falls back like an unplugged monitor does.
    if (auto all = monitors.available_monitors())
      if (const Monitor* named = find_named(*all, *dock->monitor)) chosen = *named;
  }
  if (!chosen) {
    auto monitor = choose_monitor(monitors, settings.monitor);
    if (!monitor) return fail(monitor.error());
    chosen = std::move(*monitor);
  }
  return place_docked(*chosen, dock->edge, dock->along, settings);
}

}  // namespace tovalo
