/*
 * Checks the decision to act as the desktop's notification server at three levels. Two tests feed
 * plain NotificationService values to pure functions, one giving the serve decision and the other
 * the JSON for the page. The last test runs the service in a headless app against a fake server,
 * which records what it is asked. There the holder is set before the start, then settings are
 * pushed through the store's apply steps, so each expectation builds on the state left by the one
 * before.
 */
#include "watchers/notification_service.hpp"

#include <gtest/gtest.h>

#include "events/outbox.hpp"
#include "fake_notification_server.hpp"
#include "headless_app.hpp"
#include "nubo_context.hpp"
#include "settings/store.hpp"

namespace tovalo {
namespace {

using platform::NotificationService;
using Holder = NotificationService::Holder;

TEST(NotificationService, WhenTheProgramServes) {
  const struct {
    const char* name;
    const char* mode;
    // Fields are holder, server name and whether the bus can start a server on demand; those left
    // out count as no name and false.
    NotificationService service;
    bool serves;
  } cases[] = {
      {"mirroring where nothing would show them", kMirrorNotifications, {Holder::nobody}, true},
      {"mirroring keeps what it took", kMirrorNotifications, {Holder::us}, true},
      {"mirroring leaves a running server alone",
       kMirrorNotifications,
       {Holder::other, "dunst"},
       false},
      {"mirroring leaves the name to a server the bus starts",
       kMirrorNotifications,
       {Holder::nobody, "", true},
       false},
      {"mirroring gives back what it took once such a server is found",
       kMirrorNotifications,
       {Holder::us, "", true},
       false},
      {"the bar alone takes a free name",
       kNotificationsOnlyInBar,
       {Holder::nobody, "", true},
       true},
      {"the bar alone waits in line behind another server",
       kNotificationsOnlyInBar,
       {Holder::other, "dunst"},
       true},
  };
  // Mirroring serves only if no other server holds the name and none can be started on demand, so
  // {us, "", true} gives false although the name is already held. The bar alone gives true even
  // behind dunst.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(should_serve(c.mode, c.service), c.serves);
  }
}

TEST(NotificationService, WhatThePageIsTold) {
  EXPECT_EQ(notification_service_value(std::nullopt), nullptr);
  EXPECT_EQ(notification_service_value(NotificationService{Holder::other, "dunst", true}),
            (Json{{"holder", "other"}, {"server", "dunst"}, {"startsOnDemand", true}}));
  // An empty server name reaches the page as null, not as an empty string.
  EXPECT_EQ(notification_service_value(NotificationService{Holder::other, "", false}),
            (Json{{"holder", "other"}, {"server", nullptr}, {"startsOnDemand", false}}));
  EXPECT_EQ(notification_service_value(NotificationService{Holder::us}),
            (Json{{"holder", "tovalo"}, {"server", nullptr}, {"startsOnDemand", false}}));
}

// The program's side over a server whose holder the test sets: what it asks for on each change,
// the notice when the bar alone can't be had (once per choice, not on every save), the card's
// time as the default expiry, and the name given back at the end.
TEST(NotificationService, FollowsTheChoiceAndTheHolder) {
  auto server = std::make_shared<platform::FakeNotificationServer>();
  // Set before the start, so the first decision already sees dunst as holder.
  server->tell({Holder::other, "dunst"});
  Settings settings = default_settings();
  settings.notifications.mode = kNotificationsOnlyInBar;
  settings.notifications.duration_secs = 6;
  testing::HeadlessApp host(
      testing::nubo_context("test.tovalo.notifyd"), [&](framework::Builder& b) {
        b.manage(std::make_shared<Outbox>());
        b.manage(std::make_shared<SettingsStore>("/nonexistent/s.json", settings));
      });
  auto& app = host.app();
  app.state<Outbox>().flush(app);
  ASSERT_TRUE(
      host.call("nubo", "plugin:event.listen",
                {{"event", "nubo:notification"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}));
  // Counts all matching deliveries so far, not just new ones: an unchanged total means no new
  // notice. Draining first lets pending work arrive.
  auto notices = [&] {
    host.drain();
    int n = 0;
    for (auto& d : host.backend().deliveries(*host.backend().find("nubo")))
      n += d.payload["title"] == "Notifications still shown by the desktop";
    return n;
  };
  // Passes the settings straight to every registered step, with no save to the store's path.
  auto apply = [&](const Settings& next) {
    for (auto& [step, hook] : app.state<SettingsStore>().apply_steps())
      ASSERT_TRUE(hook(app, next));
  };

  start_notification_service(app, server);
  EXPECT_EQ(server->served(), std::vector<bool>{true}) << "in line behind dunst";
  EXPECT_EQ(server->expiry(), std::chrono::milliseconds(6000));
  EXPECT_EQ(notices(), 1);
  EXPECT_EQ(notification_service_value(app.state<NotificationServiceState>().current())["server"],
            "dunst");

  Settings longer = settings;
  longer.notifications.duration_secs = 9;
  apply(longer);
  EXPECT_EQ(server->expiry(), std::chrono::milliseconds(9000));
  EXPECT_EQ(notices(), 1) << "a save of another setting told it again";

  Settings mirror = longer;
  mirror.notifications.mode = kMirrorNotifications;
  apply(mirror);
  // Only the latest request matters here, as served() keeps the earlier ones too.
  EXPECT_EQ(server->served().back(), false);
  // Leaving mirroring makes this a fresh choice of the bar alone, so the total goes from 1 to 2.
  apply(longer);
  EXPECT_EQ(server->served().back(), true);
  EXPECT_EQ(notices(), 2) << "asked for again, the bar alone is refused again";

  stop_notification_service(app);
  EXPECT_TRUE(server->stopped());
}

}  // namespace
}  // namespace tovalo
