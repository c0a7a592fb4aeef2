#pragma once
// Other applications' top-level windows: which one is in front, its state and rectangle, and
// bringing one to the front.

#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "platform/window_handle.hpp"

namespace tovalo::platform {

class Foreground {
 public:
  virtual ~Foreground() = default;

  // The window that has the keyboard focus, if any. Callable from any thread, as are the rest.
  virtual std::optional<WindowHandle> foreground_window() = 0;
  // Maximised both ways. False for a window that is gone.
  virtual bool is_maximized(WindowHandle window) = 0;
  // The desktop or a panel (task bar) of the desktop shell, which never counts as an
  // application covering the screen.
  virtual bool is_shell_surface(WindowHandle window) = 0;
  // The outer rectangle, decorations included; none when the window is gone.
  virtual std::optional<ScreenRect> window_rect(WindowHandle window) = 0;
  virtual bool window_exists(WindowHandle window) = 0;
  // Whether the application in front on `monitor` is full screen there, where the desktop says
  // so itself; none where it doesn't, and the front window's rectangle decides.
  virtual std::optional<bool> fullscreen_on(const ScreenRect& /*monitor*/) { return std::nullopt; }

  // Makes the window the foreground window.
  virtual tl::expected<void, std::string> activate(WindowHandle window) = 0;
  // Puts the window on top of the always-on-top windows without activating it.
  virtual tl::expected<void, std::string> raise_topmost(WindowHandle window) = 0;
};

}  // namespace tovalo::platform
