#pragma once
// The display names of the apps that may send notifications, for the Settings page's list of
// apps to block.

#include <memory>
#include <string>
#include <vector>

#include "platform/apps.hpp"
#include "platform/installed_apps.hpp"

namespace tovalo::notify {

// The entries that count as apps, in order: names that aren't valid UTF-8, the system's own
// generated ids and apps whose "Enabled" is 0 are left out.
std::vector<std::string> notification_app_ids(
    const std::vector<platform::NotificationSettingsEntry>& entries);

// Each id named by the shell's list (an empty name too), else by the app information (only a
// non-empty name), else left out; sorted ignoring case, and names equal ignoring ASCII case kept
// once. Never fails: what can't be read makes the list shorter.
std::vector<std::string> list_notifying_apps(platform::InstalledApps& apps);

// The list above over the desktop's installed apps, for callers of the app list.
class InstalledNotifyingApps final : public platform::NotifyingApps {
 public:
  explicit InstalledNotifyingApps(std::unique_ptr<platform::InstalledApps> apps)
      : apps_(std::move(apps)) {}
  std::vector<std::string> list_notifying_apps() override;

 private:
  std::unique_ptr<platform::InstalledApps> apps_;
};

}  // namespace tovalo::notify
