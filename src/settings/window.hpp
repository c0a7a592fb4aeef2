#pragma once
// The Settings window: made on demand, brought back when it exists.

#include "framework/app.hpp"

namespace tovalo {

// Un-minimises, shows and focuses the window, or starts a task that creates it. Never waits.
void open_settings_window(const framework::App& app);

// The task's body: builds the window; a failure becomes the notice "Couldn't open Settings".
void build_settings_window(framework::App app);

framework::WindowDefinition settings_window_definition();

}  // namespace tovalo
