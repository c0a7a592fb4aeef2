#pragma once
// The operating system's services the program runs on, picked in one place: the Linux desktop
// for the program (desktop.cpp, linked only into the program and the tests of those services),
// the platform doubles in tests. Setup takes them as they are; nothing below src/app/ chooses a
// real one.

#include <memory>
#include <string>

#include "framework/surface_input.hpp"
#include "platform/appbar_shell.hpp"
#include "platform/apps.hpp"
#include "platform/browser.hpp"
#include "platform/clock.hpp"
#include "platform/data_protection.hpp"
#include "platform/desktop_events.hpp"
#include "platform/foreground.hpp"
#include "platform/fullscreen_stacking.hpp"
#include "platform/media_sessions.hpp"
#include "platform/notification_listener.hpp"
#include "platform/notification_server.hpp"
#include "platform/pointer.hpp"
#include "platform/screen_capture.hpp"
#include "platform/sound_output.hpp"

namespace tovalo {

struct DesktopServices {
  // The bar window's view of the desktop; the early states take these over.
  std::unique_ptr<platform::Pointer> pointer;
  std::unique_ptr<platform::Foreground> foreground;
  std::unique_ptr<platform::AppBarShell> appbar_shell;
  // What wakes the bar watcher while the pointer is away; none: it ticks all the time.
  std::unique_ptr<platform::DesktopEvents> desktop_events;
  // Where the compositor stacks the bar over full-screen windows; none: the watcher hides it.
  std::unique_ptr<platform::FullscreenStacking> fullscreen_stacking;
  // Shared by the bar watcher and the notification watcher.
  std::shared_ptr<platform::Clock> clock;
  // Asked for by the watchers' threads when they start.
  platform::RequestMediaSessionManager media_sessions;
  platform::GetNotificationListener notification_listener;
  // The desktop's notification service, taken when the user's choice or its absence calls for it.
  std::shared_ptr<platform::NotificationServer> notification_server;
  std::shared_ptr<platform::NotifyingApps> notifying_apps;
  std::shared_ptr<platform::Browser> browser;
  // Read on the blocking pool by capture_screen.
  std::shared_ptr<platform::ScreenCapture> screen_capture;
  // Encrypts the account vault for this user.
  std::shared_ptr<platform::DataProtection> data_protection;
  // Plays the timer's chime, on a thread of its own.
  std::shared_ptr<platform::SoundOutput> sound_output;
};

// X11 and EWMH for the bar, MPRIS and the notification monitor on the session bus, the desktop
// entries of the XDG data folders, GIO's default handlers, the monotonic clock, the root
// window's pixels for screen captures, the sound server for the chime.
DesktopServices linux_desktop_services();
// The same but for the bar window, which is a layer surface of a Wayland compositor: what its
// surface sees of the pointer and keyboard (`input`, written by the layer-shell backend), its
// exclusive zone for the reserved strip, its layer over or under full-screen windows.
DesktopServices layer_shell_desktop_services(std::shared_ptr<framework::SurfaceInput> input);

// The screen capture of a Wayland session: the desktop portal's pictures of the compositor's
// outputs.
std::shared_ptr<platform::ScreenCapture> portal_screen_capture();

// Two of them on their own, for the tests of the watchers against a real session bus.
platform::RequestMediaSessionManager linux_media_sessions();
platform::GetNotificationListener linux_notification_listener();
std::shared_ptr<platform::NotificationServer> linux_notification_server(
    const std::string& bus_address = {});

}  // namespace tovalo
