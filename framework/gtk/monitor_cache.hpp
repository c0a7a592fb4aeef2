#pragma once
// The monitors as last listed, kept until the X server says that they or the work areas may
// have changed (a RandR event, a work-area property of the root window), or a minute has
// passed: a listing costs the server several round trips, and the bar asks for it on every
// relayout. Main thread only.

#include <optional>
#include <vector>

#include "compat.hpp"
#include "x11_monitors.hpp"

namespace framework::gtk {

class MonitorCache {
 public:
  MonitorCache() = default;
  ~MonitorCache();
  MonitorCache(const MonitorCache&) = delete;
  MonitorCache& operator=(const MonitorCache&) = delete;

  // Follows the display's changes from now on.
  void watch(GdkDisplay* display);
  // The kept listing, or a fresh one; a failed listing is not kept.
  Result<std::vector<X11Monitor>> monitors();

 private:
  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static void on_changed(GdkScreen* screen, gpointer self);
  void forget() { listed_.reset(); }

  GdkDisplay* display_ = nullptr;
  std::optional<std::vector<X11Monitor>> listed_;
  gint64 listed_at_ = 0;
  int randr_event_base_ = -1;
  ::Window root_ = 0;
  std::vector<Atom> work_area_atoms_;
};

}  // namespace framework::gtk
