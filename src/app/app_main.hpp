#pragma once
// The program's entry: assembles the application on the framework and runs its event loop.

#include <string>
#include <vector>

#include "framework/app.hpp"

namespace tovalo {

// Never returns: the process ends inside the event loop.
[[noreturn]] void app_main();

// A second start of the program opens the Settings window of this one; its arguments and
// working folder select nothing.
void on_second_instance(framework::App& app, std::vector<std::string> args, std::string cwd);

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
framework::Result<framework::Context> build_context_on_large_stack(framework::AssetTable assets);

}  // namespace tovalo
