/*
 * Builds the tray icon and runs the action behind each menu item. tray_menu gives the items their
 * ids, build_tray hands the menu and on_tray_menu to the tray service, and a click comes back as
 * an event carrying the id, which on_tray_menu compares in turn. The ids in both functions must
 * therefore stay equal, or a click does nothing.
 */
#include "shell/tray.hpp"

#include "app/runtime.hpp"
#include "broker/broker.hpp"
#include "broker/commands.hpp"
#include "broker/decision.hpp"
#include "broker/install.hpp"
#include "settings/window.hpp"
#include "shell/autostart.hpp"
#include "updater/updates.hpp"

namespace tovalo {

namespace {

using framework::CheckMenuItem;
using framework::MenuItem;
using framework::MenuSeparator;

// The broker's installer posts its own notices, the rights it tightened included.
void install_claude_hook(framework::App& app) { broker::tray_install_hook(app); }

void remove_claude_hook(framework::App& app) { broker::tray_remove_hook(app); }

}  // namespace

// The id "autostart" is also what build_tray looks the check item up by; changed only here, the
// mark would no longer follow the login entry.
std::vector<framework::MenuEntry> tray_menu(bool autostart_on) {
  return {
      MenuItem{"settings", "Settings\u2026"},
      CheckMenuItem{"autostart", "Start at login", true, autostart_on},
      MenuItem{"update", "Check for updates"},
      MenuSeparator{},
      MenuItem{"hook-install", "Install Claude Code hook"},
      MenuItem{"hook-remove", "Remove Claude Code hook"},
      MenuSeparator{},
      MenuItem{"demo-permission", "Demo: Claude permission request"},
      MenuItem{"demo-notification", "Demo: notification"},
      MenuSeparator{},
      MenuItem{"quit", "Quit Tovalo"},
  };
}

framework::Status build_tray(framework::App& app) {
  auto* tray = app.service<framework::Tray>();
  if (!tray) return framework::fail("the tray service isn't registered");
  framework::TrayIconDefinition definition;
  definition.id = kTrayId;
  definition.tooltip = kTrayTooltip;
  definition.icon = app.context().default_icon;
  // The symbolic icon that the install rules put in the hicolor theme; the pixels serve a copy
  // that isn't installed.
  definition.themed_icon = app.context().identity.identifier + "-symbolic";
  definition.menu = tray_menu(autostart_enabled(app));
  definition.on_menu = on_tray_menu;
  auto icon = tray->build(std::move(definition));
  if (!icon) return framework::fail(icon.error());
  // Registered only now: apply_autostart skips the mark while there is no icon.
  if (auto item = icon->check_item("autostart"))
    app.manage(std::make_shared<AutostartMenuItem>(AutostartMenuItem{*item}));
  // Also a success when the icon has no such check item: apply_autostart then changes the entry
  // and leaves the mark alone.
  return {};
}

void on_tray_menu(framework::App& app, const framework::MenuEvent& event) {
  const auto& id = event.id;
  if (id == "settings") {
    open_settings_window(app);
  } else if (id == "autostart") {
    // Toggles the entry as read now, not the mark on show: if the entry was removed elsewhere
    // while the mark still says on, the click turns it on. After a failure apply_autostart has
    // already set the mark to the real state, so only the notice remains.
    if (auto changed = apply_autostart(app, !autostart_enabled(app)); !changed)
      post_notice(app, "Couldn't change start at login", changed.error());
  } else if (id == "update") {
    // Spawned as a task, so the click's handler returns without waiting for the check to end.
    Runtime::get().spawn(check_updates_from_tray(app), "update check");
  } else if (id == "hook-install") {
    install_claude_hook(app);
  } else if (id == "hook-remove") {
    remove_claude_hook(app);
  } else if (id == "demo-permission") {
    emit_permission(app, demo_permission(next_id("demo")));
  } else if (id == "demo-notification") {
    emit_notification(app, demo_notification(next_id("demo")));
  } else if (id == "quit") {
    // Called directly, where quit_app posts it: a click has no reply that must go out first.
    app.exit(0);
  }
}

// Built as a PendingPermission and passed through the broker's to_json, so the demo keeps the JSON
// shape that function gives a request. The command is only text here; nothing runs it.
Json demo_permission(std::string id) {
  broker::PendingPermission demo;
  demo.id = std::move(id);
  demo.tool = "Bash";
  demo.command = "git push --force-with-lease origin feature/tovalo";
  demo.cwd = "~/projects/tovalo";
  return broker::to_json(demo);
}

NotificationPayload demo_notification(std::string id) {
  return {std::move(id), "Discord", "#general", "anyone up for a match tonight?", std::nullopt};
}

}  // namespace tovalo
