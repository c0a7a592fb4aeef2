#pragma once
// The bar watcher's decisions, one tick at a time: from what the page reported, the pointer,
// the Ctrl key, the foreground window and the time, whether the bar is open, peeking or
// grabbable, whether typing has ended, and whether the window lets the pointer through. The
// thread around it (notch_watcher) gathers the inputs and carries out the actions.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "bar/drag_state.hpp"
#include "bar/hit_state.hpp"
#include "framework/geometry.hpp"
#include "platform/clock.hpp"
#include "platform/window_handle.hpp"

namespace tovalo {

using TimePoint = platform::Clock::TimePoint;

inline constexpr std::string_view kHoverEvent = "nubo:hover";
inline constexpr std::string_view kPeekEvent = "nubo:peek";
inline constexpr std::string_view kGrabEvent = "nubo:grab";
inline constexpr std::string_view kFullscreenEvent = "nubo:fullscreen";
inline constexpr std::string_view kTypingEvent = "nubo:typing";

inline constexpr std::chrono::milliseconds kTickSleep{16};
inline constexpr std::chrono::milliseconds kDragStepWait{8};
// Without desktop events the watcher ticks every 16 ms: relayout, topmost, geometry and settings
// about once a second, the full-screen test every 320 ms; by time, since a drag makes ticks
// longer.
inline constexpr std::chrono::milliseconds kRelayoutPeriod = 60 * kTickSleep;
inline constexpr std::chrono::milliseconds kFullscreenPeriod = 20 * kTickSleep;
// With them it waits: motion is handled at most every 16 ms near the bar (see watch_closely) and
// every 50 ms away from it; it relayouts on screen changes and tests for full screen on
// foreground changes, with a slow safety timer for both, and otherwise wakes for its own timers
// (see close_wait), the program's nudges (the page's reports, a settings change) and a look at
// the pointer.
inline constexpr double kNearMargin = 200;  // CSS pixels around the reported outline
inline constexpr std::chrono::milliseconds kFarMotionGap{50};
// A warp of the pointer (XWarpPointer: xdotool, remote desktops, accessibility tools) gives no
// raw motion, and no ordinary motion on the root while a window under the pointer takes it.
// Where the desktop events follow the bar window's crossings (DesktopEvents::follow_window: a
// warp into the bar's catch region, out of it or within it is an event), the watcher looks at
// the pointer only when woken, and once a minute (kSafetyWake) in case a crossing went to
// another client (a warp while another client grabs the pointer, or onto a window stacked over
// the bar). While the bar is open, peeking, grabbable or timing a rest it still looks every
// kNearWake, in case its input region changed under a still pointer without a crossing. Where
// the crossings can't be followed every wait ends with one pointer query: near the bar after
// kNearWake, so a warp there opens it within half a second, and far from it after kFarWake.
inline constexpr std::chrono::milliseconds kNearWake{400};
inline constexpr std::chrono::milliseconds kFarWake{1000};
inline constexpr std::chrono::milliseconds kIdleRelayoutPeriod{60000};
inline constexpr std::chrono::milliseconds kSafetyWake = kIdleRelayoutPeriod;
// The window manager may place or scale the window after our own request has returned, and the
// toolkit's view of the window may lag the X server's, so reading it once when the X server's
// rectangle changes misses the lag: the geometry (one trip to the main thread) is read again this
// often for kGeometrySettle after each placement or move the events tell of, and all the time
// where the window's moves can't be followed.
inline constexpr std::chrono::milliseconds kGeometryPeriod{1000};
inline constexpr std::chrono::milliseconds kGeometrySettle{3000};
inline constexpr std::chrono::milliseconds kNotchRest{600};
inline constexpr std::chrono::milliseconds kDockedRest{150};
// A bar that asked for the keyboard but never got the focus gives up after this long.
inline constexpr std::chrono::milliseconds kTypingGrace{1500};
// A bar held open by the ChatGPT shortcut for the page to ask for the keyboard once the Chat tab
// is drawn, which on a busy machine takes seconds: how long it waits for that ask.
inline constexpr std::chrono::milliseconds kTypingHold{5000};

enum class BarMode { none, notch, docked };

// What the watcher knows of the bar window. Mode none when any part could not be had.
struct BarGeometry {
  framework::PhysicalPosition origin;  // the client area's top-left, the page's origin
  double scale_factor = 1;             // physical pixels per CSS pixel
  framework::PhysicalRect monitor_rect;
  BarMode mode = BarMode::none;
  bool operator==(const BarGeometry&) const = default;
};

// The two display settings the watcher follows, re-read every 60 ticks.
struct WatcherDisplay {
  bool open_on_hover = false;
  bool hide_in_fullscreen = true;
};

struct WatcherState {
  uint64_t tick = 0;
  BarGeometry geometry;
  WatcherDisplay display;
  bool sent_hover = false;
  bool sent_peek = false;
  bool sent_grab = false;
  bool fullscreen = false;
  bool takes_pointer = false;  // the last pass-through request was off
  bool post_drop = false;      // a drag ended and the pointer has not left the bar since
  std::optional<TimePoint> rest_since;
  std::optional<TimePoint> typing_since;
  bool typing_seen = false;   // the bar was in front at some tick since typing_since
  bool typing_asked = false;  // the focus was asked for since typing began (else only held open)
  uint32_t focus_asks = 0;    // HitState's count at the last tick
  std::optional<platform::WindowHandle> restore_target;   // replaced, never cleared
  std::optional<framework::CursorPosition> last_pointer;  // at the last tick, if it could be read
};

// ---- what a tick asks the thread to do, in order ----
struct EmitEvent {
  std::string_view event;
  bool value;
  bool operator==(const EmitEvent&) const = default;
};
struct SetPassThrough {
  bool on;  // on: the window ignores the pointer and clicks reach the windows below
  bool operator==(const SetPassThrough&) const = default;
};
struct MoveWindow {
  framework::PhysicalPosition to;  // outer top-left
  bool operator==(const MoveWindow&) const = default;
};
// Store false in the typing flag and make the window not focusable.
struct EndTyping {
  bool operator==(const EndTyping&) const = default;
};
// Give the foreground back to the window, if it still exists.
struct RestoreForeground {
  platform::WindowHandle window;
  bool operator==(const RestoreForeground&) const = default;
};
using WatcherAction =
    std::variant<EmitEvent, SetPassThrough, MoveWindow, EndTyping, RestoreForeground>;

struct TickInputs {
  TimePoint now;
  // The full-screen test's result on the ticks that run it (every 20th).
  std::optional<bool> fullscreen_probe;
  std::optional<HitReport> hit;
  std::optional<framework::CursorPosition> pointer;  // none when the query failed
  bool ctrl = false;
  bool typing = false;
  uint32_t focus_asks = 0;  // HitState's count of keyboard asks
  bool pinned = false;
  std::optional<platform::WindowHandle> bar;  // the bar's native handle, if it can be had
  // Asked at most once, and only when a decision needs it.
  std::function<std::optional<platform::WindowHandle>()> foreground;
};

// Whether the watcher watches closely: the pointer is near the bar, a rest or typing timer runs,
// the bar is open, peeking or grabbable, takes the pointer, or a drop was not yet left. Motion is
// then handled every 16 ms, not every 50.
bool watch_closely(const WatcherState& state, const std::optional<HitReport>& hit, bool typing,
                   bool pinned);

// Whether the bar is in use: open, peeking, grabbable, taking the pointer, not yet left after a
// drop, or timing a rest or typing; the part of watch_closely that doesn't depend on distance.
bool bar_engaged(const WatcherState& state, bool typing, bool pinned);

// How long the watcher may wait for an event while it watches closely: until the rest or typing
// wait runs out, a tick while the pointer can't be read or typing has just begun, otherwise
// `look` (kNearWake where the pointer must be looked at).
std::chrono::milliseconds close_wait(const WatcherState& state, bool typing, TimePoint now,
                                     std::chrono::milliseconds look = kNearWake);

// Everything of a tick after the drag, the sleep and the once-a-second work: the full-screen
// change, the hit test, grab, rest, typing, hover, peek, pass-through and the foreground
// restore. Advances state.tick.
std::vector<WatcherAction> decide_tick(WatcherState& state, const TickInputs& in);

// One 8 ms step of a drag, after the wait: close the bar once, follow the pointer (not moved
// when the pointer could not be read), take the pointer.
std::vector<WatcherAction> drag_step(WatcherState& state, const DragStart& drag,
                                     const std::optional<framework::CursorPosition>& pointer);

}  // namespace tovalo
