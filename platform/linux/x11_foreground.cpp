/*
 * Answers questions about other clients' windows and asks for them to be activated or kept on top.
 * The queries read window properties or geometry over the thread's connection, and give an empty
 * or false result when the connection or the window can't be read. The two requests prefer
 * messages to the window manager, sent through send_root_message, and end with a sync so that X
 * errors come back to the caller as text. No state is kept between calls, so an answer may be out
 * of date as soon as it is returned.
 */
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <limits>

#include "platform/linux/x11_desktop.hpp"
#include "x11_connection.hpp"

namespace tovalo::platform {
namespace {

using x11::AtomId;

// Saturates instead of wrapping, so a huge size or frame extent gives a rectangle edge at the
// int32_t limit rather than one on the opposite side.
int32_t clamp_i32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Client messages to the root window, as EWMH asks pagers and applications to send them.
bool send_root_message(x11::Connection& c, ::Window window, AtomId type,
                       std::initializer_list<long> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = c.atom(type);
  event.xclient.format = 32;
  int i = 0;
  // The message has room for five longs, so `data` must not be longer. Items not given stay zero
  // from the initialisation above.
  for (long value : data) event.xclient.data.l[i++] = value;
  // These two masks are how a window manager receives messages addressed to the root. A true
  // result means only that the event was sent, not that anyone acted on it.
  return XSendEvent(c.display(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                    &event) != 0;
}

}  // namespace

std::optional<WindowHandle> X11Foreground::foreground_window() {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return std::nullopt;
  auto items =
      (*connection)->property32((*connection)->root(), AtomId::net_active_window, XA_WINDOW);
  if (!items || items->empty() || items->front() == None) return std::nullopt;
  return static_cast<WindowHandle>(items->front());
}

bool X11Foreground::is_maximized(WindowHandle window) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return false;
  auto items = (*connection)->property32(window, AtomId::net_wm_state, XA_ATOM);
  if (!items) return false;
  auto has = [&](AtomId state) {
    return std::find(items->begin(), items->end(), (*connection)->atom(state)) != items->end();
  };
  // Both directions are required: a window stretched only vertically does not count as maximized.
  return has(AtomId::net_wm_state_maximized_vert) && has(AtomId::net_wm_state_maximized_horz);
}

bool X11Foreground::is_shell_surface(WindowHandle window) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return false;
  x11::Connection& c = **connection;
  return c.has_atom(window, AtomId::net_wm_window_type, AtomId::net_wm_window_type_desktop) ||
         c.has_atom(window, AtomId::net_wm_window_type, AtomId::net_wm_window_type_dock);
}

std::optional<ScreenRect> X11Foreground::window_rect(WindowHandle window) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return std::nullopt;
  x11::Connection& c = **connection;
  // The window belongs to another client and can vanish between any two requests. The calls below
  // wait for a reply and return zero on such an error, so no synced() is needed.
  x11::ErrorTrap trap(c);
  ::Window root = None;
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  if (!XGetGeometry(c.display(), window, &root, &x, &y, &width, &height, &border, &depth))
    return std::nullopt;
  ::Window child = None;
  int root_x = 0;
  int root_y = 0;
  // XGetGeometry gives a position relative to the parent, which may be a frame, so x and y are not
  // used. Translating the point (0, 0) gives the place on the root, measured inside the window's
  // border.
  if (!XTranslateCoordinates(c.display(), window, c.root(), 0, 0, &root_x, &root_y, &child))
    return std::nullopt;
  // The outer rectangle includes the window manager's frame, as the shell's window rectangle
  // includes the caption and borders.
  int64_t extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
  if (auto frame = c.property32(window, AtomId::net_frame_extents, XA_CARDINAL);
      frame && frame->size() >= 4)
    for (int i = 0; i < 4; ++i) extents[i] = static_cast<int64_t>((*frame)[i]);
  // Made signed and 64 bits wide first; subtracting the unsigned border from a negative root_x
  // would wrap around.
  const int64_t b = border;
  // For a client area of 800x600 at (100, 130), no border and extents 1, 1, 30, 1, the result is
  // left 99, top 100, right 901, bottom 731.
  return ScreenRect{clamp_i32(root_x - b - extents[0]), clamp_i32(root_y - b - extents[2]),
                    clamp_i32(int64_t{root_x} + width + b + extents[1]),
                    clamp_i32(int64_t{root_y} + height + b + extents[3])};
}

bool X11Foreground::window_exists(WindowHandle window) {
  if (window == None) return false;
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return false;
  x11::ErrorTrap trap(**connection);
  XWindowAttributes attributes;
  return XGetWindowAttributes((*connection)->display(), window, &attributes) != 0;
}

tl::expected<void, std::string> X11Foreground::activate(WindowHandle window) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return tl::unexpected(connection.error());
  x11::Connection& c = **connection;
  x11::ErrorTrap trap(c);
  // A window manager lists the messages it understands in _NET_SUPPORTED. Without this one, the
  // window is raised and focused directly.
  if (c.has_atom(c.root(), AtomId::net_supported, AtomId::net_active_window)) {
    // Source 2 (a pager) and no timestamp: the user asked for it, so focus stealing prevention
    // has no reason to refuse.
    send_root_message(c, window, AtomId::net_active_window, {2, CurrentTime, 0});
  } else {
    XRaiseWindow(c.display(), window);
    // The server refuses focus for a window that is not viewable; the error arrives later and is
    // picked up by synced().
    XSetInputFocus(c.display(), window, RevertToParent, CurrentTime);
  }
  if (auto error = trap.synced()) return tl::unexpected(*error);
  return {};
}

tl::expected<void, std::string> X11Foreground::raise_topmost(WindowHandle window) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return tl::unexpected(connection.error());
  x11::Connection& c = **connection;
  // Already the top window and kept above: a raise would cost the window manager a restack and
  // the bar's process a round of configure events for nothing. Asking costs two round trips.
  if (auto stacking = c.property32(c.root(), AtomId::net_client_list_stacking, XA_WINDOW);
      stacking && !stacking->empty() && stacking->back() == window &&
      c.has_atom(window, AtomId::net_wm_state, AtomId::net_wm_state_above))
    return {};
  x11::ErrorTrap trap(c);
  constexpr long kAdd = 1;
  // The fields are the action, the state to change, no second state, and the source as in
  // activate().
  send_root_message(c, window, AtomId::net_wm_state,
                    {kAdd, static_cast<long>(c.atom(AtomId::net_wm_state_above)), 0, 2});
  // The state puts the window in the upper layer; the raise puts it ahead of others there.
  XRaiseWindow(c.display(), window);
  if (auto error = trap.synced()) return tl::unexpected(*error);
  return {};
}

}  // namespace tovalo::platform
