/*
 * Gives a calling thread its own Xlib connection, reads 32-bit window properties over it and turns
 * its X errors into text. The first for_this_thread() call on a thread opens the display and
 * interns the atoms; later calls return the same object, which the thread keeps owning. The error
 * handler, the connection and the traps meet in thread-local variables: the handler compares the
 * display with tl_display and records an error only while tl_trap is set.
 */
#include "x11_connection.hpp"

#include <X11/Xatom.h>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <mutex>

namespace tovalo::platform::x11 {
namespace {

// The entries follow the order of AtomId, because atom() indexes the interned results by enum
// value. A swapped pair would still compile but read the wrong property, and a missing name would
// leave a null pointer at the end.
constexpr std::array<const char*, static_cast<size_t>(AtomId::count)> kAtomNames = {
    "_NET_SUPPORTED",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_STRUT",
    "_NET_WM_STRUT_PARTIAL",
    "_NET_WORKAREA",
    "_NET_CLIENT_LIST_STACKING",
};

// The error handler is process-wide; errors on a connection of ours are recorded for the trap
// of the thread that owns it (only that thread reads from it), everything else goes to the
// handler that was there before (GDK's, or Xlib's default).
thread_local Display* tl_display = nullptr;
thread_local ErrorTrap* tl_trap = nullptr;
thread_local std::optional<std::string> tl_first_error;
XErrorHandler g_previous_handler = nullptr;
std::once_flag g_handler_once;

int on_x_error(Display* display, XErrorEvent* event) {
  if (display == tl_display) {
    if (tl_trap != nullptr && !tl_first_error) {
      char text[256] = {};
      XGetErrorText(display, event->error_code, text, sizeof text);
      tl_first_error = fmt::format("{} (request {})", text, int{event->request_code});
    }
    // The error is not passed on, because Xlib's default handler ends the process.
    return 0;
  }
  return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
}

thread_local std::unique_ptr<Connection> tl_connection;

}  // namespace

tl::expected<Connection*, std::string> Connection::for_this_thread() {
  if (tl_connection) return tl_connection.get();
  std::call_once(g_handler_once, [] { g_previous_handler = XSetErrorHandler(&on_x_error); });
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = XDisplayName(nullptr);
    return tl::unexpected(fmt::format("can't open display \"{}\"", name ? name : ""));
  }
  tl_connection.reset(new Connection(display));
  return tl_connection.get();
}

Connection::Connection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
  // Set before the first request, so that on_x_error already knows this display while the atoms
  // are interned.
  tl_display = display;
  XInternAtoms(display_, const_cast<char**>(kAtomNames.data()), static_cast<int>(kAtomNames.size()),
               False, atoms_);
}

Connection::~Connection() {
  tl_display = nullptr;
  XCloseDisplay(display_);
}

std::optional<std::vector<unsigned long>> Connection::property32(::Window window, AtomId property,
                                                                 Atom type) {
  ErrorTrap trap(*this);
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // 1024 items is far more than any of the properties read here holds.
  const int status = XGetWindowProperty(display_, window, atom(property), 0, 1024, False, type,
                                        &actual_type, &actual_format, &count, &remaining, &data);
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  // Success alone is not enough: Xlib also returns it for a missing property, with type None, and
  // for another type, with no items.
  if (status != Success || actual_type != type || actual_format != 32) return std::nullopt;
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  return std::vector<unsigned long>(items, items + count);
}

bool Connection::has_atom(::Window window, AtomId property, AtomId value) {
  const auto items = property32(window, property, XA_ATOM);
  if (!items) return false;
  for (unsigned long item : *items)
    if (item == atom(value)) return true;
  return false;
}

ErrorTrap::ErrorTrap(Connection& connection) : connection_(connection), outer_(tl_trap) {
  // Only the outermost trap clears the record. An error recorded under an inner trap therefore
  // stays visible to the outer trap's synced().
  if (outer_ == nullptr) tl_first_error.reset();
  tl_trap = this;
}

ErrorTrap::~ErrorTrap() {
  tl_trap = outer_;
  if (outer_ == nullptr) tl_first_error.reset();
}

std::optional<std::string> ErrorTrap::synced() {
  XSync(connection_.display(), False);
  return tl_first_error;
}

}  // namespace tovalo::platform::x11
