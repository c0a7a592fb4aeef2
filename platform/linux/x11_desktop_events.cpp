#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/linux/x11_desktop.hpp"
#include "x11_connection.hpp"

namespace tovalo::platform {

using x11::AtomId;

namespace {
constexpr long kActiveMask = PropertyChangeMask | StructureNotifyMask;
// Crossings come for a warp too, which gives no raw motion and whose ordinary motion goes to
// the window under the pointer, not to the root; the hint keeps the motion to one event between
// two pointer queries. No button events: only one client may select those on a window.
constexpr long kFollowedMask = EnterWindowMask | LeaveWindowMask | PointerMotionMask |
                               PointerMotionHintMask | StructureNotifyMask;
}  // namespace

X11DesktopEvents::X11DesktopEvents() : interrupt_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

X11DesktopEvents::~X11DesktopEvents() {
  if (interrupt_fd_ >= 0) close(interrupt_fd_);
}

void X11DesktopEvents::interrupt() {
  if (interrupt_fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter (never reached) already wakes the wait.
  (void)!write(interrupt_fd_, &one, sizeof one);
}

bool X11DesktopEvents::take_interrupt() {
  uint64_t count = 0;
  return interrupt_fd_ >= 0 && read(interrupt_fd_, &count, sizeof count) == sizeof count;
}

bool X11DesktopEvents::select() {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return false;
  x11::Connection& c = **connection;
  Display* display = c.display();
  int event = 0;
  int error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xi_opcode_, &event, &error)) return false;
  // 2.1 or later, where raw events reach the root while another client holds a grab.
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success) return false;

  unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask_bits, XI_RawMotion);
  // A warp (XWarpPointer, xdotool mousemove) gives no raw motion, only ordinary motion, which
  // reaches the root where no window under the pointer takes it first.
  XISetMask(mask_bits, XI_Motion);
  XISetMask(mask_bits, XI_RawButtonPress);
  XISetMask(mask_bits, XI_RawButtonRelease);
  XISetMask(mask_bits, XI_RawKeyPress);
  XISetMask(mask_bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof mask_bits, mask_bits};
  x11::ErrorTrap trap(c);
  XISelectEvents(display, c.root(), &mask, 1);
  // The root's properties: active window, work area, stacking. (Not its children's configure
  // events: they come in floods while a window is dragged, and with them the client messages
  // we send to the root ourselves.)
  XSelectInput(display, c.root(), PropertyChangeMask);
  if (XRRQueryExtension(display, &randr_event_base_, &error))
    XRRSelectInput(display, c.root(), RRScreenChangeNotifyMask);
  if (trap.synced()) return false;
  follow_active_window();
  return true;
}

// The full-screen test looks at the active window's state and geometry, which change without
// a new active window (a key that makes a window full-screen).
void X11DesktopEvents::follow_active_window() {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return;
  x11::Connection& c = **connection;
  unsigned long now = 0;
  if (auto items = c.property32(c.root(), AtomId::net_active_window, XA_WINDOW);
      items && !items->empty())
    now = (*items)[0];
  if (now == active_) return;
  if (active_ != 0) {
    const unsigned long old = active_;
    active_ = 0;
    // The old window may be gone already; the trap swallows the error.
    x11::ErrorTrap trap(c);
    XSelectInput(c.display(), old, mask_for(old));
    (void)trap.synced();
  }
  if (now == 0) return;
  // A window named active but gone meanwhile is not followed: its id may come back on a new
  // window, which must then be followed afresh.
  x11::ErrorTrap trap(c);
  XSelectInput(c.display(), now, mask_for(now) | kActiveMask);
  if (!trap.synced()) active_ = now;
}

// One client has one event mask on a window: the bar can be the active window too.
long X11DesktopEvents::mask_for(unsigned long window) const {
  long mask = NoEventMask;
  if (window == 0) return mask;
  if (window == active_) mask |= kActiveMask;
  if (window == followed_) mask |= kFollowedMask;
  if (window == frame_) mask |= StructureNotifyMask;
  return mask;
}

bool X11DesktopEvents::follow_window(WindowHandle window) {
  if (window == 0) return false;
  if (!selected_ && !unavailable_) {
    if (!select()) {
      unavailable_ = true;
      return false;
    }
    selected_ = true;
  }
  if (unavailable_) return false;
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return false;
  x11::Connection& c = **connection;
  followed_ = window;
  x11::ErrorTrap trap(c);
  XSelectInput(c.display(), window, mask_for(window));
  if (trap.synced()) {
    followed_ = 0;
    return false;
  }
  follow_frame();
  return true;
}

// A reparenting window manager moves the frame, and the window inside it gets only a synthetic
// configure event, if any: the frame's own are followed too.
void X11DesktopEvents::follow_frame() {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return;
  x11::Connection& c = **connection;
  Display* display = c.display();
  ::Window root = None;
  ::Window parent = None;
  ::Window* children = nullptr;
  unsigned int count = 0;
  x11::ErrorTrap trap(c);
  const bool queried = XQueryTree(display, followed_, &root, &parent, &children, &count) != 0;
  if (children) XFree(children);
  if (trap.synced() || !queried) parent = None;
  if (parent == root) parent = None;
  if (parent == frame_) return;
  if (frame_ != 0) {
    const unsigned long old = frame_;
    frame_ = 0;
    x11::ErrorTrap gone(c);
    XSelectInput(display, old, mask_for(old));
    (void)gone.synced();
  }
  if (parent == None) return;
  frame_ = parent;
  x11::ErrorTrap select(c);
  XSelectInput(display, parent, mask_for(parent));
  if (select.synced()) frame_ = 0;
}

namespace {

struct Followed {
  int xi_opcode;
  int randr_event_base;
  unsigned long active;
  unsigned long& top;
  unsigned long window;  // follow_window's, 0 for none
  unsigned long frame;
};

void classify(x11::Connection& c, XEvent& event, const Followed& followed, DesktopWake& wake) {
  if (event.type == GenericEvent && event.xcookie.extension == followed.xi_opcode) {
    wake.input = true;
  } else if (event.type == PropertyNotify) {
    const Atom atom = event.xproperty.atom;
    if (event.xproperty.window != c.root()) {
      if (atom == c.atom(AtomId::net_wm_state)) wake.foreground = true;
    } else if (atom == c.atom(AtomId::net_active_window)) {
      wake.foreground = true;
    } else if (atom == c.atom(AtomId::net_workarea)) {
      wake.screens = true;
    } else if (atom == c.atom(AtomId::net_client_list_stacking)) {
      // Only a new top window matters for the raise; raising the bar rewrites the list too.
      unsigned long top = 0;
      if (auto items = c.property32(c.root(), AtomId::net_client_list_stacking, XA_WINDOW);
          items && !items->empty())
        top = items->back();
      if (top != followed.top) wake.stacking = true;
      followed.top = top;
    }
  } else if (event.type == EnterNotify || event.type == LeaveNotify || event.type == MotionNotify) {
    // Only the followed window's are selected.
    wake.input = true;
  } else if (event.type == ConfigureNotify) {
    const unsigned long window = event.xconfigure.window;
    if (window == followed.active) wake.foreground = true;
    if (window != 0 && (window == followed.window || window == followed.frame)) wake.moved = true;
  } else if (event.type == MapNotify || event.type == UnmapNotify || event.type == ReparentNotify) {
    // Changes of the window's place in the tree; the active window's come here too.
    const unsigned long window = event.type == MapNotify     ? event.xmap.window
                                 : event.type == UnmapNotify ? event.xunmap.window
                                                             : event.xreparent.window;
    if (window != 0 && (window == followed.window || window == followed.frame)) wake.moved = true;
  } else if (event.type == DestroyNotify) {
    if (event.xdestroywindow.window == followed.active) wake.foreground = true;
  } else if (followed.randr_event_base != 0 &&
             event.type == followed.randr_event_base + RRScreenChangeNotify) {
    XRRUpdateConfiguration(&event);
    wake.screens = true;
  }
}

}  // namespace

std::optional<DesktopWake> X11DesktopEvents::wait(std::chrono::milliseconds timeout) {
  if (unavailable_) return std::nullopt;
  if (!selected_) {
    if (!select()) {
      unavailable_ = true;
      return std::nullopt;
    }
    selected_ = true;
  }
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return std::nullopt;
  x11::Connection& c = **connection;
  Display* display = c.display();

  // Events that change nothing here (other root properties, the active window's title) don't
  // end the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  DesktopWake wake;
  // The pointer is looked at a few times a second whatever happens, so a quiet wait makes no
  // system call it can do without: the eventfd is read only when poll finds it readable (a nudge
  // given before the wait is found at once), and a poll that timed out ends the wait.
  for (bool first = true;; first = false) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      classify(c, event, {xi_opcode_, randr_event_base_, active_, top_, followed_, frame_}, wake);
    }
    if (wake.any()) break;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0 || (left.count() == 0 && !first)) break;
    XFlush(display);
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {interrupt_fd_, POLLIN, 0}};
    const int ready = poll(fds, interrupt_fd_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno != EINTR) return std::nullopt;
      continue;
    }
    if (ready == 0) break;
    if ((fds[1].revents & POLLIN) != 0 && take_interrupt()) wake.nudged = true;
  }
  if (wake.foreground) follow_active_window();
  if (wake.moved && followed_ != 0) follow_frame();
  return wake;
}

}  // namespace tovalo::platform
