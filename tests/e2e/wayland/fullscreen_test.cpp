// Full screen in a real Wayland session (headless sway, which lists its toplevels through
// zwlr_foreign_toplevel_manager_v1): with the program's own session parts, a window that sway
// makes full screen makes the bar watcher report full screen while hiding in full screen is on,
// and not while it is off; the compositor's word reaches the watcher as a desktop event, not a
// poll. Run inside the session, as its unprivileged user (tests/e2e/with-sway).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../support/eventually.hpp"
#include "app/session_parts.hpp"
#include "bar/watcher.hpp"
#include "fake_pointer.hpp"
#include "framework/gtk.hpp"
#include "platform/linux/wayland_globals.hpp"
#include "platform/linux/wayland_toplevels.hpp"

namespace tovalo {
namespace {

using namespace std::chrono_literals;
using Event = std::pair<std::string, bool>;

constexpr char kTitle[] = "full-screen-probe";
const platform::ScreenRect kOutput{0, 0, 1920, 1080};  // with-sway's one output

void swaymsg(const std::string& command) {
  const std::string line = "swaymsg '[title=\"" + std::string(kTitle) + "\"] " + command + "'";
  ASSERT_EQ(std::system((line + " >/dev/null").c_str()), 0) << line;
}

// Keeps GTK's loop turning (the window answers sway's configures) until `condition` holds.
bool pump_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = testing::kStateWait) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
  }
  return true;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(WaylandFullscreen, TheCompositorsToplevelsTellTheWatcher) {
  ASSERT_TRUE(std::getenv("WAYLAND_DISPLAY")) << "not inside a Wayland session";
  // The program's own choice of session and parts.
  const auto session = choose_session({environment, platform::wayland_globals});
  ASSERT_TRUE(session) << session.error();
  SessionParts parts = session_parts(*session);
  ASSERT_TRUE(parts.desktop->desktop_events);

  // The toplevels on their own: the answer and the wake the watcher relies on.
  auto toplevels = platform::WaylandToplevels::follow();
  ASSERT_TRUE(toplevels) << "sway offers no foreign-toplevel manager";
  EXPECT_EQ(toplevels->active_fullscreen_on(kOutput), false);

  std::mutex mutex;
  std::vector<Event> events;
  std::atomic<bool> hide_in_fullscreen = true;
  std::atomic<int> display_reads = 0;
  std::atomic<int> foreground_wakes = 0;
  WatcherPorts ports;
  ports.watch_geometry = [] {
    return BarGeometry{{760, 0}, 1, {{0, 0}, {1920, 1080}}, BarMode::notch};
  };
  ports.relayout = []() -> framework::Status { return {}; };
  ports.place_dropped = [] {};
  ports.display_settings = [&] {
    ++display_reads;
    return std::optional<WatcherDisplay>(WatcherDisplay{false, hide_in_fullscreen});
  };
  ports.emit = [&](std::string_view event, bool value) {
    std::lock_guard lock(mutex);
    events.emplace_back(event, value);
  };
  ports.set_ignore_cursor = [](bool) -> framework::Status { return {}; };
  ports.move_window = [](framework::PhysicalPosition) -> framework::Status { return {}; };
  ports.set_focusable = [](bool) -> framework::Status { return {}; };
  ports.bar_handle = [] { return std::optional<platform::WindowHandle>(); };
  ports.report = [](std::string_view line) { ADD_FAILURE() << line; };
  ports.wait_for_events = [&](std::chrono::milliseconds timeout) {
    auto wake = parts.desktop->desktop_events->wait(timeout);
    if (wake && wake->foreground) ++foreground_wakes;
    return wake;
  };
  const auto fullscreen_events = [&](bool value) {
    std::lock_guard lock(mutex);
    return std::count(events.begin(), events.end(), Event{"nubo:fullscreen", value});
  };

  HitState hit;
  DragState drag;
  platform::FakePointer pointer;
  pointer.move_to(-10000, -10000);  // far from the bar: the watcher waits for desktop events
  auto clock = parts.desktop->clock;
  NotchWatcher watcher(ports, hit, drag, pointer, *parts.desktop->foreground, *clock);
  watcher.start();
  std::atomic<bool> stop = false;
  std::atomic<int> ticks = 0;
  std::thread ticking([&] {
    while (!stop) {
      watcher.guarded_tick();
      ++ticks;
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      thread.join();
    }
  } join{stop, ticking};

  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_widget_show_all(window);
  ASSERT_TRUE(pump_until([&] { return ticks > 3; }));

  // On: full screen is reported, and taken back.
  const int wakes_before = foreground_wakes;
  swaymsg("fullscreen enable");
  EXPECT_TRUE(pump_until([&] { return toplevels->active_fullscreen_on(kOutput) == true; }))
      << "sway never said the window is full screen";
  EXPECT_TRUE(pump_until([&] { return fullscreen_events(true) == 1; }))
      << "the watcher never reported full screen";
  EXPECT_GT(foreground_wakes.load(), wakes_before) << "no desktop event brought the change";
  // Not on another output.
  EXPECT_EQ(toplevels->active_fullscreen_on({1920, 0, 3840, 1080}), false);
  swaymsg("fullscreen disable");
  EXPECT_TRUE(pump_until([&] { return fullscreen_events(false) == 1; }))
      << "the watcher never reported the end of full screen";

  // Off: the same window full screen again is not reported.
  hide_in_fullscreen = false;
  const int reads = display_reads;
  ASSERT_TRUE(pump_until([&] { return display_reads > reads; }));
  swaymsg("fullscreen enable");
  ASSERT_TRUE(pump_until([&] { return toplevels->active_fullscreen_on(kOutput) == true; }));
  const int seen = ticks;
  ASSERT_TRUE(pump_until([&] { return ticks > seen + 3; }));
  EXPECT_EQ(fullscreen_events(true), 1) << "full screen reported with hiding in full screen off";

  // And a closed window leaves nothing full screen.
  gtk_widget_destroy(window);
  EXPECT_TRUE(pump_until([&] { return toplevels->active_fullscreen_on(kOutput) == false; }));
}

}  // namespace
}  // namespace tovalo
