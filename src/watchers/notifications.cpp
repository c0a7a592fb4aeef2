/*
 * Sorts watcher events by type: a toast is recorded, filtered and sent to the bar, a list of
 * existing apps is recorded only, and unavailability becomes a notice.
 */
#include "watchers/notifications.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "events/outbox.hpp"
#include "settings/recent_apps.hpp"
#include "settings/store.hpp"

namespace tovalo {

bool is_blocked_app(const std::vector<std::string>& blocked, const std::string& app) {
  // Only the app's name is trimmed, so an entry must have no outer spaces to match. " Mail "
  // equals the entry "mail", while "Mail Beta" doesn't.
  auto name = base::trim_white_space(app);
  return std::any_of(blocked.begin(), blocked.end(), [&](const std::string& entry) {
    return base::equal_ignoring_ascii_case(entry, name);
  });
}

namespace {

void on_toast(const framework::App& app, notify::Toast toast) {
  // Recorded before the settings are read: apps are listed even while they're blocked.
  if (auto* recent = app.try_state<RecentApps>()) recent->remember({toast.app});
  if (auto* store = app.try_state<SettingsStore>()) {
    // One snapshot serves both tests, so a change between them can't mix old and new settings.
    Settings settings = store->snapshot();
    if (!settings.notifications.enabled) return;
    if (is_blocked_app(settings.notifications.blocked_apps, toast.app)) return;
  }
  // The toast's strings are moved away here, so this must come after the steps that read
  // toast.app.
  emit_notification(app, {next_id("os"), std::move(toast.app), std::move(toast.title),
                          std::move(toast.body), std::move(toast.icon)});
}

}  // namespace

void handle_os_notification(const framework::App& app, notify::NotifyEvent event) {
  if (auto* toast = std::get_if<notify::Toast>(&event)) {
    on_toast(app, std::move(*toast));
  } else if (auto* existing = std::get_if<notify::ExistingApps>(&event)) {
    if (auto* recent = app.try_state<RecentApps>()) recent->remember(existing->names);
  } else if (auto* unavailable = std::get_if<notify::Unavailable>(&event)) {
    post_notice(app, "Notifications unavailable", unavailable->text);
  }
}

}  // namespace tovalo
