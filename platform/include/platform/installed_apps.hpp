#pragma once
// The installed apps as the desktop lists them: the shell's applications with their display
// names, the per-user list of apps that may send notifications, and the system's app
// information by app id.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovalo::platform {

struct ShellApp {
  std::string app_id;  // the app user model id, compared exactly
  std::string display_name;
};

// One app of the per-user notification settings.
struct NotificationSettingsEntry {
  std::string app_id;
  // The app's "Enabled" value when it is a 32-bit number; none when it is missing, of another
  // kind or unreadable.
  std::optional<uint32_t> enabled;
};

class InstalledApps {
 public:
  virtual ~InstalledApps() = default;

  // In the shell's order; none when the applications folder can't be read.
  virtual std::optional<std::vector<ShellApp>> applications() = 0;
  // In the settings' order; none when the settings can't be opened.
  virtual std::optional<std::vector<NotificationSettingsEntry>> notification_settings() = 0;
  // The system's display name for an app id; none when it has none.
  virtual std::optional<std::string> app_display_name(const std::string& app_id) = 0;
};

}  // namespace tovalo::platform
