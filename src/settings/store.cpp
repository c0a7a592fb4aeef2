/*
 * Holds the current settings record and carries each change from the file to memory to the running
 * hooks. Both writers hold writer_ while they save, and swap the record in only after the save
 * succeeded, so a failed save leaves memory as it was. They release writer_ before apply_settings
 * runs the hooks and emits the event. Readers copy the record under mutex_, which is not held
 * during a save, and steps_mutex_ guards the hook list separately.
 */
#include "settings/store.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "base/report.hpp"
#include "context/context.hpp"
#include "settings/json.hpp"

namespace tovalo {

Settings SettingsStore::snapshot() const {
  std::shared_lock lock(mutex_);
  return clone_settings(current_);
}

void SettingsStore::replace(const Settings& settings) {
  // Copied before the exclusive lock is taken, so readers wait only for the move.
  Settings copy = clone_settings(settings);
  std::unique_lock lock(mutex_);
  current_ = std::move(copy);
}

void SettingsStore::add_apply_step(ApplyStep step, ApplyHook hook) {
  std::lock_guard lock(steps_mutex_);
  steps_.emplace_back(step, std::move(hook));
  // Stable: two hooks of one step keep the order they were added in.
  std::stable_sort(steps_.begin(), steps_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::vector<std::pair<ApplyStep, ApplyHook>> SettingsStore::apply_steps() const {
  std::lock_guard lock(steps_mutex_);
  // Returned as a copy so that hooks run without steps_mutex_ held; a hook may add a step, which
  // first runs at the next apply.
  return steps_;
}

void SettingsStore::set_save_steps(SaveSteps steps) {
  // The writers read save_steps_ under this same mutex, so it can't change in the middle of a
  // save.
  std::lock_guard lock(writer_);
  save_steps_ = std::move(steps);
}

Settings settings_snapshot(const SettingsStore& store) { return store.snapshot(); }

Settings settings_snapshot(const framework::App& app) {
  return app.state<SettingsStore>().snapshot();
}

framework::Result<Settings> set_settings(const framework::App& app, SettingsStore& store,
                                         Settings value) {
  Settings normalized = normalize_settings(std::move(value));
  {
    std::lock_guard writer(store.writer_);
    if (auto saved = save_settings(store.path_, normalized, store.save_steps_); !saved)
      return framework::fail(saved.error());
    store.replace(normalized);
  }
  // Outside the writer_ scope: the mutex isn't recursive, so a hook that wrote settings on this
  // thread would otherwise deadlock.
  apply_settings(app, normalized);
  return normalized;
}

void set_display_monitor(const framework::App& app, std::string name) {
  auto* registered = app.try_state<SettingsStore>();
  if (!registered) return;
  auto write = [&] {
    auto& store = *registered;
    Settings next;
    {
      std::lock_guard writer(store.writer_);
      // Taken under writer_, since a record stored by the other writer between this snapshot and
      // the swap would be overwritten with old values.
      next = store.snapshot();
      next.display.monitor = name;
      if (auto saved = save_settings(store.path_, next, store.save_steps_); !saved) {
        base::report(saved.error());
        return;
      }
      store.replace(next);
    }
    apply_settings(app, next);
  };
  // Once the loop has ended nothing else runs there, so the write may as well run here.
  if (!app.on_main_thread() && app.call_on_main(write)) return;
  write();
}

void apply_settings(const framework::App& app, const Settings& settings) {
  std::vector<std::pair<ApplyStep, ApplyHook>> steps;
  // Without a store the list stays empty and only the event is sent.
  if (auto* store = app.try_state<SettingsStore>()) steps = store->apply_steps();
  for (const auto& [step, hook] : steps) {
    if (step == ApplyStep::placement && !app.window(kNuboLabel)) continue;
    framework::Status status;
    try {
      status = hook(app, settings);
    } catch (const std::exception& e) {
      // The record is saved and stored by now: the remaining steps and the announcement
      // still have to happen.
      base::report("applying the settings", e.what());
      continue;
    }
    if (!status && step == ApplyStep::placement) base::report("placement failed", status.error());
  }
  (void)app.emit("settings:changed", settings_to_json(settings));
}

}  // namespace tovalo
