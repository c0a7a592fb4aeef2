// The apps that may notify, from real desktop entries in temporary XDG data folders.

#include "platform/linux/desktop_entries.hpp"

#include <gtest/gtest.h>

#include "dbus_peers.hpp"
#include "notify/notifying_apps.hpp"

namespace {

using namespace tovalo::testing;

// `extra` lands in the same group after Exec, so it must be whole key lines, each ending in a
// newline.
std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/false\n" + extra;
}

TEST(DesktopEntries, ListAppsThatUseNotificationsByTheirFirstEntry) {
  auto home = make_temp_dir("home");
  auto system = make_temp_dir("system");
  const std::string kNotifies = "X-GNOME-UsesNotifications=true\n";
  // The same id in both folders: home comes first in the list given below, so "Mail (mine)" is
  // expected and "Mail" is not.
  write_file(home / "applications/org.example.Mail.desktop", entry("Mail (mine)", kNotifies));
  write_file(system / "applications/org.example.Mail.desktop", entry("Mail", kNotifies));
  // Hidden=true in the earlier folder masks the later entry of the same id, so "Gone" must not
  // appear although it asks for notifications.
  write_file(home / "applications/gone.desktop", "[Desktop Entry]\nHidden=true\n");
  write_file(system / "applications/gone.desktop", entry("Gone", kNotifies));
  write_file(system / "applications/quiet.desktop", entry("Quiet"));
  // The subfolder becomes part of the id, kde-chat. Its name differs from the next entry's only in
  // case, and the list keeps one of them: "CHAT", whose id Chat2 comes first.
  write_file(system / "applications/kde/chat.desktop", entry("chat", kNotifies));
  write_file(system / "applications/Chat2.desktop", entry("CHAT", kNotifies));
  write_file(system / "applications/link.desktop",
             "[Desktop Entry]\nType=Link\nName=L\n" + kNotifies);
  write_file(system / "applications/nameless.desktop",
             "[Desktop Entry]\nType=Application\n" + kNotifies);
  // A file that doesn't parse must not keep the others from being listed.
  write_file(system / "applications/broken.desktop", "not a key file\x01\n");

  tovalo::platform::DesktopEntries entries({home, system});
  tovalo::notify::InstalledNotifyingApps apps(
      std::make_unique<tovalo::platform::DesktopEntries>(std::vector<fs::path>{home, system}));
  EXPECT_EQ(apps.list_notifying_apps(), (std::vector<std::string>{"CHAT", "Mail (mine)"}));
  EXPECT_EQ(entries.app_display_name("quiet"), "Quiet");
  EXPECT_EQ(entries.app_display_name("../system/applications/quiet"), std::nullopt);
  // Here quiet counts too, as the notification key isn't required. Home's entry precedes those of
  // system, which are expected in byte order: Chat2, kde-chat, quiet.
  auto shell = entries.applications();
  ASSERT_TRUE(shell);
  std::vector<std::string> ids;
  for (auto& app : *shell) ids.push_back(app.app_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"org.example.Mail", "Chat2", "kde-chat", "quiet"}));

  tovalo::platform::DesktopEntries nothing({home / "missing"});
  // A data folder that doesn't exist gives an empty list.
  tovalo::notify::InstalledNotifyingApps none(
      std::make_unique<tovalo::platform::DesktopEntries>(std::vector<fs::path>{home / "missing"}));
  EXPECT_TRUE(none.list_notifying_apps().empty());
  fs::remove_all(home);
  fs::remove_all(system);
}

}  // namespace
