#pragma once
// The X11 implementations of the window, pointer and shell services (EWMH window manager
// hints, XRandR). Each thread that calls them gets its own connection to the display named by
// $DISPLAY, opened on first use; X errors on it are trapped and reported as failures, so any
// method may be called from any thread without a hop to the event loop.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "platform/appbar_shell.hpp"
#include "platform/desktop_events.hpp"
#include "platform/foreground.hpp"
#include "platform/pointer.hpp"

namespace tovalo::platform {

// The region to watch becomes the window's input region while it lets the pointer through,
// through `set_region`, so that the pointer's crossing into it is an event (X11DesktopEvents
// follows the window's crossings), a warp's included.
class X11Pointer final : public Pointer {
 public:
  using SetRegion = std::function<void(WindowHandle, const ClientRegion&)>;
  explicit X11Pointer(SetRegion set_region = {}) : set_region_(std::move(set_region)) {}
  // Logical button 1 is the primary button: the server applies a left-handed mapping before
  // the button mask is reported, so no swap test is needed here.
  tl::expected<PointerState, std::string> query() override;
  void watch_region(WindowHandle window, const ClientRegion& region) override;

 private:
  SetRegion set_region_;
  std::mutex mutex_;
  std::optional<std::pair<WindowHandle, ClientRegion>> last_;
};

// The window manager's active window and window state stand in for the shell's foreground
// window; a desktop or dock window type stands in for the shell's task bar and desktop classes.
class X11Foreground final : public Foreground {
 public:
  std::optional<WindowHandle> foreground_window() override;
  bool is_maximized(WindowHandle window) override;
  bool is_shell_surface(WindowHandle window) override;
  std::optional<ScreenRect> window_rect(WindowHandle window) override;
  bool window_exists(WindowHandle window) override;
  tl::expected<void, std::string> activate(WindowHandle window) override;
  tl::expected<void, std::string> raise_topmost(WindowHandle window) override;
};

// XInput2 raw events on the root window (they reach us whatever window has the pointer or the
// keyboard, without grabbing anything), RandR screen changes, the root's EWMH properties, the
// active window's own property and configure events, and the followed window's crossings,
// motion and configure events (and its frame's, once the window manager has reparented it).
// On the calling thread's connection; none when the server lacks XInput 2.0. An eventfd beside
// the connection carries interrupt().
class X11DesktopEvents final : public DesktopEvents {
 public:
  X11DesktopEvents();
  ~X11DesktopEvents() override;
  X11DesktopEvents(const X11DesktopEvents&) = delete;
  X11DesktopEvents& operator=(const X11DesktopEvents&) = delete;
  std::optional<DesktopWake> wait(std::chrono::milliseconds timeout) override;
  void interrupt() override;
  bool follow_window(WindowHandle window) override;

 private:
  bool select();
  void follow_frame();
  long mask_for(unsigned long window) const;
  void follow_active_window();
  bool take_interrupt();
  int interrupt_fd_ = -1;  // none when the eventfd could not be made: interrupt() does nothing
  bool selected_ = false;
  bool unavailable_ = false;
  int xi_opcode_ = 0;
  int randr_event_base_ = 0;
  unsigned long active_ = 0;    // the window whose own events we follow, 0 for none
  unsigned long top_ = 0;       // the top of the stacking list when last seen
  unsigned long followed_ = 0;  // follow_window's window, 0 for none
  unsigned long frame_ = 0;     // its parent when that is not the root, 0 for none
};

// The top strip is the window's strut (_NET_WM_STRUT_PARTIAL, and _NET_WM_STRUT for older
// window managers), which the window manager subtracts from the work area.
class X11AppBarShell final : public AppBarShell {
 public:
  // Refused when the window manager doesn't honour struts, or when the strip cannot be told to
  // it: struts are measured from the top of the whole screen, so a strip on a monitor that has
  // another monitor above it would reserve a band of that monitor too.
  bool new_bar(WindowHandle window, const ScreenRect& rect) override;
  // No negotiation on X11: the rectangle comes back unchanged.
  ScreenRect query_pos(WindowHandle window, const ScreenRect& rect) override;
  // A strip that cannot be told (see new_bar) reserves nothing.
  bool set_pos(WindowHandle window, const ScreenRect& rect) override;
  void remove(WindowHandle window, const ScreenRect& rect) override;
};

}  // namespace tovalo::platform
