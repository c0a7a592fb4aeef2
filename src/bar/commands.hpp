#pragma once
// The bodies of the bar's commands; the dispatcher reads the arguments and sends the replies.

#include "bar/hit_state.hpp"
#include "commands/dispatcher.hpp"
#include "framework/app.hpp"

namespace tovalo {

// Replaces the hit report; the watcher reads it at its next tick.
void set_hit_rect(const framework::App& app, const Rect& rect, bool interactive);
void notch_pinned(const framework::App& app, bool pinned);
void notch_typing(const framework::App& app, bool active);

// The layout that the placement gives now; "no nubo window" without the bar window.
framework::Result<framework::Json> dock_layout(const framework::App& app);
// Records where the drag starts and releases the top AppBar for it. Nothing is stored when the
// pointer or the window position can't be read.
framework::Status begin_drag(const framework::App& app);
// Drops the bar where the pointer is; nothing when no drag runs. Always succeeds.
void end_drag(const framework::App& app);
// The monitor choices for the Settings page.
framework::Result<framework::Json> list_monitors(const framework::App& app);

// Registers the bar window's commands with the dispatcher.
void add_bar_commands(CommandBodies& bodies);

}  // namespace tovalo
