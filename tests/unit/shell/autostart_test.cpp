// Start at login from the program's side: answers read back from the entry, the tray's mark in
// step with them, and the entry renewed at start.

#include "shell/autostart.hpp"

#include <gtest/gtest.h>

#include "shell/tray.hpp"
#include "shell_host.hpp"

namespace tovalo {
namespace {

using testing::ShellHost;

class Autostart : public ShellHost {
 protected:
  void build() {
    framework::Status built;
    // The status leaves the lambda by reference, so that it can be checked here with its error
    // text.
    on_main([&] { built = build_tray(app()); });
    ASSERT_TRUE(built) << built.error();
  }
};

// The reply is what the entry says after the change, not what was asked for: when an enable
// reports success but is dropped, the reply is false. A failed change replies its error, and the
// mark then shows the state that stayed.
TEST_F(Autostart, ChangesReplyTheStateReadBackAndMoveTheMarkToIt) {
  build();
  const struct {
    const char* name;
    bool before;
    bool wanted;
    std::optional<std::string> enable_error, disable_error;
    bool drop_enables;
    framework::Result<bool> reply;
    bool after;
  } kCases[] = {
      {"on", false, true, {}, {}, false, true, true},
      {"off", true, false, {}, {}, false, false, false},
      {"on while on writes it again", true, true, {}, {}, false, true, true},
      {"success that doesn't stick", false, true, {}, {}, true, false, false},
      {"failed on", false, true, "disk full", {}, false, framework::fail("disk full"), false},
      {"failed off", true, false, {}, "read-only", false, framework::fail("read-only"), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case sets all four controls, so no failure carries over from the case before.
    autostart_->set_entry(c.before);
    autostart_->fail_enable(c.enable_error);
    autostart_->fail_disable(c.disable_error);
    autostart_->drop_enables(c.drop_enables);
    // The mark starts out wrong, so each case shows it is set from the entry.
    ASSERT_TRUE(app().state<AutostartMenuItem>().item.set_checked(!c.after));
    EXPECT_EQ(set_autostart(app(), c.wanted), c.reply);
    EXPECT_EQ(autostart_->entry(), c.after);
    EXPECT_EQ(tray_->checked("autostart"), c.after);
  }
}

TEST_F(Autostart, AQueryThatFailsReadsAsOffAndAMarkThatFailsIsIgnored) {
  autostart_->set_entry(true);
  autostart_->fail_query("unreadable");
  // The entry is on, so this false comes from the failed query alone.
  EXPECT_FALSE(get_autostart(app()));
  build();
  EXPECT_EQ(tray_->checked("autostart"), false);
  // With the failure cleared the same entry reads as on again; the failed query had not changed
  // it.
  autostart_->fail_query(std::nullopt);
  EXPECT_TRUE(get_autostart(app()));

  // The reply and the entry still follow the change when the mark can't be set.
  tray_->fail_check_marks("the menu is gone");
  EXPECT_EQ(set_autostart(app(), false), false);
  EXPECT_FALSE(autostart_->entry());
}

TEST_F(Autostart, ChangesBeforeTheTrayExistsLeaveNoMark) {
  EXPECT_EQ(set_autostart(app(), true), true);
  EXPECT_EQ(app().try_state<AutostartMenuItem>(), nullptr);
  // The tray built later takes its mark from the entry, so the earlier change isn't lost.
  build();
  EXPECT_EQ(tray_->checked("autostart"), true);
}

TEST_F(Autostart, StartRenewsTheEntryOnlyWhileItIsOn) {
  ::testing::internal::CaptureStderr();
  refresh_autostart(app());
  EXPECT_EQ(autostart_->enables(), 0);
  // Sets the double's entry directly, so the one enable counted below is the refresh's own.
  autostart_->set_entry(true);
  refresh_autostart(app());
  EXPECT_EQ(autostart_->enables(), 1);
  // Reading the captured text also ends the capture, so the failure below needs a new one.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  autostart_->fail_enable("can't write /x/autostart/test.desktop: No space left on device");
  ::testing::internal::CaptureStderr();
  refresh_autostart(app());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: couldn't refresh the login entry: can't write /x/autostart/test.desktop: No "
            "space left on device\n");
  // A failed renewal is only reported; the entry stays on.
  EXPECT_TRUE(autostart_->entry());
}

}  // namespace
}  // namespace tovalo
