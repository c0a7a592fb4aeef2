#include "setup.hpp"

#include <fmt/format.h>

#include "context.hpp"
#include "events.hpp"

namespace tovalo {

void register_early_states(framework::Builder& builder) {
  builder.manage(std::make_shared<Outbox>());
}

framework::Status setup_app(framework::App& app) {
  // Resolving the data folder does not create it; the first save of one of its files does.
  if (auto data = app.app_data_dir(); !data) return framework::fail(data.error());

  auto nubo = app.window(kNuboLabel);
  if (!nubo) return framework::fail("nubo window missing from the application context");
  if (auto shown = nubo->show(); !shown) return framework::fail(fmt::format("can't show the bar: {}", shown.error()));
  if (auto passed = nubo->set_ignore_cursor_events(true); !passed)
    return framework::fail(fmt::format("can't make the bar let the pointer through: {}", passed.error()));
  return {};
}

void on_run_event(framework::App&, framework::RunEvent) {}

}  // namespace tovalo
