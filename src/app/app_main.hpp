#pragma once
// The program's entry: assembles the application on the framework and runs its event loop.

#include "framework/app.hpp"

namespace tovalo {

// Never returns: the process ends inside the event loop.
[[noreturn]] void app_main();

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
framework::Result<framework::Context> build_context_on_large_stack(framework::AssetTable assets);

}  // namespace tovalo
