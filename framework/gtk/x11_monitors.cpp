/*
 * Lists monitors in physical pixels and picks the one a window is on. list_monitors takes names
 * and rectangles from RandR and completes each from the GDK monitor whose scaled geometry equals
 * it; on Wayland, or when RandR cannot answer, the whole list comes from GDK. monitor_for works
 * only on the list it is given, so its answer is as fresh as that list.
 */
#include "x11_monitors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gobject_ptr.hpp"
#include "page_scale.hpp"

namespace framework::gtk {

namespace {

// Position and size are both scaled: a monitor at (1920, 0) of 1920x1080 with scale 2 becomes
// (3840, 0) and 3840x2160. A negative width or height becomes 0 before the cast, which would
// otherwise wrap it to a huge unsigned size.
PhysicalRect physical(const GdkRectangle& logical, int scale) {
  return {{logical.x * scale, logical.y * scale},
          {static_cast<uint32_t>(std::max(0, logical.width * scale)),
           static_cast<uint32_t>(std::max(0, logical.height * scale))}};
}

// GDK's monitor for a RandR rectangle: GDK lists the same monitors in application pixels.
GdkMonitor* gdk_monitor_at(GdkDisplay* display, const PhysicalRect& rect) {
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // Each candidate is scaled by its own factor, and the rectangle must match exactly. Of two
    // monitors showing the same area, the first in GDK's order is returned.
    if (physical(geometry, gdk_monitor_get_scale_factor(monitor)) == rect) return monitor;
  }
  return nullptr;
}

// Position and size must already be set, because they are the key for finding GDK's monitor. The
// values written first, the whole monitor as work area and a scale of 1 with the font DPI, remain
// when GDK has no match.
void complete_from_gdk(GdkDisplay* display, Monitor& monitor) {
  const PhysicalRect rect{monitor.position, monitor.size};
  monitor.work_area = rect;
  monitor.scale_factor = css_scale(1, font_dpi());
  if (GdkMonitor* match = gdk_monitor_at(display, rect)) {
    const int scale = gdk_monitor_get_scale_factor(match);
    GdkRectangle work;
    gdk_monitor_get_workarea(match, &work);
    monitor.work_area = physical(work, scale);
    monitor.scale_factor = css_scale(scale, font_dpi());
  }
}

// Servers without RandR 1.5, and Wayland: GDK's own list, named by its model (the output name
// on X11).
std::vector<X11Monitor> gdk_monitors(GdkDisplay* display) {
  std::vector<X11Monitor> out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* gdk = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(gdk);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(gdk, &geometry);
    gdk_monitor_get_workarea(gdk, &work);
    X11Monitor monitor;
    // The model may be null, and a std::string cannot be assigned from null; the name then keeps
    // its default.
    if (const char* model = gdk_monitor_get_model(gdk)) monitor.monitor.name = model;
    const PhysicalRect rect = physical(geometry, scale);
    monitor.monitor.position = rect.position;
    monitor.monitor.size = rect.size;
    monitor.monitor.work_area = physical(work, scale);
    monitor.monitor.scale_factor = css_scale(scale, font_dpi());
    monitor.primary = gdk_monitor_is_primary(gdk);
    out.push_back(std::move(monitor));
  }
  return out;
}

// The shared area in square pixels. A window at (1800, 0) of 400x300 on a 1920x1080 monitor at the
// origin spans 1800 to 1920, so 120 * 300 = 36000. Rectangles that only touch give 0.
int64_t overlap(const PhysicalRect& a, const PhysicalRect& b) {
  const int64_t left = std::max<int64_t>(a.position.x, b.position.x);
  const int64_t top = std::max<int64_t>(a.position.y, b.position.y);
  // Widened before adding: a negative position added to an unsigned width would wrap in 32 bits.
  const int64_t right =
      std::min<int64_t>(int64_t{a.position.x} + a.size.width, int64_t{b.position.x} + b.size.width);
  const int64_t bottom = std::min<int64_t>(int64_t{a.position.y} + a.size.height,
                                           int64_t{b.position.y} + b.size.height);
  // Both tests are needed, since two negative differences would multiply to a positive area.
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

double distance_to_center(const PhysicalRect& rect, double x, double y) {
  const double cx = rect.position.x + rect.size.width / 2.0;
  const double cy = rect.position.y + rect.size.height / 2.0;
  return std::hypot(cx - x, cy - y);
}

}  // namespace

Result<std::vector<X11Monitor>> list_monitors(GdkDisplay* display) {
  // Wayland: GDK's list, from the compositor's outputs (xdg-output gives their layout).
  if (!GDK_IS_X11_DISPLAY(display)) return gdk_monitors(display);
  Display* x = gdk_x11_display_get_xdisplay(display);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5 on the server, so 1.4 falls back to GDK while 1.5 and 2.0 pass.
  if (!XRRQueryExtension(x, &event_base, &error_base) || !XRRQueryVersion(x, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5)) {
    return gdk_monitors(display);
  }
  int count = 0;
  // True asks for active monitors only. The array belongs to this function until XRRFreeMonitors.
  XRRMonitorInfo* info = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
  if (!info) return gdk_monitors(display);
  std::vector<X11Monitor> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    X11Monitor monitor;
    if (info[i].name != None) {
      if (char* name = XGetAtomName(x, info[i].name)) {
        // Copied before XFree, because Xlib allocated the name for the caller.
        monitor.monitor.name = std::string(name);
        XFree(name);
      }
    }
    monitor.monitor.position = {info[i].x, info[i].y};
    monitor.monitor.size = {static_cast<uint32_t>(std::max(0, info[i].width)),
                            static_cast<uint32_t>(std::max(0, info[i].height))};
    monitor.primary = info[i].primary;
    complete_from_gdk(display, monitor.monitor);
    out.push_back(std::move(monitor));
  }
  XRRFreeMonitors(info);
  return out;
}

std::optional<Monitor> monitor_for(const PhysicalRect& window,
                                   const std::vector<X11Monitor>& monitors) {
  const X11Monitor* best = nullptr;
  int64_t best_overlap = 0;
  for (const auto& m : monitors) {
    const int64_t area = overlap(window, {m.monitor.position, m.monitor.size});
    // Strictly greater, so a monitor without overlap is never chosen here, and on a tie the
    // earlier one in the list stays.
    if (area > best_overlap) best = &m, best_overlap = area;
  }
  // Reached by a window outside every monitor, and also by one with zero width or height, which
  // overlaps nothing even in the middle of a screen.
  if (!best) {
    const double x = window.position.x + window.size.width / 2.0;
    const double y = window.position.y + window.size.height / 2.0;
    double nearest = std::numeric_limits<double>::infinity();
    for (const auto& m : monitors) {
      const double d = distance_to_center({m.monitor.position, m.monitor.size}, x, y);
      if (d < nearest) best = &m, nearest = d;
    }
  }
  // Only an empty list leaves nothing to choose.
  if (!best) return std::nullopt;
  return best->monitor;
}

}  // namespace framework::gtk
