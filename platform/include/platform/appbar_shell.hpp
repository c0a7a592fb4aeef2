#pragma once
// The desktop shell's application toolbars: a strip along the top edge of the screen that
// maximised windows and the work area leave free. The four calls are the shell's messages
// NEW, QUERYPOS, SETPOS and REMOVE for a bar on the top edge.

#include "platform/window_handle.hpp"

namespace tovalo::platform {

class AppBarShell {
 public:
  virtual ~AppBarShell() = default;

  // Registers the window as a top-edge bar that wants `rect`; false when the shell refuses.
  virtual bool new_bar(WindowHandle window, const ScreenRect& rect) = 0;
  // The shell's proposal for the strip: `rect`, possibly moved to make room for other bars.
  virtual ScreenRect query_pos(WindowHandle window, const ScreenRect& rect) = 0;
  // Reserves `rect`; false when the shell can't (the strip it held is then released).
  virtual bool set_pos(WindowHandle window, const ScreenRect& rect) = 0;
  // Releases the strip and the registration.
  virtual void remove(WindowHandle window, const ScreenRect& rect) = 0;
};

}  // namespace tovalo::platform
