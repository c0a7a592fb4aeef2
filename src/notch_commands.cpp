/*
 * Carries out requests on the bar's window by passing them to shared state held by the app and to
 * layout helpers. A drag spans two calls: the first records where the cursor and window started,
 * the second places the window where it was dropped. Functions that return a result give an error
 * text when the window or a reading is unavailable.
 */
#include "notch_commands.hpp"

#include "bar_monitors.hpp"
#include "bar_services.hpp"
#include "context.hpp"
#include "drag_state.hpp"
#include "notch.hpp"

namespace tovalo {

using framework::App;
using framework::fail;

namespace {
constexpr const char* kNoNuboWindow = "no nubo window";
}

void set_hit_rect(const App& app, const Rect& rect, bool interactive) {
  app.state<HitState>().set_hit({rect, interactive});
}

void notch_pinned(const App& app, bool pinned) { app.state<HitState>().store_pinned(pinned); }

void notch_typing(const App& app, bool active) { set_typing(app, active); }

framework::Result<framework::Json> dock_layout(const App& app) {
  auto nubo = app.window(kNuboLabel);
  if (!nubo) return fail(kNoNuboWindow);
  auto placement = nubo_layout(app, *nubo);
  if (!placement) return fail(placement.error());
  return layout_json(placement->layout);
}

// Both readings are taken before any state changes, so a failure leaves the stored drag and the
// reserved strip as they were.
framework::Status begin_drag(const App& app) {
  auto nubo = app.window(kNuboLabel);
  if (!nubo) return fail(kNoNuboWindow);
  auto cursor = app.cursor_position();
  if (!cursor) return fail(cursor.error());
  auto position = nubo->outer_position();
  if (!position) return fail(position.error());
  // Cursor and window origin are stored together as the drag's starting pair.
  app.state<DragState>().begin({*cursor, *position});
  // No strip stays reserved while the bar is being moved.
  if (auto* services = app.try_state<BarServices>())
    services->appbar().update(nubo->native_handle().value_or(0), std::nullopt);
  return {};
}

void end_drag(const App& app) {
  // Without the window there is nothing to place, and the call ends silently.
  if (auto nubo = app.window(kNuboLabel)) place_dropped_nubo(app, *nubo);
}

framework::Result<framework::Json> list_monitors(const App& app) {
  auto monitors = app.available_monitors();
  if (!monitors) return fail(monitors.error());
  auto primary = app.primary_monitor();
  if (!primary) return fail(primary.error());
  return monitor_choices(*monitors, *primary);
}

}  // namespace tovalo
