// Reading toasts into records: app, title, body and the app's logo.

#include "notify/toast_reading.hpp"

#include <gtest/gtest.h>

#include "fake_notification_listener.hpp"

namespace {

using namespace tovalo::notify;
using tovalo::platform::FakeImage;
using tovalo::platform::FakeNotificationListener;
using tovalo::platform::FakeToast;
using tovalo::platform::FakeUserNotification;
using Texts = std::vector<std::optional<std::string>>;

// Sends one toast through deliver_toast and returns what the callback got. nullopt means that the
// callback was never called, so the toast was dropped as a whole; a second call fails the test.
std::optional<Toast> read(FakeToast fake) {
  FakeUserNotification notification(1, std::move(fake));
  std::optional<Toast> got;
  int calls = 0;
  deliver_toast(notification, [&](Toast t) {
    ++calls;
    got = std::move(t);
  });
  EXPECT_LE(calls, 1);
  return got;
}

// The first text that is not empty after cleaning is the title, and the others are joined with a
// middle dot. Empty ones go before the joining, so they leave no stray separator. If nothing
// remains, as with " " and "<br/>", the app's name becomes the title. An empty app name is still
// delivered, a missing one is not.
TEST(DeliverToast, MakesTitleAndBodyFromTheCleanedTexts) {
  const struct {
    const char* name;
    FakeToast toast;
    std::optional<Toast> want;
  } kCases[] = {
      {"only an image", {"Slack", Texts{}}, Toast{"Slack", "Slack", "", std::nullopt}},
      {"name, sentence, empty",
       {"Chat", Texts{"Ann", "  Hello\nthere  ", ""}},
       Toast{"Chat", "Ann", "Hello there", std::nullopt}},
      {"three texts", {"A", Texts{"A", "B", "C"}}, Toast{"A", "A", "B \u00B7 C", std::nullopt}},
      {"one text", {"A", Texts{"Only"}}, Toast{"A", "Only", "", std::nullopt}},
      {"unreadable texts left out",
       {"A", Texts{std::nullopt, "T", std::nullopt, "B"}},
       Toast{"A", "T", "B", std::nullopt}},
      {"all texts dropped", {"Mail", Texts{" ", "<br/>"}}, Toast{"Mail", "Mail", "", std::nullopt}},
      {"empty app name", {"", Texts{}}, Toast{"", "", "", std::nullopt}},
      {"no app", {std::nullopt, Texts{"x"}}, std::nullopt},
      {"no generic binding", {"A", std::nullopt}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.toast), c.want);
  }
}

// The third field of FakeImage is the size the image reports, apart from its three real bytes, so
// the limit of 512 × 1024 = 524288 is tested without large data. The bytes 1, 2, 3 are AQID in
// base64. A type that is missing, not an image or not in lower case is replaced by image/png.
TEST(DeliverToast, TakesTheLogoWithinItsLimitAndStillDeliversWithoutOne) {
  std::vector<uint8_t> three = {1, 2, 3};
  const struct {
    const char* name;
    std::optional<FakeImage> logo;
    std::optional<std::string> want;
  } kCases[] = {
      {"no logo", std::nullopt, std::nullopt},
      {"exactly 512 KiB", FakeImage{three, "image/png", 524288}, "data:image/png;base64,AQID"},
      {"one byte more", FakeImage{three, "image/png", 524289}, std::nullopt},
      {"empty", FakeImage{{}, "image/png"}, std::nullopt},
      {"lower-case image type kept", FakeImage{three, "image/x-icon"},
       "data:image/x-icon;base64,AQID"},
      {"other case", FakeImage{three, "IMAGE/JPEG"}, "data:image/png;base64,AQID"},
      {"not an image type", FakeImage{three, "text/plain"}, "data:image/png;base64,AQID"},
      {"unreadable type", FakeImage{three, std::nullopt}, "data:image/png;base64,AQID"},
      {"read fails", FakeImage{three, "image/png", std::nullopt, true}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto toast = read(FakeToast{"App", Texts{"Hi"}, c.logo});
    // Whatever happens to the logo, the toast itself must arrive.
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->icon, c.want);
  }
}

TEST(ReadAllToasts, SkipsUnreadableIdsAndReportsAFailedList) {
  FakeNotificationListener listener;
  listener.add(7, {"A", Texts{}});
  // The last flag makes this toast unreadable. It is left out without failing the list, so toast 7
  // is still returned; only a failure of the listing itself gives an error.
  listener.add(8, {"B", Texts{}, std::nullopt, true});
  auto listed = read_all_toasts(listener);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].first, 7u);
  listener.fail_full_reads(true);
  auto failed = read_all_toasts(listener);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "The device is not ready. (0x80070015)");
}

}  // namespace
