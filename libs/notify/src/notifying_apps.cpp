/*
 * Builds the sorted list of names of the apps that may show notifications. The notification
 * settings are filtered down to usable ids, each id gets its name from the shell's application
 * list or, failing that, from a lookup of that one app, and the names are then sorted so that
 * repeats can be dropped. An id without a name is left out.
 */
#include "notify/notifying_apps.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "media/app_names.hpp"

namespace tovalo::notify {

namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<std::string> notification_app_ids(
    const std::vector<platform::NotificationSettingsEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) {
    if (!base::is_valid_utf8(entry.app_id)) continue;
    if (starts_with(entry.app_id, "NotifyIconGeneratedAumid_") ||
        starts_with(entry.app_id, "Windows.SystemToast."))
      continue;
    // An entry without the flag counts as enabled; only an explicit 0 drops it.
    if (entry.enabled && *entry.enabled == 0) continue;
    ids.push_back(entry.app_id);
  }
  return ids;
}

std::vector<std::string> list_notifying_apps(platform::InstalledApps& apps) {
  std::unordered_map<std::string, std::string> shell_names;
  // When the shell's list can't be had, the map stays empty and each id goes to the single lookup
  // below.
  if (auto listed = apps.applications())
    for (auto& app : *listed) shell_names[app.app_id] = std::move(app.display_name);

  auto settings = apps.notification_settings();
  if (!settings) return {};

  std::vector<std::string> names;
  for (const auto& id : notification_app_ids(*settings)) {
    if (auto known = shell_names.find(id); known != shell_names.end()) {
      names.push_back(known->second);
    } else if (auto name = apps.app_display_name(id); name && !name->empty()) {
      names.push_back(std::move(*name));
    }
  }
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return media::cmp_ignore_case(a, b);
  });
  std::vector<std::string> kept;
  // Only the last kept name is compared, so equal names must be neighbours, which the sort
  // provides.
  for (auto& name : names)
    if (kept.empty() || !base::equal_ignoring_ascii_case(kept.back(), name))
      kept.push_back(std::move(name));
  return kept;
}

std::vector<std::string> InstalledNotifyingApps::list_notifying_apps() {
  return notify::list_notifying_apps(*apps_);
}

}  // namespace tovalo::notify
