#pragma once
// One Xlib connection per calling thread, with its atoms interned once and an error trap, for
// the X11 services. Xlib connections are not shared between threads here, so no locking is
// needed and no call waits for the GTK main loop.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace tovalo::platform::x11 {

enum class AtomId {
  net_supported,
  net_active_window,
  net_wm_state,
  net_wm_state_maximized_vert,
  net_wm_state_maximized_horz,
  net_wm_state_above,
  net_wm_window_type,
  net_wm_window_type_desktop,
  net_wm_window_type_dock,
  net_frame_extents,
  net_wm_strut,
  net_wm_strut_partial,
  net_workarea,
  net_client_list_stacking,
  count,
};

class Connection {
 public:
  // This thread's connection, opened on first use; an error when the display can't be opened
  // (the next call tries again).
  static tl::expected<Connection*, std::string> for_this_thread();

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  ::Window root() const { return root_; }
  Atom atom(AtomId id) const { return atoms_[static_cast<size_t>(id)]; }

  // A window property as 32-bit items (longs in Xlib's client form); none when the window or
  // the property is missing or has another type or format.
  std::optional<std::vector<unsigned long>> property32(::Window window, AtomId property, Atom type);
  bool has_atom(::Window window, AtomId property, AtomId value);

 private:
  explicit Connection(Display* display);

  Display* display_;
  ::Window root_;
  Atom atoms_[static_cast<size_t>(AtomId::count)] = {};
};

// Collects the X errors of this thread's connection while it lives. Requests that have no reply
// are only checked by synced(), which waits for the server to process them.
class ErrorTrap {
 public:
  explicit ErrorTrap(Connection& connection);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the requests sent so far; the text of the first error among them, if any.
  std::optional<std::string> synced();

 private:
  Connection& connection_;
  ErrorTrap* outer_;
};

}  // namespace tovalo::platform::x11
