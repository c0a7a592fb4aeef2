/*
 * Settles the session by checks in a fixed order, returning at the first that decides:
 * GDK_BACKEND, WAYLAND_DISPLAY, the compositor's globals, then DISPLAY. The compositor is asked
 * only when the variables leave the choice open.
 */
#include "app/session.hpp"

#include <algorithm>

namespace tovalo {

namespace {

bool set(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

tl::expected<Session, std::string> choose_session(const SessionProbe& probe) {
  const auto backend = probe.env("GDK_BACKEND");
  // GDK_BACKEND is a list in order of preference; the user's first choice stands.
  const bool wants_wayland = set(backend) && backend->rfind("wayland", 0) == 0;
  // "x11,wayland" ends here, while "wayland,x11" counts as asking for Wayland and later fails
  // rather than fall back to XWayland.
  if (set(backend) && !wants_wayland) return Session::x11;
  const bool has_x11 = set(probe.env("DISPLAY"));
  if (!set(probe.env("WAYLAND_DISPLAY"))) {
    if (wants_wayland)
      return tl::unexpected(
          std::string("GDK_BACKEND asks for Wayland, but WAYLAND_DISPLAY is unset"));
    // DISPLAY isn't looked at here: with neither display variable set the answer is still x11.
    return Session::x11;
  }
  const auto globals = probe.wayland_globals();
  const bool layer_shell = globals && std::find(globals->begin(), globals->end(),
                                                "zwlr_layer_shell_v1") != globals->end();
  if (layer_shell) return Session::layer_shell;
  if (wants_wayland)
    return tl::unexpected(std::string(
        "GDK_BACKEND asks for Wayland, but the compositor offers no layer-shell protocol"));
  // Also taken when the compositor couldn't be reached, as long as DISPLAY is set.
  if (has_x11) return Session::xwayland;
  if (!globals)
    return tl::unexpected(std::string("can't connect to the Wayland display") +
                          (has_x11 ? "" : ", and there is no X11 display (DISPLAY)"));
  return tl::unexpected(std::string(
      "this Wayland session offers neither the layer-shell protocol nor XWayland (DISPLAY)"));
}

}  // namespace tovalo
