/*
 * Wires the program together in two steps and lets go of the desktop in a third.
 * register_early_states puts states and command bodies on the builder and moves the bar window's
 * services out of DesktopServices; setup_app then loads the saved files into further states, shows
 * the bar and starts the background work with the services that are left. The accounts context
 * made in the first step is shared by the commands and, through AccountsHandle, by the calendar
 * started in the second.
 */
#include "app/setup.hpp"

#include <fmt/format.h>

#include "accounts/commands.hpp"
#include "accounts/context.hpp"
#include "accounts/google/refresh.hpp"
#include "accounts/start.hpp"
#include "app/runtime.hpp"
#include "bar/commands.hpp"
#include "bar/dock/store.hpp"
#include "bar/drag_state.hpp"
#include "bar/hit_state.hpp"
#include "bar/services.hpp"
#include "bar/window.hpp"
#include "base/private_folder.hpp"
#include "base/report.hpp"
#include "broker/commands.hpp"
#include "broker/start.hpp"
#include "commands/bodies.hpp"
#include "commands/dispatcher.hpp"
#include "context/context.hpp"
#include "events/outbox.hpp"
#include "screen/commands.hpp"
#include "screen/screens.hpp"
#include "settings/commands.hpp"
#include "settings/file.hpp"
#include "settings/recent_apps.hpp"
#include "settings/store.hpp"
#include "shell/autostart.hpp"
#include "shell/commands.hpp"
#include "shell/shortcut.hpp"
#include "shell/tray.hpp"
#include "sound/commands.hpp"
#include "updater/commands.hpp"
#include "updater/pending.hpp"
#include "updater/updates.hpp"
#include "watchers/commands.hpp"
#include "watchers/media.hpp"
#include "watchers/notification_service.hpp"
#include "watchers/notify.hpp"

namespace tovalo {

namespace {

// The commands get the browser, the notifying apps, the screen capture and the sound output as
// `desktop` holds them at this moment, so a service that depends on the session must be in place
// before the early states are registered.
std::shared_ptr<CommandBodies> command_bodies(const DesktopServices& desktop,
                                              std::shared_ptr<accounts::AccountsContext> accounts) {
  auto bodies = std::make_shared<CommandBodies>();
  add_bridge_commands(*bodies, desktop.browser);
  add_settings_commands(*bodies);
  add_bar_commands(*bodies);
  add_broker_commands(*bodies);
  add_autostart_commands(*bodies);
  add_quit_command(*bodies);
  add_media_commands(*bodies);
  add_notifying_apps_command(*bodies, desktop.notifying_apps);
  add_notification_service_command(*bodies);
  screen::add_screen_commands(*bodies, desktop.screen_capture);
  sound::add_chime_command(*bodies, desktop.sound_output);
  add_accounts_commands(*bodies, std::move(accounts));
  add_update_commands(*bodies);
  return bodies;
}

}  // namespace

void register_early_states(framework::Builder& builder, DesktopServices& desktop) {
  builder.manage(std::make_shared<HitState>());
  builder.manage(std::make_shared<HoverState>());
  builder.manage(std::make_shared<DragState>());
  builder.manage(std::make_shared<screen::Screens>());
  builder.manage(std::make_shared<Pending>());
  builder.manage(std::make_shared<Outbox>());
  // The clock is copied, not moved, because setup_app still hands it to the notification watcher.
  // The moved services must not be used through `desktop` after this.
  builder.manage(std::make_shared<BarServices>(
      std::move(desktop.pointer), std::move(desktop.foreground), std::move(desktop.appbar_shell),
      desktop.clock, std::move(desktop.desktop_events), std::move(desktop.fullscreen_stacking)));
  auto accounts = accounts::program_accounts_context(desktop.browser);
  // The callback is stored in the context it refers to, so a shared pointer here would make the
  // context own itself and never be freed. Once the context is gone, the callback does nothing.
  accounts->after_google_sign_in = [weak = std::weak_ptr(accounts)](const framework::App& app) {
    if (auto context = weak.lock()) accounts::refresh_calendar_once(app, context);
  };
  accounts->after_accounts_changed = follow_chatgpt_sign_in;
  builder.manage(std::make_shared<accounts::AccountsHandle>(accounts::AccountsHandle{accounts}));
  builder.manage(command_bodies(desktop, accounts));
}

// The steps run in order and the first one that returns a failure ends the setup with its status;
// what was started before it is not undone here.
framework::Status setup_app(framework::App& app, const DesktopServices& desktop) {
  // Made now, owner-only, so whatever is later saved beneath it is the user's alone.
  auto data = app.app_data_dir();
  if (!data) return framework::fail(data.error());
  if (auto made = base::make_private_folder(*data); !made)
    base::report("can't make the data folder private", made.error());

  // The reference is kept because the apply steps further down are added to this same managed
  // store.
  auto& store = app.manage(std::make_shared<SettingsStore>(*data / "settings.json",
                                                           load_settings(*data / "settings.json")));
  app.manage(std::make_shared<RecentApps>(*data / "seen-apps.json",
                                          read_recent_apps(*data / "seen-apps.json")));
  app.manage(load_dock_store(*data / "dock.json"));
  accounts::open_accounts(app, *data / "accounts.bin", desktop.data_protection);

  auto nubo = app.window(kNuboLabel);
  if (!nubo) return framework::fail("nubo window missing from the application context");
  // Placed before it is shown, so the bar doesn't first appear somewhere else.
  if (auto placed = relayout(app, *nubo); !placed) return placed;
  if (auto shown = nubo->show(); !shown)
    return framework::fail(fmt::format("can't show the bar: {}", shown.error()));
  if (auto passed = nubo->set_ignore_cursor_events(true); !passed)
    return framework::fail(
        fmt::format("can't make the bar let the pointer through: {}", passed.error()));
  if (auto watching = spawn_notch_watcher(app, *nubo); !watching) return watching;
  // The window is looked up by its label on each run rather than captured. If it is gone there is
  // nothing to place, and the step counts as done.
  store.add_apply_step(ApplyStep::placement,
                       [](const framework::App& a, const Settings&) -> framework::Status {
                         auto window = a.window(kNuboLabel);
                         return window ? relayout(a, *window) : framework::Status{};
                       });

  if (auto broker = broker::start_broker(app); !broker) return broker;

  if (auto media = start_media_watcher(app, settings_snapshot(app).media.ignored_players,
                                       desktop.media_sessions);
      !media)
    return framework::fail(media.error());
  if (auto notifications =
          start_notification_watcher(app, desktop.notification_listener, desktop.clock);
      !notifications)
    return notifications;
  start_notification_service(app, desktop.notification_server);

  // The shortcuts of the settings just loaded are registered directly; apply_shortcuts becomes a
  // step of the store only after that.
  register_current_shortcuts(app, settings_snapshot(app));
  store.add_apply_step(ApplyStep::shortcuts, apply_shortcuts);
  // Detached: spawn returns at once, and an exception that escapes the loop is reported under this
  // name without failing the setup.
  Runtime::get().spawn(update_loop(app), "update task");
  accounts::start_calendar(app, app.state<accounts::AccountsHandle>().context);
  refresh_autostart(app);
  // The tray's status is the result of the whole setup, so a tray that can't be built fails it.
  return build_tray(app);
}

// Events other than Exit are ignored. The notification service started in setup_app is stopped
// here along with the release of the AppBar.
void on_run_event(framework::App& app, framework::RunEvent event) {
  if (event != framework::RunEvent::Exit) return;
  release_top_appbar(app);
  stop_notification_service(app);
}

}  // namespace tovalo
