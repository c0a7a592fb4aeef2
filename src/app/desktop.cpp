/*
 * Assembles the Linux implementations of the program's desktop services in two sets, one for X11
 * and one for a layer-shell surface. Both start from the same session services and then add the
 * pointer, foreground, app bar and event objects that fit the display server. Media sessions and
 * the notification listener go in as functions, so they are requested when a caller invokes them,
 * not while the set is assembled.
 */
#include "app/desktop.hpp"

#include "app/surface_services.hpp"
#include "endpoints.hpp"
#include "framework/gtk.hpp"
#include "notify/notifying_apps.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/gio_browser.hpp"
#include "platform/linux/gio_mpris.hpp"
#include "platform/linux/gio_notification_server.hpp"
#include "platform/linux/gio_notifications.hpp"
#include "platform/linux/key_file_protection.hpp"
#include "platform/linux/monotonic_clock.hpp"
#include "platform/linux/portal_screen_capture.hpp"
#include "platform/linux/pulse_sound_output.hpp"
#include "platform/linux/user_data_protection.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/linux/x11_screen_capture.hpp"

namespace tovalo {

// Each call of the returned function makes a new request. Its return type is spelled out because
// the two returns differ: one is an error, the other a pointer to the concrete class that converts
// to the interface.
platform::RequestMediaSessionManager linux_media_sessions() {
  return []() -> tl::expected<std::shared_ptr<platform::MediaSessionManager>, platform::OsError> {
    auto sessions = platform::GioMprisSessions::request();
    if (!sessions) return tl::unexpected(sessions.error());
    return *sessions;
  };
}

// Works as the media sessions' function does: the error is passed on as a value, and success
// converts to the interface pointer.
platform::GetNotificationListener linux_notification_listener() {
  return
      []() -> tl::expected<std::shared_ptr<platform::UserNotificationListener>, platform::OsError> {
        auto listener = platform::GioNotificationListener::current();
        if (!listener) return tl::unexpected(listener.error());
        return *listener;
      };
}

// session_services passes no address and so takes the default given in the declaration.
std::shared_ptr<platform::NotificationServer> linux_notification_server(
    const std::string& bus_address) {
  return std::make_shared<platform::GioNotificationServer>(
      platform::NotificationServerIdentity{"Tovalo", "Tovalo", endpoints::kVersion}, bus_address);
}

// Neither set below uses this one; both take X11ScreenCapture from session_services. The picture
// path is settled once, when the object is made: kWlrPicturePath if wlr_portal_desktop() holds,
// otherwise empty.
std::shared_ptr<platform::ScreenCapture> portal_screen_capture() {
  return std::make_shared<platform::PortalScreenCapture>(
      platform::wayland_outputs, std::string(), std::chrono::seconds(60),
      platform::wlr_portal_desktop() ? platform::kWlrPicturePath : "");
}

namespace {

// Everything but the bar window's own services, which depend on the display server.
DesktopServices session_services() {
  DesktopServices desktop;
  desktop.clock = std::make_shared<platform::MonotonicClock>();
  desktop.media_sessions = linux_media_sessions();
  desktop.notification_listener = linux_notification_listener();
  desktop.notification_server = linux_notification_server();
  desktop.notifying_apps = std::make_shared<notify::InstalledNotifyingApps>(
      std::make_unique<platform::DesktopEntries>());
  desktop.browser = platform::make_desktop_browser();
  desktop.screen_capture = std::make_shared<platform::X11ScreenCapture>();
  // Without a home folder there is no key file: without a Secret Service too, saves then fail
  // with their own message.
  desktop.data_protection = platform::make_user_data_protection(
      endpoints::kAppIdentifier,
      platform::user_key_file(endpoints::kAppIdentifier).value_or(std::filesystem::path()));
  desktop.sound_output = platform::make_pulse_sound_output("Tovalo");
  return desktop;
}

}  // namespace

DesktopServices linux_desktop_services() {
  DesktopServices desktop = session_services();
  // The callback spreads the region into the four separate numbers that the GTK call takes.
  desktop.pointer = std::make_unique<platform::X11Pointer>(
      [](platform::WindowHandle window, const platform::ClientRegion& r) {
        framework::gtk::set_pointer_catch_region(window, r.x, r.y, r.width, r.height);
      });
  desktop.foreground = std::make_unique<platform::X11Foreground>();
  desktop.appbar_shell = std::make_unique<platform::X11AppBarShell>();
  desktop.desktop_events = std::make_unique<platform::X11DesktopEvents>();
  return desktop;
}

// The pointer, the foreground and the events are all given the same `input`, so a caller must pass
// the object that belongs to the bar's own surface.
DesktopServices layer_shell_desktop_services(std::shared_ptr<framework::SurfaceInput> input) {
  DesktopServices desktop = session_services();
  desktop.pointer = std::make_unique<SurfacePointer>(
      input, [](platform::WindowHandle window, const platform::ClientRegion& r) {
        framework::gtk::set_pointer_catch_region(window, r.x, r.y, r.width, r.height);
      });
  desktop.foreground = std::make_unique<SurfaceForeground>(input);
  // The GTK functions are handed over directly here and for the stacking below; no lambda is
  // needed, as there is no region to unpack.
  desktop.appbar_shell = std::make_unique<ExclusiveZoneShell>(&framework::gtk::set_exclusive_zone);
  desktop.desktop_events = std::make_unique<SurfaceEvents>(input);
  // Set only in this set: the X11 one leaves the field as DesktopServices declares it, so code
  // that uses it must allow for that.
  desktop.fullscreen_stacking = std::make_unique<LayerStacking>(&framework::gtk::set_overlay_layer);
  return desktop;
}

}  // namespace tovalo
