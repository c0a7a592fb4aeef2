#pragma once
// The bar watcher: a thread that waits for desktop events and the program's nudges (with the bar
// window's crossings and moves among them where they can be followed; otherwise looking at the
// pointer every 400 ms near the bar and every second away from it, and at the window's geometry
// every second; ticking every 16 ms only where the events can't be had), follows a drag in 8 ms
// steps, and turns the pointer, the Ctrl key and the foreground window into the bar's hover,
// peek, grab, typing and full-screen events and its pointer pass-through.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bar/drag_state.hpp"
#include "bar/hit_state.hpp"
#include "bar/tick.hpp"
#include "framework/result.hpp"
#include "platform/clock.hpp"
#include "platform/desktop_events.hpp"
#include "platform/foreground.hpp"
#include "platform/pointer.hpp"

namespace tovalo {

// How the watcher reaches the bar window and the rest of the host. Failures of requests are
// ignored: nothing is retried.
struct WatcherPorts {
  std::function<BarGeometry()> watch_geometry;
  std::function<framework::Status()> relayout;
  std::function<void()> place_dropped;  // the drop; it takes the drag out of DragState
  // The display settings; none when no settings store is registered (the copy is kept).
  std::function<std::optional<WatcherDisplay>()> display_settings;
  std::function<void(std::string_view event, bool value)> emit;  // never waits
  std::function<framework::Status(bool ignore)> set_ignore_cursor;
  std::function<framework::Status(framework::PhysicalPosition)> move_window;
  std::function<framework::Status(bool focusable)> set_focusable;
  std::function<std::optional<platform::WindowHandle>()> bar_handle;
  std::function<void(std::string_view message)> report;  // "tovalo: " + message on stderr
  // Waits for desktop events; none when they can't be had. Unset: the watcher always ticks.
  std::function<std::optional<platform::DesktopWake>(std::chrono::milliseconds)> wait_for_events;
  // Makes the waits follow the bar window's crossings and moves (DesktopEvents::follow_window);
  // unset or false: the watcher looks at the pointer and the geometry now and then itself.
  std::function<bool(platform::WindowHandle)> follow_window;
  // Whether the bar was placed anew by someone else since the last call; unset: never.
  std::function<bool()> take_placed;
  // Whether the program's event loop has ended, when the watcher stops; unset: it never does.
  std::function<bool()> loop_ended;
};

class NotchWatcher {
 public:
  NotchWatcher(WatcherPorts ports, HitState& hit, DragState& drag, platform::Pointer& pointer,
               platform::Foreground& desktop, platform::Clock& clock);

  // Reads the geometry and lets the pointer through; before the first tick.
  void start();
  // One tick, the drag it finds included: the wait for desktop events (or the 16 ms sleep).
  void tick();
  // A tick that never throws: a failure is reported (once a minute while it repeats) and the next
  // tick comes after the usual pause, so one bad moment never ends the thread.
  void guarded_tick();
  // Ticks until the event loop has ended (after it every step would only fail), then waits for
  // the process to end: the thread holds the app and must not be the one to let it go.
  [[noreturn]] void run();

  const WatcherState& state() const { return state_; }
  // Whether the last tick waited for desktop events rather than sleeping 16 ms.
  bool waited() const { return waited_; }
  // Whether the waits follow the bar window's crossings and moves.
  bool following() const { return following_; }

 private:
  bool loop_ended() const;
  bool follow_drag();
  void carry_out(const std::vector<WatcherAction>& actions);
  std::optional<platform::WindowHandle> bar_handle();
  std::optional<platform::PointerState> read_pointer();
  void read_geometry(TimePoint now);
  void follow_window(TimePoint now);
  bool settling(TimePoint now) const;
  platform::DesktopWake pause();

  WatcherPorts ports_;
  HitState& hit_;
  DragState& drag_;
  platform::Pointer& pointer_;
  platform::Foreground& desktop_;
  platform::Clock& clock_;
  WatcherState state_;
  // The bar's handle doesn't change once the window is realised.
  std::optional<platform::WindowHandle> bar_handle_;
  std::string last_failure_;
  std::optional<TimePoint> last_failure_at_;
  static constexpr std::chrono::minutes kFailureRepeat{1};
  bool events_lost_ = false;  // the desktop events could not be had: tick all the time
  bool waited_ = false;
  bool following_ = false;                 // follow_window said yes
  bool follow_asked_ = false;              // it was asked, with the bar's handle
  std::optional<TimePoint> settle_until_;  // the geometry is read every second until then
  std::optional<TimePoint> last_input_;    // the last wake that brought pointer or key input
  std::optional<TimePoint> last_relayout_;
  std::optional<TimePoint> last_geometry_;
  std::optional<TimePoint> last_display_;
  std::optional<TimePoint> last_fullscreen_;
};

}  // namespace tovalo
