#pragma once
// Installed apps from the desktop entries (.desktop files) of the XDG data folders: the
// applications with their names, and as apps that may notify those whose entry says they use
// notifications (X-GNOME-UsesNotifications). Entries are only read; nothing is run.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/installed_apps.hpp"

namespace tovalo::platform {

// $XDG_DATA_HOME (default ~/.local/share), then $XDG_DATA_DIRS (default /usr/local/share and
// /usr/share), in precedence order; relative entries are ignored.
std::vector<std::filesystem::path> xdg_data_dirs();

class DesktopEntries final : public InstalledApps {
 public:
  // The folders as they are when each call is made.
  DesktopEntries() = default;
  explicit DesktopEntries(std::vector<std::filesystem::path> data_dirs)
      : data_dirs_(std::move(data_dirs)) {}

  // The app id is the desktop file id without ".desktop"; the first file of an id wins.
  std::optional<std::vector<ShellApp>> applications() override;
  // The apps have no per-app switch here: `enabled` is always none.
  std::optional<std::vector<NotificationSettingsEntry>> notification_settings() override;
  std::optional<std::string> app_display_name(const std::string& app_id) override;

 private:
  std::vector<std::filesystem::path> dirs() const;
  std::optional<std::vector<std::filesystem::path>> data_dirs_;
};

}  // namespace tovalo::platform
