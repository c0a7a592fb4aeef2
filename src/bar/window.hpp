#pragma once
// The bar window on the screen: computing and applying its placement, telling the page its
// layout, the drop at the end of a drag, the typing flag's window side, and the watcher thread.
// Callable from the main thread and from the watcher; window queries from the watcher wait for
// the main thread.

#include <optional>
#include <utility>

#include "bar/placement.hpp"
#include "bar/tick.hpp"
#include "framework/app.hpp"

namespace tovalo {

// The monitor queries of the framework, with the bar window's own monitor.
class WindowMonitors final : public MonitorQueries {
 public:
  WindowMonitors(const framework::App& app, const framework::Window& window)
      : app_(app), window_(window) {}
  framework::Result<std::vector<framework::Monitor>> available_monitors() const override;
  framework::Result<std::optional<framework::Monitor>> primary_monitor() const override;
  framework::Result<std::optional<framework::Monitor>> current_monitor() const override;

 private:
  const framework::App& app_;
  const framework::Window& window_;
};

// From the settings (the defaults without a settings store), the dock record and the monitors;
// moves nothing.
framework::Result<Placement> nubo_layout(const framework::App& app,
                                         const framework::Window& window);

// Moves, then sizes the window where they differ, then registers, moves or releases the top
// AppBar as the placement says. What was done before an error stays done.
framework::Status apply_placement(const framework::App& app, const framework::Window& window,
                                  const Placement& placement);

// Places the bar and tells the page; does nothing while a drag runs.
framework::Status relayout(const framework::App& app, const framework::Window& window);

// Sends "nubo:dock" through the Outbox, unless there is no shift and the layout is the one sent
// last. The last-sent lock is held across the send, so concurrent callers' events leave in the
// order they took it.
void emit_dock(const framework::App& app, const Layout& layout,
               std::optional<std::pair<double, double>> shift);

// Ends a drag with a drop where the pointer is; nothing when no drag runs. Failures are
// reported and answered with a fresh relayout.
void place_dropped_nubo(const framework::App& app, const framework::Window& window);

// Stores the typing flag, then makes the bar focusable (and brings it to the front with the
// keyboard focus) or not. Only the flag changes when the bar window doesn't exist.
void set_typing(const framework::App& app, bool active);

// Stores the typing flag and leaves the keyboard where it is: the bar stays open while the page
// decides whether it shows an input to give the keyboard to (`notch_typing`). When it never
// does, the watcher ends the typing as it ends any that never got the focus.
void hold_open_for_typing(const framework::App& app);

// Gives the bar window the input region that the latest report and the watcher's wish call
// for, when it differs from the one last given. Main thread only, so requests from the page and
// the watcher can't overtake each other.
void update_input_region(const framework::App& app, const framework::Window& window);

BarGeometry watch_geometry(const framework::App& app, const framework::Window& window);

// Starts the watcher on a detached thread that owns the window for the life of the process.
framework::Status spawn_notch_watcher(const framework::App& app, framework::Window window);

// On the exit event: the top AppBar is released.
void release_top_appbar(const framework::App& app);

}  // namespace tovalo
