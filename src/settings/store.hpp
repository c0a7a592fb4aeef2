#pragma once
// The one current settings record of the running program, the snapshots every reader takes,
// the two writers and the propagation of a stored change to the running system.

#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "settings/file.hpp"
#include "settings/record.hpp"

namespace tovalo {

// The steps of apply_settings, in the order they run. Each subsystem adds its own step when it
// starts; a step nobody added is left out.
enum class ApplyStep {
  calendar,              // re-send the cached calendar events (or none when disabled)
  ignored_players,       // hand the media watcher its new ignored players
  now_playing,           // re-send what is playing (or null when disabled)
  placement,             // place the bar again; runs only while the window "nubo" exists
  shortcuts,             // register the two global shortcuts again
  notification_service,  // serve the desktop's notifications, or give the service back
};

// A step gets the record just stored. Only a placement error is reported (on stderr); the
// other steps report their own failures and return success. A step that throws is reported
// and the others still run.
using ApplyHook = std::function<framework::Status(const framework::App&, const Settings&)>;

class SettingsStore {
 public:
  SettingsStore(std::filesystem::path path, Settings settings)
      : path_(std::move(path)), current_(std::move(settings)) {}
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A deep copy of the current record.
  Settings snapshot() const;

  void add_apply_step(ApplyStep step, ApplyHook hook);
  std::vector<std::pair<ApplyStep, ApplyHook>> apply_steps() const;

  // For tests: how the writers save (the real file system by default).
  void set_save_steps(SaveSteps steps);

 private:
  friend framework::Result<Settings> set_settings(const framework::App&, SettingsStore&, Settings);
  friend void set_display_monitor(const framework::App&, std::string);

  void replace(const Settings& settings);

  const std::filesystem::path path_;
  mutable std::shared_mutex mutex_;
  Settings current_;

  // Held by a writer from its snapshot through the save and the swap, so two writers never
  // share settings.json.tmp and the record saved last is the record stored last.
  std::mutex writer_;
  SaveSteps save_steps_ = system_save_steps();

  mutable std::mutex steps_mutex_;
  std::vector<std::pair<ApplyStep, ApplyHook>> steps_;
};

Settings settings_snapshot(const SettingsStore& store);
// The snapshot of the app's store; the store must be registered.
Settings settings_snapshot(const framework::App& app);

// The Settings page's writer: sanitises, saves, stores, applies and returns the stored record,
// or the save's error with nothing changed. Runs on the thread that delivers commands.
framework::Result<Settings> set_settings(const framework::App& app, SettingsStore& store,
                                         Settings value);

// The drop's writer: the current record with display.monitor set to the name as given. A
// failed save is written to stderr and changes nothing; without a store it does nothing. Called off
// the main thread (the bar's watcher) it does its work on the main thread and waits, so the writers
// never interleave and the steps of apply_settings all run where the windows live: the caller must
// hold no lock that the main thread may take.
void set_display_monitor(const framework::App& app, std::string name);

// Pushes the stored record to the running system in the fixed order of ApplyStep, then
// announces it to both pages with settings:changed (not through the Outbox).
void apply_settings(const framework::App& app, const Settings& settings);

}  // namespace tovalo
