/*
 * Turns the pointer's place at the drop into a dock record, in physical pixels throughout: first
 * the monitor, then the nearest edge of its work area, then the fraction along that edge. An empty
 * record means the notch. The functions keep no state.
 */
#include "bar/dock/drop.hpp"

#include <algorithm>
#include <cmath>

#include "bar/numbers.hpp"

namespace tovalo {

using framework::CursorPosition;
using framework::Monitor;

namespace {

constexpr double kNotchSnap = 160;  // logical pixels either side of the monitor's centre

// The right and bottom limits are exclusive, so side-by-side monitors never both claim a pointer:
// with widths of 1920 from x = 0, x = 1920 belongs to the second.
bool holds(const Monitor& monitor, const CursorPosition& cursor) {
  const int32_t mx = monitor.position.x;
  const int32_t my = monitor.position.y;
  return mx <= cursor.x && cursor.x < wrap_add(mx, as_i32(monitor.size.width)) && my <= cursor.y &&
         cursor.y < wrap_add(my, as_i32(monitor.size.height));
}

}  // namespace

framework::Result<Monitor> find_drop_monitor(const CursorPosition& cursor,
                                             const std::vector<Monitor>& monitors,
                                             const std::optional<Monitor>& current) {
  for (const auto& monitor : monitors)
    if (holds(monitor, cursor)) return monitor;
  if (current) return *current;
  return framework::fail("no monitor under the pointer");
}

Edge nearest_edge(const CursorPosition& cursor, const framework::PhysicalRect& work) {
  const double d_top = cursor.y - work.position.y;
  const double d_left = cursor.x - work.position.x;
  const double d_right = wrap_add(work.position.x, as_i32(work.size.width)) - cursor.x;
  // Distances of left 300, top 200 and right 100 give right, as 200 > 100; with right at 200 the
  // test fails and top wins.
  if (std::min(d_left, d_top) > d_right) return Edge::right;
  if (d_top > d_left) return Edge::left;
  return Edge::top;
}

std::optional<Docked> decide_drop(const CursorPosition& cursor, const Monitor& monitor) {
  const auto& work = monitor.work_area;
  const Edge edge = nearest_edge(cursor, work);
  const double centre = monitor.position.x + monitor.size.width * 0.5;
  // The snap distance grows with the scale: at 1.5 it is 240 physical pixels either side.
  if (edge == Edge::top && std::abs(cursor.x - centre) <= kNotchSnap * monitor.scale_factor)
    return std::nullopt;
  // The divisor is at least 1, so an empty work area can't divide by zero. On a work area 1920
  // wide from x = 0, a drop at x = 480 gives 0.25.
  const double along = edge == Edge::top
                           ? (cursor.x - work.position.x) / std::max<double>(work.size.width, 1)
                           : (cursor.y - work.position.y) / std::max<double>(work.size.height, 1);
  return Docked{monitor.name, edge, std::clamp(along, 0.0, 1.0)};
}

std::pair<double, double> drop_shift(framework::PhysicalPosition before,
                                     framework::PhysicalPosition placed, double scale_factor) {
  // Positive when the window was placed further left or up: from x = 300 to 100 at scale 2 is 100.
  return {wrap_sub(before.x, placed.x) / scale_factor, wrap_sub(before.y, placed.y) / scale_factor};
}

}  // namespace tovalo
