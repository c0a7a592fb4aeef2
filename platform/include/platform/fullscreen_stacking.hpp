#pragma once
// Whether the compositor draws the bar window over full-screen windows, where it stacks the
// windows itself and tells a client nothing of the others (a Wayland layer shell).

#include "platform/window_handle.hpp"

namespace tovalo::platform {

class FullscreenStacking {
 public:
  virtual ~FullscreenStacking() = default;

  // Over full-screen windows, or under them (hidden while one covers its monitor). Callable from
  // any thread; asking for the stacking it has already changes nothing.
  virtual void set_over_fullscreen(WindowHandle window, bool over) = 0;
};

}  // namespace tovalo::platform
