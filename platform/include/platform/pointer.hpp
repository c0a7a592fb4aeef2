#pragma once
// The pointer, the Ctrl keys and the primary mouse button, read together in one query.

#include <string>
#include <tl/expected.hpp>

#include "platform/window_handle.hpp"

namespace tovalo::platform {

struct PointerState {
  double x = 0;  // virtual screen, physical pixels
  double y = 0;
  bool ctrl_down = false;     // either Ctrl key
  bool primary_down = false;  // the primary button, after any left-handed button swap
};

// A rectangle of a window's client area, in its logical (CSS) pixels.
struct ClientRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ClientRegion&) const = default;
};

class Pointer {
 public:
  virtual ~Pointer() = default;
  // Callable from any thread.
  virtual tl::expected<PointerState, std::string> query() = 0;
  // Where `window` must still see the pointer while it lets it through: a display server that
  // shows a client the pointer over its own surfaces alone needs it, and on X11 it makes the
  // pointer's arrival there an event. The default ignores it.
  virtual void watch_region(WindowHandle, const ClientRegion&) {}
};

}  // namespace tovalo::platform
