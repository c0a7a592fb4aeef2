// The list of apps that may notify: which ids count, how they are named, order and repeats.

#include "notify/notifying_apps.hpp"

#include <gtest/gtest.h>

#include "fake_installed_apps.hpp"

namespace {

using tovalo::notify::list_notifying_apps;
using tovalo::platform::FakeInstalledApps;
using tovalo::platform::NotificationSettingsEntry;

TEST(NotifyingApps, ListsEnabledAppsByNameSortedWithAsciiCaseRepeatsDropped) {
  FakeInstalledApps apps;
  apps.shell = {{{"slack", "Slack"},
                 {"slack.beta", "SLACK"},
                 {"blank", ""},
                 {"mail", "Mail"},
                 {"mail", "Mail 2"},  // a later item replaces the name
                 {"Edge", "Edge (shell)"},
                 {"a1", "Ärger"},
                 {"a2", "ärger"}}};
  apps.settings = {{{"NotifyIconGeneratedAumid_123", std::nullopt},
                    {"Windows.SystemToast.Calls", std::nullopt},
                    {"windows.systemtoast.kept", std::nullopt},
                    {"off", 0u},
                    {"slack", std::nullopt},
                    {"slack.beta", 1u},
                    {"blank", std::nullopt},
                    {"mail", 7u},
                    {"edge", std::nullopt},  // other case than the shell: app information
                    {"unnamed", std::nullopt},
                    {"empty", std::nullopt},
                    {"a2", std::nullopt},
                    {"a1", std::nullopt},
                    {"bad\xFF", std::nullopt}}};
  apps.app_info = {{"edge", "Microsoft Edge"},
                   {"windows.systemtoast.kept", "Kept"},
                   {"empty", ""},
                   {"off", "Off"}};
  // Lower-cased bytes: non-ASCII letters sort after ASCII ones; case variants outside ASCII both
  // stay, in registry order.
  EXPECT_EQ(list_notifying_apps(apps),
            (std::vector<std::string>{"", "Kept", "Mail 2", "Microsoft Edge", "Slack", "ärger",
                                      "Ärger"}));
}

TEST(NotifyingApps, IsEmptyWithoutTheSettingsWhateverTheShellHolds) {
  FakeInstalledApps apps;
  apps.shell = {{{"slack", "Slack"}}};
  EXPECT_TRUE(list_notifying_apps(apps).empty());
  apps.settings = std::vector<NotificationSettingsEntry>{{"slack", std::nullopt}};
  apps.shell.reset();  // no shell: only the app information names them
  EXPECT_TRUE(list_notifying_apps(apps).empty());
  apps.app_info["slack"] = "Slack";
  EXPECT_EQ(list_notifying_apps(apps), std::vector<std::string>{"Slack"});
}

}  // namespace
