#include "app/session_parts.hpp"

#include <cstdlib>
#include <string>

#include "framework/gtk.hpp"
#include "framework/gtk_services.hpp"
#include "platform/linux/wayland_toplevels.hpp"
#include "shell/shortcut.hpp"

namespace tovalo {

namespace {

bool wayland_session() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display != nullptr && *display != '\0';
}

// The compositor's toplevels, where it lists them, answer full screen in place of the front
// window's rectangle, of which a Wayland client knows nothing (and XWayland only of its own
// windows), and wake the watcher when they change.
void follow_toplevels(DesktopServices& desktop) {
  auto toplevels = platform::WaylandToplevels::follow();
  if (!toplevels) return;
  desktop.foreground =
      std::make_unique<platform::ToplevelForeground>(std::move(desktop.foreground), toplevels);
  if (desktop.desktop_events)
    desktop.desktop_events = std::make_unique<platform::ToplevelEvents>(
        std::move(desktop.desktop_events), std::move(toplevels));
}

}  // namespace

SessionParts session_parts(Session session) {
  SessionParts parts;
  if (session == Session::layer_shell) {
    auto input = std::make_shared<framework::SurfaceInput>();
    parts.desktop = std::make_shared<DesktopServices>(layer_shell_desktop_services(input));
    parts.backend = [input] { return framework::gtk::make_layer_shell_backend(input); };
  } else {
    // The X11 backend puts GDK on X11 itself, so in a Wayland session without layer shell the
    // program runs through XWayland.
    parts.desktop = std::make_shared<DesktopServices>(linux_desktop_services());
    parts.backend = [] { return framework::gtk::make_backend(); };
  }
  // Keys, the screen and the other windows are the compositor's in a Wayland session whatever
  // GDK runs on, the user's own GDK_BACKEND=x11 included: XWayland's key grabs fire only while
  // an X11 window has the focus, and its root window and window list hold only X11 windows.
  if (wayland_session()) {
    parts.shortcuts = framework::gtk::make_portal_shortcuts(on_shortcut);
    parts.desktop->screen_capture = portal_screen_capture();
    follow_toplevels(*parts.desktop);
  } else {
    parts.shortcuts = framework::gtk::make_global_shortcuts(on_shortcut);
  }
  parts.shortcuts->on_refused(on_shortcut_refused);
  return parts;
}

}  // namespace tovalo
