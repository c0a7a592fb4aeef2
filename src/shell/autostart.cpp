/*
 * Reads and changes the login entry through the framework's autostart service, which may be
 * absent. The tray's click and the set_autostart command both end in apply_autostart, so the mark
 * follows either. Nothing is cached here: the state is asked for anew on each call.
 */
#include "shell/autostart.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "base/report.hpp"
#include "framework/autostart.hpp"

namespace tovalo {

namespace {

constexpr char kNoService[] = "start at login isn't available";

framework::Autostart* service(const framework::App& app) {
  return app.service<framework::Autostart>();
}

}  // namespace

bool autostart_enabled(const framework::App& app) {
  auto* autostart = service(app);
  if (!autostart) return false;
  auto on = autostart->is_enabled();
  return on && *on;
}

framework::Result<bool> apply_autostart(const framework::App& app, bool enabled) {
  // Starts out as a failure, so a missing service takes the path of a refused change: the mark is
  // set to off and the error returned.
  framework::Status changed = framework::fail(kNoService);
  if (auto* autostart = service(app))
    changed = enabled ? autostart->enable() : autostart->disable();
  bool now = autostart_enabled(app);
  if (auto* menu = app.try_state<AutostartMenuItem>()) (void)menu->item.set_checked(now);
  if (!changed) return framework::fail(changed.error());
  return now;
}

void refresh_autostart(const framework::App& app) {
  // An entry that is off must stay off: enabling without this test would undo the user's choice at
  // the next start.
  if (!autostart_enabled(app)) return;
  // Only reached with the service there: autostart_enabled said on.
  if (auto renewed = service(app)->enable(); !renewed) {
    base::report("couldn't refresh the login entry", renewed.error());
  }
}

bool get_autostart(const framework::App& app) { return autostart_enabled(app); }

framework::Result<bool> set_autostart(const framework::App& app, bool enabled) {
  return apply_autostart(app, enabled);
}

}  // namespace tovalo
