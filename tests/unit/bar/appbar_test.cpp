/*
 * Drives a TopAppBar through update() and release() against a fake shell that records each message
 * and can be told to refuse a request or push a strip down. The tests compare the recorded
 * messages in order: a first strip gives new_bar, query_pos and set_pos, a changed one only the
 * last two, and no strip gives remove. Calling shell.clear() between steps drops what the set-up
 * sent, so only the step being tested is compared. Failures are seen as text lines collected by
 * the fixture.
 */
#include "bar/appbar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_appbar_shell.hpp"

namespace tovalo {
namespace {

using platform::FakeAppBarShell;
using platform::ScreenRect;
using Message = FakeAppBarShell::Message;
using Sent = FakeAppBarShell::Sent;

class TopAppBarTest : public ::testing::Test {
 protected:
  FakeAppBarShell shell;
  std::vector<std::string> lines;
  // Built from shell and writing to lines, so both are declared before it: members are constructed
  // in this order and destroyed in reverse.
  TopAppBar appbar{shell, [this](std::string_view line) { lines.emplace_back(line); }};
  const ScreenRect strip{0, 0, 2560, 48};
  // The numbers are edges, not sizes: this strip is 4480 − 2560 = 1920 wide and 32 high, right of
  // the first monitor.
  const ScreenRect other{2560, 0, 4480, 32};
};

TEST_F(TopAppBarTest, RegistersOnceThenSendsNothingForTheSameStrip) {
  appbar.update(7, strip);
  appbar.update(7, strip);
  EXPECT_EQ(shell.sent(), (std::vector<Sent>{{Message::new_bar, 7, strip},
                                             {Message::query_pos, 7, strip},
                                             {Message::set_pos, 7, strip}}));
  EXPECT_TRUE(appbar.registered());
}

TEST_F(TopAppBarTest, AnotherMonitorMovesTheStripWithoutRemovingIt) {
  appbar.update(7, strip);
  shell.clear();
  appbar.update(7, other);
  EXPECT_EQ(shell.sent(),
            (std::vector<Sent>{{Message::query_pos, 7, other}, {Message::set_pos, 7, other}}));
}

// Moved to a monitor below another, the strip can't be held: one line, as for a refused
// registration, and one more only after it was held again and lost again.
TEST_F(TopAppBarTest, AStripThatCanNoLongerBeHeldIsReportedOnce) {
  appbar.update(7, strip);
  ASSERT_TRUE(lines.empty());
  shell.refuse_position(true);
  const ScreenRect below{0, 1440, 2560, 1488};
  appbar.update(7, below);
  // Two rows taller than the last request, so this is not a mere repeat; the strip is still
  // refused and no second line is added.
  appbar.update(7, ScreenRect{0, 1440, 2560, 1490});
  EXPECT_EQ(lines, std::vector<std::string>{"couldn't reserve the top AppBar's strip"});
  shell.refuse_position(false);
  appbar.update(7, strip);
  shell.refuse_position(true);
  appbar.update(7, below);
  EXPECT_EQ(lines.size(), 2u);
  // Losing the strip doesn't undo the registration, so a later strip needs no new_bar.
  EXPECT_TRUE(appbar.registered());
}

TEST_F(TopAppBarTest, KeepsTheHeightWhenTheShellMovesTheStripDown) {
  shell.push_down_by(40);
  appbar.update(7, strip);
  // The top moves from 0 to 40 and the bottom from 48 to 88, which keeps the 48 rows.
  EXPECT_EQ(shell.sent().back(), (Sent{Message::set_pos, 7, ScreenRect{0, 40, 2560, 88}}));
  shell.clear();
  appbar.update(7, strip);  // compared with what was asked, not what was granted
  EXPECT_TRUE(shell.sent().empty());
}

TEST_F(TopAppBarTest, RefusedRegistrationIsReportedAndRetried) {
  shell.refuse_registration(true);
  appbar.update(7, strip);
  EXPECT_EQ(lines, std::vector<std::string>{"couldn't register the top AppBar"});
  EXPECT_EQ(shell.sent(), (std::vector<Sent>{{Message::new_bar, 7, strip}}));
  EXPECT_FALSE(appbar.registered());
  appbar.update(7, std::nullopt);  // nothing registered: nothing to remove
  shell.refuse_registration(false);
  appbar.update(7, strip);
  // The refused new_bar is one message; the retry adds new_bar, query_pos and set_pos. The update
  // without a strip added none.
  EXPECT_EQ(shell.sent().size(), 4u);
  EXPECT_TRUE(appbar.registered());
}

TEST_F(TopAppBarTest, ReleaseRemovesWhatWasRegisteredAndOnlyOnce) {
  appbar.update(7, strip);
  shell.clear();
  appbar.update(0, std::nullopt);  // the stored window and strip are removed, not the passed ones
  appbar.update(7, std::nullopt);
  appbar.release();
  EXPECT_EQ(shell.sent(), (std::vector<Sent>{{Message::remove, 7, strip}}));
  shell.clear();
  appbar.update(7, strip);  // a drop back into the notch registers again
  EXPECT_EQ(shell.sent().front().message, Message::new_bar);
  shell.clear();
  appbar.release();  // exit
  appbar.release();
  EXPECT_EQ(shell.sent(), (std::vector<Sent>{{Message::remove, 7, strip}}));
}

TEST_F(TopAppBarTest, ANewWindowTakesTheStripFromTheOldOne) {
  appbar.update(7, strip);
  shell.clear();
  appbar.update(9, strip);
  // The old window is removed before the new one registers, so the two never hold the strip
  // together. The strip is the same, yet it is asked for again because the window differs.
  EXPECT_EQ(shell.sent(), (std::vector<Sent>{{Message::remove, 7, strip},
                                             {Message::new_bar, 9, strip},
                                             {Message::query_pos, 9, strip},
                                             {Message::set_pos, 9, strip}}));
}

}  // namespace
}  // namespace tovalo
