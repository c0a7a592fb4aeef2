#pragma once
// Installed apps as the test lists them: the shell's applications, the notification settings
// and the app information's names.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/installed_apps.hpp"

namespace tovalo::platform {

struct FakeInstalledApps final : InstalledApps {
  std::optional<std::vector<ShellApp>> shell;
  std::optional<std::vector<NotificationSettingsEntry>> settings;
  std::map<std::string, std::string> app_info;

  std::optional<std::vector<ShellApp>> applications() override { return shell; }
  std::optional<std::vector<NotificationSettingsEntry>> notification_settings() override {
    return settings;
  }
  std::optional<std::string> app_display_name(const std::string& app_id) override {
    auto found = app_info.find(app_id);
    if (found == app_info.end()) return std::nullopt;
    return found->second;
  }
};

}  // namespace tovalo::platform
