/*
 * Works out where the bar window belongs, puts it there, tells the page, and runs the watcher on
 * its own thread. Settings, dock record and monitors go into nubo_layout, its placement into
 * apply_placement, and the layout inside that to the page through emit_dock. Both relayout and a
 * drop take this path, the drop after storing its new dock record. The watcher thread calls back
 * into these functions through its ports, several of which make the trip to the main thread.
 * Shared state is registered with the app and looked up when needed.
 */
#include "bar/window.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <system_error>
#include <thread>

#include "bar/dock/drop.hpp"
#include "bar/dock/store.hpp"
#include "bar/drag_state.hpp"
#include "bar/hit_state.hpp"
#include "bar/report.hpp"
#include "bar/services.hpp"
#include "bar/watcher.hpp"
#include "context/context.hpp"
#include "events/outbox.hpp"
#include "settings/store.hpp"

namespace tovalo {

using framework::App;
using framework::fail;
using framework::Result;
using framework::Status;
using framework::Window;

framework::Result<std::vector<framework::Monitor>> WindowMonitors::available_monitors() const {
  return app_.available_monitors();
}
framework::Result<std::optional<framework::Monitor>> WindowMonitors::primary_monitor() const {
  return app_.primary_monitor();
}
framework::Result<std::optional<framework::Monitor>> WindowMonitors::current_monitor() const {
  return window_.current_monitor();
}

namespace {

settings::Display display_settings(const App& app) {
  if (const auto* store = app.try_state<SettingsStore>()) return settings_snapshot(*store).display;
  return settings::Display{};
}

PlacementSettings placement_settings(const settings::Display& display) {
  return {display.monitor, display.top_offset, display.scale, display.reserve_space};
}

}  // namespace

// Settings, dock record and monitors are read afresh on each call, so what was stored just before
// already counts. The drop relies on this.
Result<Placement> nubo_layout(const App& app, const Window& window) {
  const PlacementSettings settings = placement_settings(display_settings(app));
  std::optional<Docked> dock;
  if (const auto* store = app.try_state<DockStore>()) dock = store->record();
  return compute_placement(WindowMonitors(app, window), settings, dock);
}

Status apply_placement(const App& app, const Window& window, const Placement& placement) {
  auto position = window.outer_position();
  if (!position) return fail(position.error());
  // Only a real difference leads to a request, so a repeated relayout of a bar already in place
  // leaves the window alone.
  if (*position != placement.window_position)
    if (auto moved = window.set_position(placement.window_position); !moved) return moved;
  // Asked after the move, which may have changed it.
  auto size = window.inner_size();
  if (!size) return fail(size.error());
  if (*size != placement.window_size)
    if (auto sized = window.set_size(placement.window_size); !sized) return sized;
  // Reached even when neither position nor size differed, so a change that concerns the AppBar
  // alone still gets through. An earlier error returns before this and leaves the AppBar as it
  // was.
  if (auto* services = app.try_state<BarServices>()) {
    services->appbar().update(window.native_handle().value_or(0), placement.appbar);
    // The watcher reads the geometry again, whoever placed the bar (a settings change, a drop).
    services->nudge_watcher(true);
  }
  return {};
}

Status relayout(const App& app, const Window& window) {
  // Placing the bar now would pull it away from the pointer. The skip counts as success, so the
  // watcher reports no failed placement.
  if (const auto* drag = app.try_state<DragState>(); drag && drag->running()) return {};
  auto placement = nubo_layout(app, window);
  if (!placement) return fail(placement.error());
  if (auto applied = apply_placement(app, window, *placement); !applied) return applied;
  // Without a shift, an unchanged layout is not sent again, so the watcher's regular relayouts
  // stay quiet on the page.
  emit_dock(app, placement->layout, std::nullopt);
  if (auto* services = app.try_state<BarServices>(); services && services->stacking())
    services->stacking()->set_over_fullscreen(window.native_handle().value_or(0),
                                              !display_settings(app).hide_in_fullscreen);
  return {};
}

void emit_dock(const App& app, const Layout& layout,
               std::optional<std::pair<double, double>> shift) {
  auto* services = app.try_state<BarServices>();
  // Without BarServices there is no record of the last layout, so each call sends.
  if (services == nullptr) {
    outbox_emit(app, "nubo:dock", dock_event_payload(layout, shift));
    return;
  }
  LastSentLayout& last = services->last_sent();
  std::lock_guard lock(last.mutex);
  // A shift goes out even with an equal layout: a bar let go near its old place gets the same
  // layout back, but the page still has to learn the shift. The layout is recorded in that case
  // too, so the next plain relayout doesn't repeat it.
  if (!shift && last.layout && *last.layout == layout) return;
  last.layout = layout;
  outbox_emit(app, "nubo:dock", dock_event_payload(layout, shift));
}

namespace {

// The drop's steps that can fail; the caller reports the failure.
Status drop(const App& app, const Window& window) {
  auto cursor = app.cursor_position();
  if (!cursor) return fail(cursor.error());
  // Read before anything moves the window: the shift sent at the end is counted from where the bar
  // was let go.
  auto before = window.outer_position();
  if (!before) return fail(before.error());

  auto monitors = app.available_monitors();
  if (!monitors) return fail(monitors.error());
  // The monitor list is tried alone first. Only when it gives no target is the window's current
  // monitor queried and offered as the fallback, with an empty list.
  auto target = find_drop_monitor(*cursor, *monitors, std::nullopt);
  if (!target) {
    auto current = window.current_monitor();
    if (!current) return fail(current.error());
    target = find_drop_monitor(*cursor, {}, *current);
    if (!target) return fail(target.error());
  }

  // Stored before nubo_layout runs below, which reads the record back from the store. An empty
  // record is handed over as well, so a bar returned to the notch doesn't keep its old docking.
  const std::optional<Docked> record = decide_drop(*cursor, *target);
  if (auto* store = app.try_state<DockStore>()) set_dock(*store, record, bar_report);
  // The settings choose a monitor by name, so a drop on a nameless one leaves that choice as it
  // is.
  if (!record && target->name) {
    // Back in the notch: on this monitor from now on, if the settings choose another one.
    auto chosen = choose_monitor(WindowMonitors(app, window), display_settings(app).monitor);
    if (!chosen || chosen->name != target->name) set_display_monitor(app, *target->name);
  }

  auto placement = nubo_layout(app, window);
  if (!placement) return fail(placement.error());
  if (auto applied = apply_placement(app, window, *placement); !applied) return applied;
  emit_dock(app, placement->layout,
            drop_shift(*before, placement->window_position, target->scale_factor));
  return {};
}

}  // namespace

void place_dropped_nubo(const App& app, const Window& window) {
  auto* drag = app.try_state<DragState>();
  // Taking the drag lets a single caller place the drop when the watcher sees the button released
  // and end_drag comes in as well. It also has to come before the relayout below, which does
  // nothing while a drag runs.
  if (drag == nullptr || !drag->take()) return;
  if (auto dropped = drop(app, window); !dropped) {
    // The relayout goes by the stored dock record, which may already be the new one if the drop
    // failed after storing it.
    bar_report(fmt::format("couldn't place the dropped nubo: {}", dropped.error()));
    (void)relayout(app, window);
  }
}

void set_typing(const App& app, bool active) {
  if (auto* hit = app.try_state<HitState>()) {
    if (active)
      hit->ask_for_keyboard();
    else
      hit->store_typing(false);
  }
  // Wakes the watcher so that it sees the new flag now and not at its next timeout.
  if (auto* services = app.try_state<BarServices>()) services->nudge_watcher();
  auto nubo = app.window(kNuboLabel);
  if (!nubo) return;
  (void)nubo->set_focusable(active);
  // Asked after the window was made focusable, since one that refuses the keyboard can't be given
  // it.
  if (active) (void)nubo->set_focus();
}

void hold_open_for_typing(const App& app) {
  // Unlike set_typing, this stores the flag without ask_for_keyboard and leaves the window's
  // focusability alone.
  if (auto* hit = app.try_state<HitState>()) hit->store_typing(true);
  if (auto* services = app.try_state<BarServices>()) services->nudge_watcher();
}

void update_input_region(const App& app, const Window& window) {
  auto* services = app.try_state<BarServices>();
  const auto* hit = app.try_state<HitState>();
  if (services == nullptr || hit == nullptr) return;
  BarInput& input = services->input();
  const auto scale_factor = window.scale_factor();
  // An unreadable scale factor counts as 1.0, so the region is still updated.
  const InputRegion region =
      input_region(input.watcher_takes(), hit->hit(), scale_factor ? *scale_factor : 1.0);
  // Holds the last region the window accepted, so an unchanged result costs no request.
  if (input.applied == region) return;
  Status applied;
  switch (region.kind) {
    case InputRegion::Kind::none:
      applied = window.set_ignore_cursor_events(true);
      break;
    case InputRegion::Kind::whole:
      applied = window.set_ignore_cursor_events(false);
      break;
    case InputRegion::Kind::outline:
      applied = window.set_input_region(region.outline);
      break;
  }
  // A refused request is asked again at the next change.
  if (applied) input.applied = region;
}

// Position and scale come from the live window, monitor and mode from a freshly computed
// placement. If one query fails the whole result is the default geometry, never a half-filled one.
BarGeometry watch_geometry(const App& app, const Window& window) {
  auto placement = nubo_layout(app, window);
  if (!placement) return {};
  auto origin = window.inner_position();
  if (!origin) return {};
  auto scale_factor = window.scale_factor();
  if (!scale_factor) return {};
  return {*origin, *scale_factor, placement->monitor_rect,
          placement->layout.mode == Layout::Mode::notch ? BarMode::notch : BarMode::docked};
}

Status spawn_notch_watcher(const App& app, Window window) {
  try {
    // The thread keeps its own app and window. The ports capture these and the thread's locals by
    // reference, which holds because run() never returns.
    std::thread([app, window = std::move(window)] {
      // Named so that its share of the CPU can be told apart (top -H, the idle benchmark).
      pthread_setname_np(pthread_self(), "tovalo-bar");
      // BarServices, HitState and DragState must be registered before the thread is started.
      auto& services = app.state<BarServices>();
      WatcherPorts ports;
      // Each as one trip to the main thread, where its window and monitor queries run inline.
      ports.watch_geometry = [&] {
        auto geometry = app.call_on_main([&] { return watch_geometry(app, window); });
        return geometry ? *geometry : BarGeometry{};
      };
      ports.relayout = [&]() -> Status {
        // Two results are nested here: the outer one says whether the trip to the main thread
        // worked, the inner one whether the relayout did.
        auto placed = app.call_on_main([&] { return relayout(app, window); });
        if (!placed) return fail(placed.error());
        return *placed;
      };
      // Runs on the watcher thread, not as one trip, so other main thread work can come between
      // the drop's steps.
      ports.place_dropped = [&] { place_dropped_nubo(app, window); };
      ports.display_settings = [&]() -> std::optional<WatcherDisplay> {
        const auto* store = app.try_state<SettingsStore>();
        if (store == nullptr) return std::nullopt;
        const auto display = settings_snapshot(*store).display;
        return WatcherDisplay{display.open_on_hover, display.hide_in_fullscreen};
      };
      // Through the Outbox: a tick that follows the page's first report at once could otherwise
      // send the hover before the page listens, and it is sent only when it changes.
      ports.emit = [&](std::string_view event, bool value) {
        if (app.try_state<Outbox>() != nullptr)
          outbox_emit(app, event, value);
        else
          (void)app.emit(event, value);
      };
      ports.set_ignore_cursor = [&](bool ignore) -> Status {
        // The wish is stored before the trip, so an update that the page causes in between already
        // follows it. With ignore = true the watcher takes no input and false is stored.
        services.input().set_watcher_takes(!ignore);
        return app.call_on_main([&] { update_input_region(app, window); });
      };
      // A drag step is decided before the main thread may place a drop (end_drag): checked
      // and moved there, so a step that lands after the drop can't leave the bar off its place.
      ports.move_window = [&](framework::PhysicalPosition to) -> Status {
        auto moved = app.call_on_main([&]() -> Status {
          const auto* drag = app.try_state<DragState>();
          if (drag != nullptr && !drag->running()) return {};
          return window.set_position(to);
        });
        if (!moved) return fail(moved.error());
        return *moved;
      };
      ports.set_focusable = [&](bool focusable) { return window.set_focusable(focusable); };
      ports.bar_handle = [&]() -> std::optional<platform::WindowHandle> {
        auto handle = window.native_handle();
        // A zero handle counts as none: the watcher keeps the first handle it gets and asks again
        // only while it has none.
        if (!handle || *handle == 0) return std::nullopt;
        return *handle;
      };
      ports.report = bar_report;
      ports.take_placed = [&] { return services.take_placed(); };
      ports.loop_ended = [&] { return app.loop_ended(); };
      // Without an event source both ports stay unset, and the watcher sleeps 16 ms between ticks.
      if (auto* events = services.events()) {
        ports.wait_for_events = [events](std::chrono::milliseconds timeout) {
          return events->wait(timeout);
        };
        ports.follow_window = [events](platform::WindowHandle bar) {
          return events->follow_window(bar);
        };
      }
      NotchWatcher watcher(std::move(ports), app.state<HitState>(), app.state<DragState>(),
                           services.pointer(), services.desktop(), services.clock());
      watcher.run();
    }).detach();
  } catch (const std::system_error&) {
    // Covers only the start of the thread; what is thrown inside it doesn't arrive here.
    return fail("failed to spawn thread");
  }
  return {};
}

void release_top_appbar(const App& app) {
  if (auto* services = app.try_state<BarServices>()) services->appbar().release();
}

}  // namespace tovalo
