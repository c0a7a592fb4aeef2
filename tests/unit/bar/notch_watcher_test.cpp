#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bar/fullscreen.hpp"
#include "bar/watcher.hpp"
#include "fake_clock.hpp"
#include "fake_foreground.hpp"
#include "fake_pointer.hpp"

namespace tovalo {
namespace {

using namespace std::chrono_literals;
using framework::PhysicalPosition;
using platform::ScreenRect;
using platform::WindowHandle;
using Event = std::pair<std::string, bool>;

constexpr WindowHandle kBar = 42;
constexpr WindowHandle kEditor = 7;
constexpr WindowHandle kBrowser = 8;
constexpr ScreenRect kWholeMonitor{0, 0, 1920, 1080};

// A notch at the top of a 1920 × 1080 monitor: the window's page starts at (600, 0), and the
// page reports a 200 × 40 bar in its middle, so the bar's centre is at x 960 on the screen.
class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.add_window(kBar, {ScreenRect{600, 0, 1320, 340}});
    desktop.add_window(kEditor, {ScreenRect{100, 100, 900, 700}});
    desktop.add_window(kBrowser, {ScreenRect{200, 200, 1000, 800}});
    desktop.set_foreground(kEditor);
    pointer.set({960, 900});  // away from the bar
    WatcherPorts ports;
    ports.watch_geometry = [this] {
      ++geometry_reads;
      return geometry;
    };
    ports.relayout = [this]() -> framework::Status {
      if (relayout_throws) throw std::runtime_error("cannot write");
      ++relayouts;
      return relayout_result;
    };
    ports.place_dropped = [this] {
      ++drops;
      drag.take();
    };
    ports.display_settings = [this] { return display; };
    ports.emit = [this](std::string_view event, bool value) { events.emplace_back(event, value); };
    ports.set_ignore_cursor = [this](bool ignore) -> framework::Status {
      ignore_requests.push_back(ignore);
      return {};
    };
    ports.move_window = [this](PhysicalPosition to) -> framework::Status {
      moves.push_back(to);
      return {};
    };
    ports.set_focusable = [this](bool value) -> framework::Status {
      focusable_requests.push_back(value);
      return {};
    };
    ports.bar_handle = [this] { return bar; };
    ports.report = [this](std::string_view line) { lines.emplace_back(line); };
    ports.loop_ended = [this] { return loop_ended; };
    ports.take_placed = [this] { return std::exchange(placed, false); };
    if (with_events)
      ports.wait_for_events = [this](std::chrono::milliseconds timeout) {
        return wait_for_events(timeout);
      };
    if (follows)
      ports.follow_window = [this](WindowHandle window) {
        followed.push_back(window);
        return *follows;
      };
    watcher = std::make_unique<NotchWatcher>(std::move(ports), hit, drag, pointer, desktop, clock);
  }

  void report(Rect rect, bool interactive = false) { hit.set_hit({rect, interactive}); }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) watcher->tick();
  }
  // Ticks until an event arrives (at most `limit` ticks); the time it took.
  std::chrono::nanoseconds time_until_event(int limit = 200) {
    const auto start = clock.now();
    for (int i = 0; i < limit && events.empty(); ++i) watcher->tick();
    return clock.now() - start;
  }
  std::vector<Event> take_events() { return std::exchange(events, {}); }

  const Rect kBarRect{260, 0, 200, 40};
  platform::FakeClock clock;
  platform::FakePointer pointer;
  platform::FakeForeground desktop;
  HitState hit;
  DragState drag;
  BarGeometry geometry{{600, 0}, 1, {{0, 0}, {1920, 1080}}, BarMode::notch};
  std::optional<WatcherDisplay> display = WatcherDisplay{};
  std::optional<WindowHandle> bar = kBar;
  framework::Status relayout_result;
  int relayouts = 0;
  int geometry_reads = 0;
  bool placed = false;  // the bar was placed anew elsewhere
  bool relayout_throws = false;
  bool loop_ended = false;
  int drops = 0;
  std::vector<Event> events;
  std::vector<bool> ignore_requests;
  std::vector<PhysicalPosition> moves;
  std::vector<bool> focusable_requests;
  std::vector<std::string> lines;
  std::unique_ptr<NotchWatcher> watcher;

  // ---- the desktop events, when the fixture has them ----
  struct Arrival {
    std::chrono::milliseconds after;  // from the start of the wait that sees it
    platform::DesktopWake wake;
    std::optional<framework::CursorPosition> pointer;  // where the pointer is by then
  };
  bool with_events = false;
  bool events_lost = false;
  std::optional<bool> follows;  // follow_window's answer; none: the port is unset
  std::vector<WindowHandle> followed;
  std::vector<Arrival> arrivals;  // in order, consumed by the waits
  std::vector<std::chrono::milliseconds> waits;
  std::optional<platform::DesktopWake> wait_for_events(std::chrono::milliseconds timeout) {
    waits.push_back(timeout);
    if (events_lost) return std::nullopt;
    if (arrivals.empty() || arrivals.front().after > timeout) {
      if (!arrivals.empty()) arrivals.front().after -= timeout;
      clock.advance(timeout);
      return platform::DesktopWake{};
    }
    Arrival next = arrivals.front();
    arrivals.erase(arrivals.begin());
    clock.advance(next.after);
    if (next.pointer) pointer.set({next.pointer->x, next.pointer->y});
    return next.wake;
  }
};

class EventWatcherTest : public WatcherTest {
 protected:
  void SetUp() override {
    with_events = true;
    WatcherTest::SetUp();
  }
  static platform::DesktopWake input() { return {.input = true}; }
};

// Desktop events that follow the bar window's crossings and moves.
class FollowingWatcherTest : public EventWatcherTest {
 protected:
  void SetUp() override {
    follows = true;
    EventWatcherTest::SetUp();
  }
};

TEST_F(WatcherTest, NothingHappensBeforeThePageReportsItsBar) {
  watcher->start();
  EXPECT_EQ(ignore_requests, std::vector<bool>{true});
  pointer.set({960, 1, true});  // top edge, Ctrl held
  ticks(61);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(ignore_requests, std::vector<bool>{true});
  EXPECT_EQ(relayouts, 2) << "ticks 0 and 60";
  EXPECT_EQ(desktop.raised(), (std::vector<WindowHandle>{kBar, kBar}));
  // Each tick sleeps 16 ms; there is no drag.
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>(61, 16ms));
  EXPECT_EQ(pointer.queries(), 61) << "one pointer query per tick";
}

TEST_F(WatcherTest, PlacementFailureIsReportedEverySixtiethTick) {
  relayout_result = framework::fail("no monitor found");
  watcher->start();
  ticks(121);
  EXPECT_EQ(lines, std::vector<std::string>(3, "placement failed: no monitor found"));
}

// While the program ends, its main thread no longer answers: that is no placement fault.
TEST_F(WatcherTest, PlacementRefusedAfterTheLoopEndedIsNotReported) {
  relayout_result = framework::fail("the event loop has ended");
  loop_ended = true;
  watcher->start();
  ticks(121);
  EXPECT_TRUE(lines.empty());
}

// A fault thrown inside a tick (such as a dock.json that can't be written) ends neither the tick
// loop nor the thread: one line while it repeats, the usual pause, and the next tick goes on.
TEST_F(WatcherTest, AThrowingTickIsReportedOnceAndTheWatcherGoesOn) {
  watcher->start();
  relayout_throws = true;
  for (int i = 0; i < 121; ++i) EXPECT_NO_THROW(watcher->guarded_tick());
  EXPECT_EQ(lines, std::vector<std::string>{"bar watcher: cannot write"});
  EXPECT_GE(clock.sleeps().size(), 121u);  // never a spin without the pause
  relayout_throws = false;
  const int before = relayouts;
  for (int i = 0; i < 61; ++i) watcher->guarded_tick();
  EXPECT_GT(relayouts, before);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(WatcherTest, FullScreenIsSeenAtTheFirstTickAndWithinTwentyTicks) {
  desktop.add_window(9, {kWholeMonitor});
  desktop.set_foreground(9);
  watcher->start();
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:fullscreen", true}}));
  desktop.close_window(9);
  ticks(19);
  EXPECT_TRUE(events.empty());
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:fullscreen", false}}));
}

TEST(DetectFullscreen, OnlyAnotherApplicationCoveringTheBarsMonitor) {
  const BarGeometry notch{{600, 0}, 1, {{1920, 0}, {1920, 1080}}, BarMode::notch};
  struct Case {
    const char* name;
    platform::FakeForeground::FakeWindow front;
    WatcherDisplay display;
    BarGeometry geometry;
    std::optional<WindowHandle> bar;
    bool want;
  };
  const platform::FakeForeground::FakeWindow covering{ScreenRect{1910, -10, 3850, 1090}};
  const Case cases[] = {
      {"covering the monitor", covering, {}, notch, kBar, true},
      {"exactly the monitor", {ScreenRect{1920, 0, 3840, 1080}}, {}, notch, kBar, true},
      {"one row short", {ScreenRect{1920, 0, 3840, 1079}}, {}, notch, kBar, false},
      {"on the other monitor", {kWholeMonitor}, {}, notch, kBar, false},
      {"maximised", {covering.rect, true}, {}, notch, kBar, false},
      {"desktop or panel", {covering.rect, false, true}, {}, notch, kBar, false},
      {"setting off", covering, {false, false}, notch, kBar, false},
      {"no geometry", covering, {}, BarGeometry{}, kBar, false},
      {"the bar itself", covering, {}, notch, WindowHandle{5}, false},
      {"bar handle unknown", covering, {}, notch, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeForeground desktop;
    desktop.add_window(5, c.front);
    desktop.set_foreground(5);
    EXPECT_EQ(detect_fullscreen(c.display, c.geometry, c.bar, desktop), c.want);
  }
  platform::FakeForeground empty;
  EXPECT_FALSE(detect_fullscreen({}, notch, kBar, empty));
  empty.set_foreground(5);  // in front but gone: no rectangle
  EXPECT_FALSE(detect_fullscreen({}, notch, kBar, empty));
}

// Where the desktop tells full screen itself (a Wayland compositor's toplevels), its word on the
// bar's monitor stands over the rectangle, and the setting still rules.
TEST(DetectFullscreen, TheDesktopsOwnWordOnTheBarsMonitor) {
  const BarGeometry notch{{600, 0}, 1, {{1920, 0}, {1920, 1080}}, BarMode::notch};
  const platform::FakeForeground::FakeWindow covering{ScreenRect{1920, 0, 3840, 1080}};
  struct Case {
    const char* name;
    std::optional<bool> word;
    WatcherDisplay display;
    bool want;
  };
  const Case cases[] = {
      {"says full screen", true, {}, true},
      {"says not, though the front window covers the monitor", false, {}, false},
      {"says nothing: the rectangle decides", std::nullopt, {}, true},
      {"says full screen, setting off", true, {false, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeForeground desktop;
    desktop.add_window(5, covering);
    desktop.set_foreground(5);
    desktop.say_fullscreen(c.word);
    EXPECT_EQ(detect_fullscreen(c.display, notch, kBar, desktop), c.want);
    if (c.display.hide_in_fullscreen) {
      EXPECT_EQ(desktop.fullscreen_asked(),
                (std::vector<ScreenRect>{ScreenRect{1920, 0, 3840, 1080}}));
    }
  }
}

TEST(DecideTick, HitMarginIsFourCssPixelsOnEverySide) {
  struct Case {
    double x;
    double y;
    double scale_factor;
    bool inside;
  };
  // Rect (260, 10, 200 × 40); page origin (600, 0).
  const Case cases[] = {
      {600 + 256, 30, 1, true},
      {600 + 255.5, 30, 1, false},
      {600 + 464, 30, 1, true},
      {600 + 464.5, 30, 1, false},
      {960, 6, 1, true},
      {960, 5.5, 1, false},
      {960, 54, 1, true},
      {960, 54.5, 1, false},
      {600 + 2 * 256, 60, 2, true},
      {600 + 2 * 256 - 1, 60, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.x) + "," + testing::PrintToString(c.y));
    WatcherState state;
    state.geometry = {{600, 0}, c.scale_factor, {{0, 0}, {1920, 1080}}, BarMode::notch};
    TickInputs in;
    in.hit = HitReport{{260, 10, 200, 40}, true};
    in.pointer = framework::CursorPosition{c.x, c.y};
    in.bar = kBar;
    const auto actions = decide_tick(state, in);
    const bool opened = std::find(actions.begin(), actions.end(),
                                  WatcherAction{EmitEvent{kHoverEvent, true}}) != actions.end();
    EXPECT_EQ(opened, c.inside);
    EXPECT_EQ(state.takes_pointer, c.inside);
  }
}

TEST_F(WatcherTest, ClosedNotchPeeksAndOpensFromTheTopEdge) {
  report(kBarRect);
  watcher->start();
  pointer.set({960, 20});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:peek", true}}));
  ticks(200);  // resting opens nothing with open-on-hover off
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(ignore_requests, std::vector<bool>{true}) << "a peeking notch lets the pointer through";
  pointer.set({960, 2});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}, {"nubo:peek", false}}));
  pointer.set({960, 900});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", false}}));
}

TEST_F(WatcherTest, TopEdgeBandOfANarrowBarIsAtLeast110EachSide) {
  report({350, 0, 20, 20});  // centre at x 960 on the screen
  watcher->start();
  pointer.set({960 + 111, 0});
  ticks(1);
  EXPECT_TRUE(events.empty());
  pointer.set({960 + 110, 0});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
  pointer.set({960 - 110, 3});  // below the three top rows
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", false}}));
}

TEST_F(WatcherTest, OpenOnHoverOpensAfterResting600MsAndCtrlRestartsTheWait) {
  display->open_on_hover = true;
  report(kBarRect);
  watcher->start();
  ticks(1);
  pointer.set({960, 20});
  ticks(1);  // the rest starts here
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:peek", true}}));
  auto waited = time_until_event();
  EXPECT_GE(waited, 600ms);
  EXPECT_LT(waited, 616ms);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}, {"nubo:peek", false}}));

  pointer.set({960, 900});
  ticks(1);
  take_events();
  pointer.set({960, 20});
  ticks(20);
  pointer.set({960, 20, true});  // Ctrl: a grab, and the rest starts again
  ticks(1);
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{"nubo:peek", true}, {"nubo:grab", true}, {"nubo:peek", false}}));
  pointer.set({960, 20});
  ticks(1);
  take_events();  // grab false, peek true
  waited = time_until_event();
  EXPECT_GE(waited, 600ms);
  EXPECT_LT(waited, 616ms);
}

TEST_F(WatcherTest, DockedBarOpensAfter150MsWhateverTheSetting) {
  geometry.mode = BarMode::docked;
  report(kBarRect);
  watcher->start();
  ticks(1);
  pointer.set({960, 20});
  ticks(1);
  EXPECT_TRUE(events.empty()) << "a docked bar never peeks";
  EXPECT_EQ(ignore_requests, (std::vector<bool>{true, false})) << "and takes the pointer";
  const auto waited = time_until_event();
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 166ms);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
}

TEST_F(WatcherTest, DockedBarInFullScreenLetsThePointerThroughUnlessInteractive) {
  geometry.mode = BarMode::docked;
  desktop.add_window(9, {kWholeMonitor});
  desktop.set_foreground(9);
  report(kBarRect);
  watcher->start();
  pointer.set({960, 20});
  ticks(30);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:fullscreen", true}}));
  EXPECT_EQ(ignore_requests, std::vector<bool>{true});
  report(kBarRect, true);
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
  EXPECT_EQ(ignore_requests, (std::vector<bool>{true, false}));
}

TEST_F(WatcherTest, CtrlGrabsOnlyANonInteractiveBarOutsideFullScreen) {
  report(kBarRect);
  watcher->start();
  pointer.set({960, 20, true});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:grab", true}}));
  EXPECT_EQ(ignore_requests, (std::vector<bool>{true, false}));
  pointer.set({960, 20, false});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:grab", false}, {"nubo:peek", true}}));
  EXPECT_EQ(ignore_requests, (std::vector<bool>{true, false, true}));

  report(kBarRect, true);
  pointer.set({960, 20, true});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}, {"nubo:peek", false}}));

  // A full-screen window in front ends the grab once the test (every 20th tick) sees it.
  report(kBarRect);
  desktop.add_window(9, {kWholeMonitor});
  desktop.set_foreground(9);
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:grab", true}, {"nubo:hover", false}}));
  ticks(16);
  EXPECT_TRUE(events.empty());
  ticks(1);
  EXPECT_EQ(
      take_events(),
      (std::vector<Event>{{"nubo:fullscreen", true}, {"nubo:grab", false}, {"nubo:peek", true}}));
  EXPECT_EQ(ignore_requests.back(), true);
}

TEST_F(WatcherTest, PinnedStaysOpenEvenInFullScreen) {
  desktop.add_window(9, {kWholeMonitor});
  desktop.set_foreground(9);
  hit.store_pinned(true);
  watcher->start();
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:fullscreen", true}, {"nubo:hover", true}}));
  hit.store_pinned(false);
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", false}}));
}

TEST_F(WatcherTest, TypingEndsWhenTheUserTurnsToAnotherWindow) {
  watcher->start();
  hit.store_typing(true);
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
  desktop.set_foreground(kBar);
  ticks(1);
  desktop.set_foreground(kBrowser);
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:typing", false}, {"nubo:hover", false}}));
  EXPECT_FALSE(hit.typing());
  EXPECT_EQ(focusable_requests, std::vector<bool>{false});
}

TEST_F(WatcherTest, TypingWithoutTheFocusGivesUpAfterOneAndAHalfSeconds) {
  watcher->start();
  hit.ask_for_keyboard();
  const auto noticed = clock.now() + 16ms;  // the tick's sleep comes first
  ticks(1);
  take_events();
  time_until_event();
  EXPECT_GT(clock.now() - noticed, 1500ms);
  EXPECT_LE(clock.now() - noticed, 1516ms);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:typing", false}, {"nubo:hover", false}}));
}

TEST_F(WatcherTest, AMomentWithoutAForegroundWindowRestartsTheWait) {
  watcher->start();
  hit.ask_for_keyboard();
  ticks(1);
  take_events();
  clock.advance(1400ms);
  desktop.set_foreground(std::nullopt);
  ticks(10);  // past 1.5 s with nothing in front: the wait starts again
  desktop.set_foreground(kEditor);
  ticks(80);  // 1.28 s: still within the new wait
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(hit.typing());
  ticks(20);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:typing", false}, {"nubo:hover", false}}));
}

// The ChatGPT shortcut holds the bar open without the focus; the page asks for it once its Chat
// tab is drawn, which may take seconds, and from that ask the bar waits 1.5 s for the focus.
TEST_F(WatcherTest, AHeldBarWaitsForThePageToAskForTheKeyboard) {
  watcher->start();
  desktop.set_foreground(kEditor);
  hit.store_typing(true);
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
  clock.advance(4000ms);
  ticks(1);
  EXPECT_TRUE(events.empty());
  hit.ask_for_keyboard();
  ticks(90);  // 1.44 s after the ask: still waiting for the focus
  EXPECT_TRUE(events.empty());
  ticks(10);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:typing", false}, {"nubo:hover", false}}));
  EXPECT_FALSE(hit.typing());

  // Held, and never asked for: given up after 5 s.
  hit.store_typing(true);
  ticks(1);
  take_events();
  const auto held = clock.now();
  time_until_event(400);
  EXPECT_GT(clock.now() - held, 4900ms);
  EXPECT_LE(clock.now() - held, 5100ms);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:typing", false}, {"nubo:hover", false}}));
}

TEST_F(WatcherTest, ClickingTheClosedBarGivesTheFocusBack) {
  report(kBarRect, true);
  watcher->start();
  pointer.set({960, 20});
  ticks(1);  // opens with the editor in front: remembered
  take_events();
  desktop.set_foreground(kBar);  // a click made the bar the foreground window
  ticks(1);
  EXPECT_EQ(desktop.activated(), std::vector<WindowHandle>{kEditor});

  // While typing the bar keeps the focus.
  hit.store_typing(true);
  desktop.set_foreground(kBar);
  ticks(5);
  EXPECT_EQ(desktop.activated(), std::vector<WindowHandle>{kEditor});
  hit.store_typing(false);

  // A remembered window that has gone is left alone.
  desktop.close_window(kEditor);
  ticks(1);
  EXPECT_EQ(desktop.activated(), std::vector<WindowHandle>{kEditor});
}

TEST_F(WatcherTest, DragFollowsThePointerAndDropsOnRelease) {
  report(kBarRect, true);
  watcher->start();
  pointer.set({960, 20});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
  ignore_requests.clear();

  drag.begin({{960, 20}, {600, 0}});
  pointer.set({960.5, 20, false, true});
  clock.on_sleep([&](std::chrono::nanoseconds d) {
    if (d != kDragStepWait) return;
    static const std::pair<double, double> path[] = {
        {961.5, 19.5}, {1000.4, 100.6}, {-2.5, 50}, {960, 20}};
    static size_t step = 0;
    // Released back over the bar at the fourth step.
    pointer.set({path[step].first, path[step].second, false, step < 3});
    ++step;
  });
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", false}, {"nubo:hover", true}}))
      << "closed once at the start; the first tick after the drop opens it again";
  // Offsets rounded half away from zero: 1.5 → 2, −0.5 → −1, 40.4 → 40, 80.6 → 81, −962.5 → −963.
  EXPECT_EQ(moves, (std::vector<PhysicalPosition>{{602, -1}, {640, 81}, {-363, 30}, {600, 0}}));
  EXPECT_EQ(drops, 1);
  EXPECT_TRUE(ignore_requests.empty()) << "an open interactive bar already took the pointer";
  EXPECT_EQ(clock.sleeps().size(), 1u + 4 + 1);
}

TEST_F(WatcherTest, AfterADropRestingDoesNotOpenUntilThePointerLeftOnce) {
  display->open_on_hover = true;
  report(kBarRect);
  watcher->start();
  ticks(1);
  drag.begin({{960, 20}, {600, 0}});
  pointer.set({960, 20, false, false});  // released at once, still over the bar
  ticks(1);
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:peek", true}}));
  EXPECT_EQ(ignore_requests, (std::vector<bool>{true, false, true}))
      << "taken for the drag, let through again after it";
  ticks(100);
  EXPECT_TRUE(events.empty());
  pointer.set({960, 900});
  ticks(1);
  pointer.set({960, 20});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:peek", false}, {"nubo:peek", true}}));
  const auto waited = time_until_event();
  EXPECT_GE(waited, 600ms);
  EXPECT_LT(waited, 616ms);
}

TEST_F(WatcherTest, ADropDuringTheStepWaitMovesNothing) {
  watcher->start();
  drag.begin({{960, 20}, {600, 0}});
  pointer.set({1000, 20, false, true});
  clock.on_sleep([&](std::chrono::nanoseconds d) {
    if (d == kDragStepWait) drag.take();  // end_drag from the page
  });
  ticks(1);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(drops, 0);
}

TEST_F(WatcherTest, AnUnreadablePointerNeitherMovesNorDrops) {
  watcher->start();
  drag.begin({{960, 20}, {600, 0}});
  pointer.fail_with("the pointer is on another screen");
  int steps = 0;
  clock.on_sleep([&](std::chrono::nanoseconds d) {
    if (d == kDragStepWait && ++steps == 3) drag.take();
  });
  ticks(1);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(drops, 0);
  EXPECT_EQ(ignore_requests, (std::vector<bool>{true, false, true}));
}

TEST_F(EventWatcherTest, AwayFromTheBarItWaitsForEventsRelayoutingOnceAMinute) {
  report(kBarRect);
  watcher->start();
  ticks(4);
  // The first tick has no pointer position yet, so it waits a tick at most; then every wait
  // times out.
  std::vector<std::chrono::milliseconds> expected{16ms};
  expected.insert(expected.end(), 3, kFarWake);
  EXPECT_EQ(waits, expected);
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(pointer.queries(), 4) << "once a wake";
  EXPECT_EQ(relayouts, 1);
  EXPECT_EQ(desktop.foreground_queries(), 1);
  ticks(kIdleRelayoutPeriod / kFarWake);
  EXPECT_EQ(relayouts, 2) << "the safety relayout, a minute on";
  EXPECT_EQ(desktop.foreground_queries(), 2) << "the full-screen test too";
  EXPECT_TRUE(events.empty());
}

TEST_F(EventWatcherTest, MotionIntoTheBarIsHandledWhenItArrives) {
  report(kBarRect);
  watcher->start();
  ticks(2);
  arrivals.push_back({300ms, input(), framework::CursorPosition{960, 1}});
  const auto before = clock.now();
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
  EXPECT_EQ(clock.now() - before, 300ms) << "no tick sleep between the event and the decision";
  // Near the open bar, motion is taken 16 ms after the last at the soonest; a pointer that
  // rests there is asked about again at the next look, or when its rest runs out if sooner.
  ticks(1);
  EXPECT_EQ(clock.sleeps().back(), 16ms);
  EXPECT_EQ(waits.back(), std::min<std::chrono::milliseconds>(kNearWake, kNotchRest) - 16ms);
}

// The pointer resting at the top edge keeps the bar open, and the watcher asleep but for its
// looks at the pointer.
TEST_F(EventWatcherTest, APointerRestingByTheBarIsLookedAtOnlyAtTheIdleWake) {
  struct Case {
    const char* name;
    framework::CursorPosition at;
    bool typing;
    bool pinned;
  };
  for (const Case& c :
       {Case{"top edge", {960, 1}, false, false}, Case{"within 200 px", {960, 230}, false, false},
        Case{"typing, the bar in front", {960, 900}, true, false},
        Case{"pinned", {960, 900}, false, true}}) {
    SCOPED_TRACE(c.name);
    SetUp();  // a new watcher; the doubles carry on
    waits.clear();
    events.clear();
    report(kBarRect);
    pointer.set({c.at.x, c.at.y});
    hit.store_typing(c.typing);
    hit.store_pinned(c.pinned);
    desktop.set_foreground(kBar);
    watcher->start();
    ticks(3);
    const int queries = pointer.queries();
    ticks(5);
    EXPECT_EQ(waits.size(), 8u);
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(waits.end() - 5, waits.end()),
              std::vector<std::chrono::milliseconds>(5, kNearWake));
    EXPECT_EQ(pointer.queries() - queries, 5) << "once a wake";
    if (c.at.y == 1) {
      EXPECT_EQ(events, (std::vector<Event>{{"nubo:hover", true}}));
    }
    hit.store_typing(false);
    hit.store_pinned(false);
  }
}

// The rest and typing waits end without any event: the watcher wakes for them.
TEST_F(EventWatcherTest, ItsOwnTimersEndTheWait) {
  display->open_on_hover = true;
  report(kBarRect);
  pointer.set({960, 20});
  watcher->start();
  ticks(1);  // the rest starts
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:peek", true}}));
  EXPECT_EQ(time_until_event(10), kNotchRest) << "the rest's end, not a look later";
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}, {"nubo:peek", false}}));

  pointer.set({960, 900});
  ticks(1);
  take_events();
  hit.store_typing(true);  // held open, with its nudge; the page then asks for the keyboard
  hit.ask_for_keyboard();  // and the bar never gets the focus
  arrivals.push_back({0ms, {.nudged = true}, std::nullopt});
  ticks(1);  // the nudge: the grace starts
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
  // The looks at the pointer on the way, then the grace's end, not a look later.
  const auto waits_before = waits.size();
  EXPECT_EQ(time_until_event(10), kTypingGrace + 1ms);
  for (auto w = waits.begin() + static_cast<std::ptrdiff_t>(waits_before); w != waits.end(); ++w)
    EXPECT_LE(*w, kNearWake);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:typing", false}, {"nubo:hover", false}}));
}

// A settings change or a drop places the bar on the main thread: the watcher measures it again
// at the nudge, without a relayout of its own.
TEST_F(EventWatcherTest, ABarPlacedElsewhereIsMeasuredAgainAtTheNudge) {
  report(kBarRect);
  watcher->start();
  pointer.set({1160, 1});  // the top edge of a bar moved 200 px to the right
  ticks(2);
  EXPECT_TRUE(events.empty());
  const int relayouts_before = relayouts;
  const int reads = geometry_reads;
  geometry.origin = {800, 0};
  display->open_on_hover = true;
  placed = true;
  arrivals.push_back({5ms, {.nudged = true}, std::nullopt});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
  EXPECT_EQ(relayouts, relayouts_before);
  EXPECT_EQ(geometry_reads, reads + 1);
  EXPECT_TRUE(watcher->state().display.open_on_hover) << "the settings read again with it";
}

// A warp of the pointer (xdotool, a remote desktop) gives no event at all: the watcher's look at
// the pointer sees it arrive at the top edge, and leave again, within half a second.
// Seen at the next look: within a second from far away, within half a second near the bar.
TEST_F(EventWatcherTest, AWarpWithoutAnyEventIsSeenAtTheNextLook) {
  report(kBarRect);
  watcher->start();
  ticks(3);
  struct Step {
    framework::CursorPosition to;
    bool hover;
    std::chrono::milliseconds within;
  };
  for (const Step& step : {Step{{960, 1}, true, 1000ms}, Step{{960, 900}, false, 500ms},
                           Step{{960, 1}, true, 1000ms}}) {
    SCOPED_TRACE(step.to.y);
    pointer.set({step.to.x, step.to.y});
    EXPECT_LE(time_until_event(), step.within);
    EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", step.hover}}));
  }
}

// The window manager may place, move or rescale the window after our request returned, with no
// event and no nudge here, and the toolkit may only see it later than the X server: the watcher
// reads the geometry again on its own within a second.
TEST_F(EventWatcherTest, AGeometryChangedWithoutAnEventIsReadWithinASecond) {
  struct Case {
    const char* name;
    BarGeometry at_start;
  };
  const BarGeometry moved{{800, 0}, 1, {{0, 0}, {1920, 1080}}, BarMode::notch};
  for (const Case& c : {Case{"not placed yet at the start", BarGeometry{}},
                        Case{"placed elsewhere by the window manager", geometry}}) {
    SCOPED_TRACE(c.name);
    SetUp();  // a new watcher; the doubles carry on
    events.clear();
    geometry = c.at_start;
    report(kBarRect);
    pointer.set({1160, 1});  // the top edge of the moved bar, not of the one at the start
    watcher->start();
    ticks(3);
    EXPECT_TRUE(events.empty());
    geometry = moved;  // the X server's rectangle of the window stays as it was
    EXPECT_LE(time_until_event(), kGeometryPeriod + kFarWake);
    EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
    geometry = {{600, 0}, 1, {{0, 0}, {1920, 1080}}, BarMode::notch};
  }
}

TEST_F(EventWatcherTest, FarMotionIsHandledAtMostEvery50Ms) {
  report(kBarRect);
  watcher->start();
  ticks(2);
  for (int i = 0; i < 20; ++i)
    arrivals.push_back({5ms, input(), framework::CursorPosition{100.0 + i, 900}});
  const int queries = pointer.queries();
  const auto before = clock.now();
  ticks(5);
  EXPECT_EQ(pointer.queries() - queries, 5);
  EXPECT_GE(clock.now() - before, 4 * 50ms);
  EXPECT_TRUE(events.empty());
}

TEST_F(EventWatcherTest, ScreenAndStackingChangesActAtOnce) {
  report(kBarRect);
  watcher->start();
  ticks(2);
  const int relayouts_before = relayouts;
  const auto raised_before = desktop.raised().size();
  arrivals.push_back({200ms, {.screens = true}, std::nullopt});
  ticks(1);
  EXPECT_EQ(relayouts, relayouts_before + 1);
  arrivals.push_back({200ms, {.stacking = true}, std::nullopt});
  ticks(1);
  EXPECT_EQ(relayouts, relayouts_before + 1) << "a restack only raises";
  EXPECT_EQ(desktop.raised().size(), raised_before + 2);
  // A window that goes full screen is seen with the event, not a second later.
  desktop.add_window(9, {kWholeMonitor});
  desktop.set_foreground(9);
  arrivals.push_back({100ms, {.foreground = true}, std::nullopt});
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:fullscreen", true}}));
}

TEST_F(EventWatcherTest, WithoutDesktopEventsItTicksEvery16Ms) {
  events_lost = true;
  report(kBarRect);
  watcher->start();
  ticks(5);
  EXPECT_EQ(waits.size(), 1u) << "not asked again once refused";
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>(5, 16ms));
}

// With the bar's crossings and moves followed, a pointer resting anywhere but on the bar costs
// nothing: after the geometry has settled the waits last until the minute's safety wake. Without
// them the watcher keeps looking.
TEST_F(EventWatcherTest, FollowedCrossingsEndTheLooksAtThePointer) {
  struct Case {
    const char* name;
    std::optional<bool> follows;
    framework::CursorPosition at;
    std::chrono::milliseconds wait;
  };
  for (const Case& c : {Case{"followed, far", true, {960, 900}, kSafetyWake},
                        Case{"followed, within 200 px", true, {960, 230}, kSafetyWake},
                        Case{"refused", false, {960, 900}, kFarWake},
                        Case{"refused, within 200 px", false, {960, 230}, kNearWake},
                        Case{"not offered", std::nullopt, {960, 900}, kFarWake}}) {
    SCOPED_TRACE(c.name);
    follows = c.follows;
    followed.clear();
    SetUp();  // a new watcher; the doubles carry on
    waits.clear();
    report(kBarRect);
    pointer.set({c.at.x, c.at.y});
    watcher->start();
    const int reads = geometry_reads;
    ticks(6);
    EXPECT_EQ(followed, c.follows ? std::vector<WindowHandle>{kBar} : std::vector<WindowHandle>{})
        << "asked once, with the bar's handle";
    EXPECT_EQ(watcher->following(), c.follows.value_or(false));
    EXPECT_EQ(waits.back(), c.wait);
    const int queries = pointer.queries();
    const int settled_reads = geometry_reads;
    const int settled_relayouts = relayouts;
    ticks(3);
    if (c.wait == kSafetyWake) {
      EXPECT_LE(settled_reads - reads, 5) << "read every second while settling";
      EXPECT_EQ(pointer.queries() - queries, 3) << "one look a minute";
      EXPECT_EQ(relayouts - settled_relayouts, 3) << "the safety relayout with it";
      EXPECT_EQ(geometry_reads - settled_reads, 3) << "read with the relayout only";
    }
    EXPECT_TRUE(events.empty());
  }
}

// A warp gives the bar's window a crossing (or a hinted motion within it): the watcher sees the
// pointer arrive at the top edge at that event, and leave again at the next. While the bar is
// open it still looks at least every kNearWake (sooner where the rest on the notch ends).
TEST_F(FollowingWatcherTest, AWarpIsSeenAtItsCrossing) {
  report(kBarRect);
  pointer.set({960, 900});
  watcher->start();
  ticks(6);
  arrivals.push_back({20s, input(), framework::CursorPosition{960, 1}});
  auto before = clock.now();
  ticks(1);
  EXPECT_EQ(clock.now() - before, 20s);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
  ticks(2);
  EXPECT_LE(waits.back(), kNearWake) << "the open bar is looked at";
  arrivals.push_back({30ms, input(), framework::CursorPosition{960, 900}});
  before = clock.now();
  ticks(1);
  EXPECT_EQ(clock.now() - before, 30ms);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", false}}));
  ticks(1);
  EXPECT_EQ(waits.back(), kSafetyWake - kFarMotionGap) << "after the far motion's gap";
}

// The window manager moves the window, or the toolkit learns of a move only after the X server
// has told of it: the move's event reads the geometry, and so does every second after it for a
// while, so a late view is caught too.
TEST_F(FollowingWatcherTest, AMoveIsReadAtItsEventAndWhileItSettles) {
  report(kBarRect);
  pointer.set({1160, 1});  // the top edge of the bar once moved 200 px to the right
  watcher->start();
  ticks(6);
  ASSERT_EQ(waits.back(), kSafetyWake);
  EXPECT_TRUE(events.empty());
  const int reads = geometry_reads;
  arrivals.push_back({10s, {.moved = true}, std::nullopt});
  ticks(1);  // the toolkit still has the old position
  EXPECT_EQ(geometry_reads, reads + 1);
  EXPECT_TRUE(events.empty());
  geometry.origin = {800, 0};
  EXPECT_LE(time_until_event(), kGeometryPeriod);
  EXPECT_EQ(take_events(), (std::vector<Event>{{"nubo:hover", true}}));
}

}  // namespace
}  // namespace tovalo
