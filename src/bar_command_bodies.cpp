/*
 * Registers the bar's commands by name, each with the state it has injected and a body that
 * unpacks the arguments and calls the function of the same name. Commands without an answer go
 * through replying_null, while dock_layout and list_monitors reply with what their functions
 * return.
 */
#include "bar_command_bodies.hpp"

#include "drag_state.hpp"
#include "hit_state.hpp"
#include "notch_commands.hpp"

namespace tovalo {

namespace {

using framework::App;
using framework::Result;

// A body that has no value to reply.
template <class F>
CommandBodies::Body replying_null(F f) {
  // Keeps its own copy of f, because the body runs long after add_bar_commands has returned.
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
               // Written out because starting a drag can fail: replying_null would drop the error
               // and reply null.
               auto started = begin_drag(app);
               if (!started) return framework::fail(started.error());
               return nullptr;
             });
  bodies.add("end_drag", {inject<DragState>("state")},
             replying_null([](App& app, const CommandArgs&) { end_drag(app); }));
  bodies.add("list_monitors", {}, [](App& app, const CommandArgs&) { return list_monitors(app); });
}

}  // namespace tovalo
