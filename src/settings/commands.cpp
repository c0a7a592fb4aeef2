/*
 * Registers the settings commands and turns their results into JSON. The plain commands work on
 * the SettingsStore and RecentApps states of the app. The app enumeration runs as a task instead:
 * a coroutine hands it to the blocking pool, where it gets a thread of its own, and a failure on
 * that way ends as an empty list.
 */
#include "settings/commands.hpp"

#include <exception>
#include <thread>

#include "settings/json.hpp"
#include "settings/recent_apps.hpp"
#include "settings/store.hpp"
#include "settings/window.hpp"

namespace tovalo {

namespace {

Json string_array(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

}  // namespace

void add_settings_commands(CommandBodies& bodies) {
  bodies.add("get_settings", {inject<SettingsStore>("settings")},
             [](framework::App& app, const CommandArgs&) -> framework::Result<Json> {
               return settings_to_json(app.state<SettingsStore>().snapshot());
             });

  bodies.add("set_settings", {inject<SettingsStore>("store")},
             [](framework::App& app, const CommandArgs& args) -> framework::Result<Json> {
               // The reply is built from the record that set_settings returns, not from the
               // argument the caller sent.
               auto stored =
                   set_settings(app, app.state<SettingsStore>(), args.settings("settings"));
               if (!stored) return framework::fail(stored.error());
               return settings_to_json(*stored);
             });

  bodies.add("open_settings", {},
             [](framework::App& app, const CommandArgs&) -> framework::Result<Json> {
               open_settings_window(app);
               return nullptr;
             });

  bodies.add("recent_notification_apps", {inject<RecentApps>("recent")},
             [](framework::App& app, const CommandArgs&) -> framework::Result<Json> {
               return string_array(app.state<RecentApps>().names());
             });
}

std::vector<std::string> list_notifying_apps_on_thread(platform::NotifyingApps& apps) {
  std::vector<std::string> names;
  try {
    std::thread enumeration([&] {
      // An exception that left the thread's function would end the process, so it is caught here
      // and not by the outer try.
      try {
        names = apps.list_notifying_apps();
      } catch (...) {
        names.clear();
      }
    });
    // The thread writes to names and uses apps by reference, so it must have ended before names is
    // read or this function returns.
    enumeration.join();
  } catch (const std::exception&) {  // the thread couldn't be started
    names.clear();
  }
  return names;
}

namespace {

net::awaitable<framework::Result<Json>> notifying_apps(
    std::shared_ptr<platform::NotifyingApps> apps) {
  std::vector<std::string> names;
  // Named, not a temporary: GCC 12 destroys a temporary with captures inside a co_await
  // expression twice.
  auto job = [apps] { return list_notifying_apps_on_thread(*apps); };
  try {
    names = co_await run_blocking(std::move(job));
  } catch (...) {  // the blocking job didn't finish with a list
    names.clear();
  }
  co_return string_array(names);
}

}  // namespace

void add_notifying_apps_command(CommandBodies& bodies,
                                std::shared_ptr<platform::NotifyingApps> apps) {
  if (!apps) return;
  bodies.add_task("notifying_apps", {},
                  [apps](framework::App, CommandArgs) { return notifying_apps(apps); });
}

}  // namespace tovalo
