// The notification watcher's cycles over a made-up listener: the first read, probes, full
// reads, the top of the id range and the access check.

#include <gtest/gtest.h>

#include "fake_clock.hpp"
#include "fake_notification_listener.hpp"
#include "notify/watcher.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tovalo::notify;
using tovalo::platform::FakeClock;
using tovalo::platform::FakeNotificationListener;
using tovalo::platform::FakeToast;
using tovalo::platform::NotificationAccessStatus;
using tovalo::platform::OsError;
using Texts = std::vector<std::optional<std::string>>;

// One text becomes the title and leaves the body empty. Tests that only care about the app or the
// id keep the default title.
FakeToast toast(std::string app, std::string title = "t") { return {std::move(app), Texts{title}}; }

// Runs a poller by hand, one cycle at a time, and records what it sends. The order of the members
// matters: poller is initialised last, from listener, callback and options(), and the two lambdas
// write to events and diagnostics.
class PollerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeNotificationListener> listener = std::make_shared<FakeNotificationListener>();
  std::vector<NotifyEvent> events;
  std::vector<std::string> diagnostics;
  NotifyCallback callback = [this](NotifyEvent e) { events.push_back(std::move(e)); };
  FakeClock clock;
  NotificationPoller poller{listener, callback, options()};

  // Replaces only the diagnostic sink, so the poller's own defaults for everything else are what
  // the tests see.
  PollerOptions options() {
    PollerOptions o;
    o.diagnostic = [this](std::string_view line) { diagnostics.emplace_back(line); };
    return o;
  }
  // One cycle and the pause after it.
  void cycle() {
    // The poller gets the time as an argument, and the clock moves only here. 15 s of poller time
    // therefore take 25 cycles and no real waiting.
    poller.cycle(clock.now());
    clock.advance(600ms);
  }
  // Picks the toasts out of events in the order they arrived. ExistingApps and other events are
  // passed over, so a test needn't clear the list after the first read.
  std::vector<std::string> delivered_titles() {
    std::vector<std::string> out;
    for (auto& e : events)
      if (auto* t = std::get_if<Toast>(&e)) out.push_back(t->title);
    return out;
  }
};

// The names come out sorted by their bytes, with exact repeats dropped and "Slack" and "slack"
// kept apart. Toast 4 has no app and adds no name, whereas the empty name of toast 5 is listed.
// The next id follows the highest one present, 5, whatever order the toasts were added in.
TEST_F(PollerTest, ToastsPresentAtTheFirstReadAreNotShownOnlyTheirApps) {
  listener->add(3, toast("slack"));
  listener->add(1, toast("Slack"));
  listener->add(2, toast("Slack"));
  listener->add(4, {std::nullopt, Texts{}});
  listener->add(5, toast(""));
  cycle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], NotifyEvent(ExistingApps{{"", "Slack", "slack"}}));
  EXPECT_EQ(poller.next_id(), 6u);

  listener->add(6, toast("Slack", "new"));
  cycle();  // a probe
  EXPECT_EQ(delivered_titles(), std::vector<std::string>{"new"});
  // A probe tries four ids from the next one on. Finding 6 doesn't lengthen the window, so it
  // still ends at 9, and the next id moves just past the last toast found.
  EXPECT_EQ(listener->probed(), (std::vector<uint32_t>{6, 7, 8, 9}));
  EXPECT_EQ(poller.next_id(), 7u);
}

// An empty list gives no id to probe from, so the poller has to keep listing everything. The first
// read still counts as done, which is why toast 40 is delivered as new and not merely named in
// ExistingApps.
TEST_F(PollerTest, WithoutToastsEveryCycleIsAFullReadUntilOneArrives) {
  cycle();
  EXPECT_EQ(events, std::vector<NotifyEvent>{ExistingApps{}});
  cycle();
  cycle();
  EXPECT_EQ(listener->full_reads(), 3);
  listener->add(40, toast("Mail", "first"));
  cycle();
  EXPECT_EQ(delivered_titles(), std::vector<std::string>{"first"});
  EXPECT_EQ(poller.next_id(), 41u);
  EXPECT_TRUE(listener->probed().empty());
}

TEST_F(PollerTest, AFailedFirstReadLeavesTheFirstReadPending) {
  listener->add(1, toast("A"));
  listener->fail_full_reads(true);
  cycle();
  cycle();
  // One line for each failed cycle, and no event yet.
  EXPECT_EQ(diagnostics, std::vector<std::string>(2,
                                                  "tovalo-notify: full read failed: "
                                                  "The device is not ready. (0x80070015)"));
  listener->fail_full_reads(false);
  cycle();
  // Toast 1 was there before the first read that succeeded, so only its app is named. Had the
  // failed reads counted as the first, it would have been delivered as a new toast.
  EXPECT_EQ(events, std::vector<NotifyEvent>{ExistingApps{{"A"}}});
}

TEST_F(PollerTest, ProbesSkipGapsAndFullReadsCatchWhatLiesBeyondTheWindow) {
  listener->add(10, toast("A"));
  cycle();
  listener->add(11, toast("A", "eleven"));
  listener->add(13, toast("A", "thirteen"));
  listener->add(20, toast("A", "twenty"));
  cycle();
  EXPECT_EQ(delivered_titles(), (std::vector<std::string>{"eleven", "thirteen"}));
  // After 13 the next window is 14 to 17, so probing alone never reaches 20. The loop below runs
  // until a full read finds it; each cycle moves the clock by 600 ms, which is what makes that
  // read fall due.
  EXPECT_EQ(poller.next_id(), 14u);
  while (delivered_titles().size() < 3) cycle();
  // At the latest 15 s after the last full read.
  EXPECT_EQ(listener->full_reads(), 2);
  EXPECT_EQ(delivered_titles().back(), "twenty");
  // The full read moves the next id past 20, and it sends neither 11 nor 13 a second time.
  EXPECT_EQ(poller.next_id(), 21u);
}

// The highest id ever probed is 4294967294, one below the largest uint32_t. From 4294967291 all
// four ids fit, and each later start loses one from the end of the window instead of wrapping
// round to 0.
TEST_F(PollerTest, TheProbeWindowEndsBelowTheTopId) {
  const struct {
    uint32_t next;
    std::vector<uint32_t> probed;
  } kCases[] = {
      {4294967291u, {4294967291u, 4294967292u, 4294967293u, 4294967294u}},
      {4294967292u, {4294967292u, 4294967293u, 4294967294u}},
      {4294967293u, {4294967293u, 4294967294u}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.next);
    auto own = std::make_shared<FakeNotificationListener>();
    // The toast just below the wanted id makes the first read set next_id to c.next. Each case has
    // its own listener and poller, so no probes carry over from the case before.
    own->add(c.next - 1, toast("A"));
    NotificationPoller p(own, callback, options());
    p.cycle(clock.now());
    ASSERT_EQ(p.next_id(), c.next);
    p.cycle(clock.now() + 600ms);
    EXPECT_EQ(own->probed(), c.probed);
  }
}

// A status of Allowed settles the matter, so the Denied prepared for the request has no effect.
// Unspecified and Denied both lead to a request, and the wording follows its answer: a status of
// Denied with Unspecified as the answer reads "not granted", not "denied".
TEST(NotificationAccess, AsksOnlyWhenNeededAndWordsTheRefusal) {
  const std::string kSuffix = " (Settings \u203A Privacy & security \u203A Notifications)";
  using S = NotificationAccessStatus;
  const struct {
    const char* name;
    tl::expected<S, OsError> status;
    tl::expected<S, OsError> requested;
    std::optional<std::string> want;
  } kCases[] = {
      {"allowed", S::Allowed, S::Denied, std::nullopt},
      {"granted on request", S::Unspecified, S::Allowed, std::nullopt},
      {"denied", S::Unspecified, S::Denied, "notification access is denied" + kSuffix},
      {"not granted", S::Denied, S::Unspecified, "notification access is not granted" + kSuffix},
      {"status fails", tl::unexpected(OsError{"Access is denied.", 0x80070005}), S::Allowed,
       "Access is denied. (0x80070005)"},
      {"request fails", S::Unspecified, tl::unexpected(OsError{"", 0}), " (0x0)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeNotificationListener listener;
    listener.set_access(c.status, c.requested);
    // nullopt means access is there. Any other result is the text for the user, either a refusal
    // with the path to the settings or the system's message followed by its code in hex, even when
    // that message is empty.
    EXPECT_EQ(check_listener_access(listener), c.want);
  }
}

TEST(NotificationWatcher, SendsOneUnavailableAndPollsNoMoreWhenDenied) {
  auto listener = std::make_shared<FakeNotificationListener>();
  listener->set_access(NotificationAccessStatus::Unspecified, NotificationAccessStatus::Denied);
  std::vector<NotifyEvent> events;
  // Called directly on the test's thread, so the test also depends on the loop returning by itself
  // once access is refused.
  notification_watch_loop(
      [&](NotifyEvent e) { events.push_back(std::move(e)); },
      [listener]()
          -> tl::expected<std::shared_ptr<tovalo::platform::UserNotificationListener>, OsError> {
        return listener;
      },
      std::make_shared<FakeClock>(), {});
  EXPECT_EQ(events, std::vector<NotifyEvent>{Unavailable{
                        "notification access is denied (Settings \u203A Privacy & security "
                        "\u203A Notifications)"}});
  EXPECT_EQ(listener->full_reads(), 0);
}

// With a listener that tells of new toasts, the thread waits for the next id after each pause,
// except while the first read is still to be done.
TEST(NotificationWatcher, WaitsForTheNextIdAfterEachPauseOnceTheFirstReadIsDone) {
  auto listener = std::make_shared<FakeNotificationListener>();
  listener->tell_of_toasts(true);
  listener->fail_full_reads(true);
  auto clock = std::make_shared<FakeClock>();
  // With access granted the loop has no end of its own, so the test throws this from the pause. It
  // gets out because a pause lies outside the part whose exceptions the loop catches and reports.
  struct Stop {};
  int pauses = 0;
  clock->on_sleep([&](std::chrono::nanoseconds) {
    // The change is made during the second pause, so cycles one and two fail and the third does
    // the first read.
    if (++pauses == 2) {
      listener->fail_full_reads(false);
      listener->add(7, toast("A"));
    }
    if (pauses == 4) throw Stop{};
  });
  PollerOptions options;
  options.longest_wait = 45s;
  options.diagnostic = [](std::string_view) {};
  EXPECT_THROW(
      notification_watch_loop(
          [](NotifyEvent) {},
          [listener]() -> tl::expected<std::shared_ptr<tovalo::platform::UserNotificationListener>,
                                       OsError> { return listener; },
          clock, options),
      Stop);
  // Two failed reads, then the first read (7 is the newest), then a probe from 8.
  using Wait = FakeNotificationListener::Wait;
  // A single wait, between the third pause and the fourth cycle. The first two pauses have none
  // because the first read is still pending, and the fourth ends the loop before another can
  // begin.
  EXPECT_EQ(listener->waits(), (std::vector<Wait>{{8u, 45s}}));
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>(4, 600ms));
}

// Whatever throws on the thread, even what no standard exception is, is told in one line and the
// thread goes on: a toast that can't be handled is passed over, not read again for ever.
TEST(NotificationWatcher, FaultsOnTheThreadAreToldAndTheThreadGoesOn) {
  auto listener = std::make_shared<FakeNotificationListener>();
  auto clock = std::make_shared<FakeClock>();
  struct Stop {};
  int pauses = 0;
  clock->on_sleep([&](std::chrono::nanoseconds) {
    ++pauses;
    if (pauses == 1) listener->add(1, toast("A", "poison"));
    if (pauses == 2) listener->add(2, toast("A", "fine"));
    if (pauses == 4) throw Stop{};
  });
  std::vector<std::string> lines, titles;
  PollerOptions options;
  options.diagnostic = [&](std::string_view line) { lines.emplace_back(line); };
  auto listen = [listener]()
      -> tl::expected<std::shared_ptr<tovalo::platform::UserNotificationListener>, OsError> {
    return listener;
  };
  NotifyCallback callback = [&](NotifyEvent e) {
    // An int is no std::exception, hence "unknown error" in the first line. The first read still
    // counts as done: otherwise toast 1 would only lead to another ExistingApps and a second such
    // line.
    if (std::holds_alternative<ExistingApps>(e)) throw 42;
    auto& t = std::get<Toast>(e);
    if (t.title == "poison") throw std::runtime_error("disk full");
    titles.push_back(t.title);
  };
  EXPECT_THROW(notification_watch_loop(callback, listen, clock, options), Stop);
  EXPECT_EQ(titles, std::vector<std::string>{"fine"});
  // One line for the poisoned toast although more cycles follow it: its id is passed before or
  // despite the failure, and toast 2 is delivered in the next cycle.
  EXPECT_EQ(lines, (std::vector<std::string>{"tovalo-notify: watcher failed: unknown error",
                                             "tovalo-notify: toast failed: disk full"}));

  // A listener that can't even be asked for: one line, and the thread ends as when unavailable.
  lines.clear();
  // pauses has already reached 4, so Stop can't be thrown again and this call has to return by
  // itself.
  notification_watch_loop(
      callback,
      []() -> tl::expected<std::shared_ptr<tovalo::platform::UserNotificationListener>, OsError> {
        throw std::runtime_error("no bus");
      },
      clock, options);
  EXPECT_EQ(lines, std::vector<std::string>{"tovalo-notify: unavailable: no bus"});
}

}  // namespace
