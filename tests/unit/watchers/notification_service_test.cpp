#include "watchers/notification_service.hpp"

#include <gtest/gtest.h>

namespace tovalo {
namespace {

using platform::NotificationService;
using Holder = NotificationService::Holder;

TEST(NotificationService, WhenTheProgramServes) {
  const struct {
    const char* name;
    const char* mode;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(should_serve(c.mode, c.service), c.serves);
  }
}

TEST(NotificationService, WhatThePageIsTold) {
  EXPECT_EQ(notification_service_value(std::nullopt), nullptr);
  EXPECT_EQ(notification_service_value(NotificationService{Holder::other, "dunst", true}),
            (Json{{"holder", "other"}, {"server", "dunst"}, {"startsOnDemand", true}}));
  EXPECT_EQ(notification_service_value(NotificationService{Holder::other, "", false}),
            (Json{{"holder", "other"}, {"server", nullptr}, {"startsOnDemand", false}}));
  EXPECT_EQ(notification_service_value(NotificationService{Holder::us}),
            (Json{{"holder", "tovalo"}, {"server", nullptr}, {"startsOnDemand", false}}));
}

}  // namespace
}  // namespace tovalo
