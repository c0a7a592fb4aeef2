/*
 * Carries out the bar page's commands: a command stores what the page reports or reads what it
 * asks for, and passes the effect on to the window, the pointer watch or the top AppBar. Outline
 * reports and the pinned flag go into HitState and a drag's start into DragState, and the watcher
 * is nudged once they are stored. The bar window and the services are looked up at the time of
 * use, since either may be absent. add_bar_commands wraps the functions as dispatcher bodies that
 * reply with a value, null or an error.
 */
#include "bar/commands.hpp"

#include "bar/catch_region.hpp"
#include "bar/drag_state.hpp"
#include "bar/hit_state.hpp"
#include "bar/monitors.hpp"
#include "bar/services.hpp"
#include "bar/window.hpp"
#include "context/context.hpp"

namespace tovalo {

using framework::App;
using framework::fail;

namespace {
constexpr const char* kNoNuboWindow = "no nubo window";
}

// The report is stored even without the bar window or the services; only the steps that need them
// are left out.
void set_hit_rect(const App& app, const Rect& rect, bool interactive) {
  app.state<HitState>().set_hit({rect, interactive});
  auto* services = app.try_state<BarServices>();
  auto nubo = app.window(kNuboLabel);
  if (services && nubo)
    if (auto handle = nubo->native_handle())
      services->pointer().watch_region(*handle, pointer_catch_region(rect));
  // A card takes a quick click before the watcher's next look at the pointer.
  if (nubo) update_input_region(app, *nubo);
  // Nudged last: a watcher woken before set_hit could still read the old outline.
  if (services) services->nudge_watcher();
}

void notch_pinned(const App& app, bool pinned) {
  app.state<HitState>().store_pinned(pinned);
  if (auto* services = app.try_state<BarServices>()) services->nudge_watcher();
}

void notch_typing(const App& app, bool active) { set_typing(app, active); }

framework::Result<framework::Json> dock_layout(const App& app) {
  auto nubo = app.window(kNuboLabel);
  if (!nubo) return fail(kNoNuboWindow);
  auto placement = nubo_layout(app, *nubo);
  if (!placement) return fail(placement.error());
  return layout_json(placement->layout);
}

framework::Status begin_drag(const App& app) {
  auto nubo = app.window(kNuboLabel);
  if (!nubo) return fail(kNoNuboWindow);
  auto cursor = app.cursor_position();
  if (!cursor) return fail(cursor.error());
  auto position = nubo->outer_position();
  if (!position) return fail(position.error());
  // drag_target adds the pointer's later offset to this window position, so both are taken here,
  // at the start of the drag.
  app.state<DragState>().begin({*cursor, *position});
  // No strip stays reserved while the bar is being moved.
  if (auto* services = app.try_state<BarServices>()) {
    // Without a strip, TopAppBar::update releases the window it remembers and never looks at this
    // handle, so 0 will do when there is none.
    services->appbar().update(nubo->native_handle().value_or(0), std::nullopt);
    services->nudge_watcher();
  }
  return {};
}

void end_drag(const App& app) {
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

namespace tovalo {

namespace {

using framework::App;
using framework::Result;

// A body that has no value to reply.
template <class F>
CommandBodies::Body replying_null(F f) {
  // The body outlives this call, so it keeps its own copy of f. Whatever f returns is dropped, so
  // the wrapper suits only functions with no failure to report.
  return [f](App& app, const CommandArgs& args) -> Result<Json> {
    f(app, args);
    return nullptr;
  };
}

}  // namespace

void add_bar_commands(CommandBodies& bodies) {
  bodies.add("set_hit_rect", {inject<HitState>("state")},
             replying_null([](App& app, const CommandArgs& args) {
               set_hit_rect(app, args.rect("rect"), args.boolean("interactive"));
             }));
  bodies.add("notch_pinned", {inject<HitState>("state")},
             replying_null([](App& app, const CommandArgs& args) {
               notch_pinned(app, args.boolean("pinned"));
             }));
  bodies.add("notch_typing", {inject<HitState>("state")},
             replying_null([](App& app, const CommandArgs& args) {
               notch_typing(app, args.boolean("active"));
             }));
  bodies.add("dock_layout", {}, [](App& app, const CommandArgs&) { return dock_layout(app); });
  bodies.add("begin_drag", {inject<DragState>("state")},
             [](App& app, const CommandArgs&) -> Result<Json> {
               // begin_drag can fail, and replying_null would lose its error. Its Status carries
               // no Json, so the error is passed on by hand and success becomes null.
               auto started = begin_drag(app);
               if (!started) return framework::fail(started.error());
               return nullptr;
             });
  bodies.add("end_drag", {inject<DragState>("state")},
             replying_null([](App& app, const CommandArgs&) { end_drag(app); }));
  bodies.add("list_monitors", {}, [](App& app, const CommandArgs&) { return list_monitors(app); });
}

}  // namespace tovalo
