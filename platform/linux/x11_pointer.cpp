/*
 * Reads the pointer's position with the Control and first button states, and passes changed window
 * regions on to a callback. The query keeps no state, while watch_region remembers the last pair
 * under a mutex to drop repeats.
 */
#include "platform/linux/x11_desktop.hpp"
#include "x11_connection.hpp"

namespace tovalo::platform {

tl::expected<PointerState, std::string> X11Pointer::query() {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return tl::unexpected(connection.error());
  x11::Connection& c = **connection;
  ::Window root = None;
  ::Window child = None;
  int root_x = 0;
  int root_y = 0;
  int win_x = 0;
  int win_y = 0;
  unsigned int mask = 0;
  // XQueryPointer returns False when the pointer is not on the root's screen.
  if (!XQueryPointer(c.display(), c.root(), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask))
    return tl::unexpected(std::string("the pointer is on another screen"));
  return PointerState{static_cast<double>(root_x), static_cast<double>(root_y),
                      (mask & ControlMask) != 0, (mask & Button1Mask) != 0};
}

void X11Pointer::watch_region(WindowHandle window, const ClientRegion& region) {
  if (!set_region_) return;
  // The page reports its outline on every change of its own; the window hears of new ones only.
  std::lock_guard lock(mutex_);
  if (last_ && last_->first == window && last_->second == region) return;
  last_ = {window, region};
  // Called with the mutex held, so regions reach the callback one at a time and in the order they
  // were stored.
  set_region_(window, region);
}

}  // namespace tovalo::platform
