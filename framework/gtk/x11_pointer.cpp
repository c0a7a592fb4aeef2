/*
 * Holds one X connection, opened by open() and closed by the destructor, and asks the server for
 * the pointer through it. The mutex makes callers take turns on the connection; position() fails
 * until open() has succeeded.
 */
#include "x11_pointer.hpp"

#include "compat.hpp"

namespace framework::gtk {

X11Pointer::~X11Pointer() {
  if (display_) XCloseDisplay(display_);
}

Status X11Pointer::open(const std::string& display_name) {
  std::lock_guard lock(mutex_);
  // A repeated call keeps the first connection, even when given another name.
  if (display_) return {};
  display_ = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!display_) return fail("cannot open the X display " + display_name);
  return {};
}

Result<CursorPosition> X11Pointer::position() {
  std::lock_guard lock(mutex_);
  if (!display_) return fail("no X display");
  Window root = DefaultRootWindow(display_), root_return = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display_, root, &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask)) {
    return fail("the pointer is on another screen");
  }
  return CursorPosition{static_cast<double>(root_x), static_cast<double>(root_y)};
}

}  // namespace framework::gtk
