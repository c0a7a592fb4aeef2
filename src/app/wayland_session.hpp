#pragma once
// Whether the program runs in a Wayland session, read once at start (app_main). There the
// compositor owns the keyboard and the screen whichever backend GDK takes: XWayland's key grabs
// fire only while an X11 window has the focus, and its root window shows only X11 windows. The
// shortcuts and the screen capture then go through the desktop portal.

#include <cstdlib>
#include <string_view>

namespace tovalo {

inline bool in_wayland_session() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display != nullptr && std::string_view(display) != "";
}

}  // namespace tovalo
