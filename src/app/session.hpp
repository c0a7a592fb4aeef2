#pragma once
// Which display server the program serves the bar on, decided once at start, before GTK starts,
// from the session's variables and, in a Wayland session, the compositor's globals.

#include <functional>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace tovalo {

enum class Session {
  x11,          // an X11 session, or the user's own GDK_BACKEND=x11: as it always was
  xwayland,     // Wayland without layer shell (GNOME): the X11 path through XWayland
  layer_shell,  // Wayland with layer shell (wlroots desktops, KDE Plasma): a layer surface
};

struct SessionProbe {
  // An environment variable; none when unset.
  std::function<std::optional<std::string>(const char* name)> env;
  // The interfaces the compositor of $WAYLAND_DISPLAY offers; none when it can't be reached.
  std::function<std::optional<std::vector<std::string>>()> wayland_globals;
};

// The session, or the one line that says why none can be served.
tl::expected<Session, std::string> choose_session(const SessionProbe& probe);

}  // namespace tovalo
