/*
 * Reads window state over a display connection opened in the constructor and closed in the
 * destructor, and sends the few requests a test needs to act on a window. Property queries go
 * through one helper that fills an owning buffer, which the callers check and copy into standard
 * containers. The calls that change something end in a sync, so the server has processed the
 * request before they return.
 */
#include "x11_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <stdexcept>

namespace e2e {

namespace {

// Owns the buffer that Xlib allocates, so the early returns in the callers free it too. A copy
// would free the same buffer twice; pass it by reference.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~Property() {
    if (data) XFree(data);
  }
};

// The length of 1024 counts 32-bit units, so at most 4096 bytes are read and anything beyond is
// dropped without notice. An absent property leaves the data null and gives false; one of another
// type yields a count of 0.
bool read(Display* d, uint64_t window, const char* name, Atom type, Property& out) {
  unsigned long after = 0;
  const Atom property = XInternAtom(d, name, False);
  return XGetWindowProperty(d, window, property, 0, 1024, False, type, &out.type, &out.format,
                            &out.count, &after, &out.data) == Success &&
         out.data != nullptr;
}

}  // namespace

X11Probe::X11Probe() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("cannot open the display");
}

X11Probe::~X11Probe() { XCloseDisplay(display_); }

std::vector<std::string> X11Probe::atoms(uint64_t window, const char* property) {
  Property p;
  std::vector<std::string> out;
  if (!read(display_, window, property, XA_ATOM, p) || p.format != 32) return out;
  const auto* values = reinterpret_cast<const Atom*>(p.data);
  for (unsigned long i = 0; i < p.count; ++i) {
    char* name = XGetAtomName(display_, values[i]);
    out.emplace_back(name ? name : "");
    if (name) XFree(name);
  }
  return out;
}

std::vector<long> X11Probe::cardinals(uint64_t window, const char* property, const char* type) {
  Property p;
  std::vector<long> out;
  if (!read(display_, window, property, XInternAtom(display_, type, False), p) || p.format != 32)
    return out;
  // Xlib hands out format 32 items as longs, even where a long has 64 bits, so reading them as
  // 32-bit integers would split each value.
  const auto* values = reinterpret_cast<const long*>(p.data);
  out.assign(values, values + p.count);
  return out;
}

bool X11Probe::viewable(uint64_t window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

std::optional<bool> X11Probe::accepts_input(uint64_t window) {
  XWMHints* hints = XGetWMHints(display_, window);
  if (!hints) return std::nullopt;
  std::optional<bool> out;
  // Hints without the input flag give nullopt, just as a window without hints does; false means
  // the client set the field to False.
  if (hints->flags & InputHint) out = hints->input != False;
  XFree(hints);
  return out;
}

std::optional<X11Probe::SizeHints> X11Probe::size_hints(uint64_t window) {
  XSizeHints hints;
  long supplied = 0;
  if (!XGetWMNormalHints(display_, window, &hints, &supplied)) return std::nullopt;
  SizeHints out;
  // A pair whose flag is missing stays 0, so 0 here means no limit was given.
  if (hints.flags & PMinSize) out.min_width = hints.min_width, out.min_height = hints.min_height;
  if (hints.flags & PMaxSize) out.max_width = hints.max_width, out.max_height = hints.max_height;
  return out;
}

int X11Probe::input_rectangles(uint64_t window) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display_, window, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count;
}

uint64_t X11Probe::active_window() {
  auto values = cardinals(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", "WINDOW");
  return values.empty() ? 0 : static_cast<uint64_t>(values.front());
}

void X11Probe::warp_pointer(int x, int y) {
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

void X11Probe::move_window(uint64_t window, int x, int y) {
  XMoveWindow(display_, window, x, y);
  XSync(display_, False);
}

void X11Probe::request_close(uint64_t window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // With an empty event mask the event goes to the client that created the window, which decides
  // itself whether to close.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

}  // namespace e2e
