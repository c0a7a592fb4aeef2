#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

#include "platform/linux/x11_desktop.hpp"
#include "x11_connection.hpp"

namespace tovalo::platform {
namespace {

using x11::AtomId;

// A strut reserves rows counted from the top of the whole screen, over a range of columns. It
// expresses `rect` only when no monitor has pixels in those columns above the strip.
bool strut_expresses(x11::Connection& c, const ScreenRect& rect) {
  if (rect.bottom <= 0 || rect.right <= rect.left) return false;
  if (rect.top <= 0) return true;
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, void (*)(XRRMonitorInfo*)> monitors(
      XRRGetMonitors(c.display(), c.root(), True, &count), XRRFreeMonitors);
  for (int i = 0; monitors && i < count; ++i) {
    const XRRMonitorInfo& m = monitors.get()[i];
    const bool columns_overlap =
        int64_t{m.x} < rect.right && int64_t{m.x} + m.width > int64_t{rect.left};
    if (columns_overlap && m.y < rect.top) return false;
  }
  return true;
}

void delete_struts(x11::Connection& c, WindowHandle window) {
  XDeleteProperty(c.display(), window, c.atom(AtomId::net_wm_strut_partial));
  XDeleteProperty(c.display(), window, c.atom(AtomId::net_wm_strut));
}

}  // namespace

bool X11AppBarShell::new_bar(WindowHandle, const ScreenRect& rect) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return false;
  x11::Connection& c = **connection;
  return c.has_atom(c.root(), AtomId::net_supported, AtomId::net_wm_strut_partial) &&
         strut_expresses(c, rect);
}

ScreenRect X11AppBarShell::query_pos(WindowHandle, const ScreenRect& rect) { return rect; }

bool X11AppBarShell::set_pos(WindowHandle window, const ScreenRect& rect) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return false;
  x11::Connection& c = **connection;
  x11::ErrorTrap trap(c);
  const bool held = strut_expresses(c, rect);
  if (!held) {
    // A monitor above the strip: a strut would reserve rows of that monitor too.
    delete_struts(c, window);
  } else {
    // left, right, top, bottom, then the start and end (inclusive) of each side's range.
    const long partial[12] = {0, 0, rect.bottom, 0, 0, 0, 0, 0, rect.left, rect.right - 1, 0, 0};
    XChangeProperty(c.display(), window, c.atom(AtomId::net_wm_strut_partial), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(partial), 12);
    XChangeProperty(c.display(), window, c.atom(AtomId::net_wm_strut), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(partial), 4);
  }
  trap.synced();
  return held;
}

void X11AppBarShell::remove(WindowHandle window, const ScreenRect&) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return;
  x11::ErrorTrap trap(**connection);
  delete_struts(**connection, window);
  trap.synced();
}

}  // namespace tovalo::platform
