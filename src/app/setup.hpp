#pragma once
// Start-up of the shell: the states that exist before anything runs, the setup step that the
// framework runs once the event loop is ready, and the loop's run-event callback.

#include "app/desktop.hpp"
#include "framework/app.hpp"

namespace tovalo {

// The early states and the command bodies, registered on the builder before the application
// is built. Takes the bar's services out of `desktop`; the rest stays for setup_app.
void register_early_states(framework::Builder& builder, DesktopServices& desktop);

// Turns the user's files into states, puts the bar on screen and starts the background work.
framework::Status setup_app(framework::App& app, const DesktopServices& desktop);

// On the loop's exit event, releases what the system must not keep (the top AppBar).
void on_run_event(framework::App& app, framework::RunEvent event);

}  // namespace tovalo
