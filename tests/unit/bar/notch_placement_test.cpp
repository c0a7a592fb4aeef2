/*
 * Checks the bar's window placement, from number conversions to the JSON form of the resulting
 * layout. The two placement functions turn one monitor and the settings into a window rectangle, a
 * layout and perhaps a reserved strip, and are driven by tables of worked cases. Monitor choice
 * comes before placement: those tests fill a FakeMonitors and then clear or break its fields one
 * after another, so their statements depend on the order they run in. The last tests fix the
 * serialized text and the equality of layouts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bar/numbers.hpp"
#include "bar/placement.hpp"
#include "bar_fixtures.hpp"

namespace tovalo {
namespace {

using bar_test::FakeMonitors;
using bar_test::monitor;
using framework::PhysicalPosition;
using framework::PhysicalSize;
using platform::ScreenRect;

TEST(BarNumbers, ConversionsFollowTheFixedRules) {
  // Halves go away from zero on both sides; rounding to even would give 2 and -2 here.
  EXPECT_EQ(rounded(2.5), 3);
  EXPECT_EQ(rounded(-2.5), -3);
  // Sizes saturate: negative input and NaN give 0, 5e9 stops at the largest 32-bit value, and a
  // fraction is cut off. Converting such out-of-range doubles with a plain cast would be undefined
  // in C++.
  EXPECT_EQ(to_u32_size(-1), 0u);
  EXPECT_EQ(to_u32_size(std::nan("")), 0u);
  EXPECT_EQ(to_u32_size(5e9), 4294967295u);
  EXPECT_EQ(to_u32_size(12.9), 12u);
  EXPECT_EQ(to_i32_position(std::nan("")), 0);
  EXPECT_EQ(to_i32_position(-3e9), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(to_i32_position(3e9), std::numeric_limits<int32_t>::max());
  // Positions are cut toward zero, not floored, which would give -8.
  EXPECT_EQ(to_i32_position(-7.9), -7);
  // Sums of positions wrap modulo 2^32, where plain signed addition would be undefined behaviour.
  EXPECT_EQ(wrap_add(std::numeric_limits<int32_t>::max(), 1), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(wrap_sub(std::numeric_limits<int32_t>::min(), 1), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(as_i32(4294967295u), -1);
}

TEST(PlaceNotch, SizesAndPositionsAtEveryScale) {
  struct Case {
    const char* name;
    framework::Monitor monitor;
    // Filled by position in the cases: monitor name, top offset, bar scale, reserve space. The bar
    // scale enlarges the notch but not the offset: with scale 1.25, offset 10 and monitor factor
    // 1, the height is 340 × 1.25 + 10 = 435.
    PlacementSettings settings;
    // The window is centred across the monitor's width with its top on the monitor's top edge. At
    // factor 1.5 on 2560 pixels, (2560 - 1080) / 2 = 740.
    PhysicalPosition position;
    PhysicalSize size;
    // Left, top, right and bottom of the strip, in screen coordinates; empty unless space is
    // reserved. It spans the whole monitor, not just the window: the second monitor's strip runs
    // from 1920 to 3840.
    std::optional<ScreenRect> appbar;
  };
  const Case cases[] = {
      {"scale factor 1", monitor("A", 0, 0, 1920, 1080, 1), {}, {600, 0}, {720, 340}, {}},
      {"scale factor 1.25", monitor("A", 0, 0, 1920, 1080, 1.25), {}, {510, 0}, {900, 425}, {}},
      {"scale factor 1.5 with the strip",
       monitor("A", 0, 0, 2560, 1440, 1.5),
       {std::nullopt, 0, 1, true},
       {740, 0},
       {1080, 510},
       ScreenRect{0, 0, 2560, 48}},
      {"scale factor 2", monitor("A", 0, 0, 3840, 2160, 2), {}, {1200, 0}, {1440, 680}, {}},
      {"second monitor, bar scale 1.25, offset 10",
       monitor("B", 1920, 0, 1920, 1080, 1),
       {std::nullopt, 10, 1.25, true},
       {2430, 0},
       {900, 435},
       ScreenRect{1920, 0, 3840, 50}},
      // (340 + 6) × 1.25 = 432.5 and 1.25 × (2 + 32) = 42.5: halves go away from zero.
      {"halves round up",
       monitor("A", 0, 0, 1920, 1080, 1.25),
       {std::nullopt, 6, 1, false},
       {510, 0},
       {900, 433},
       {}},
      {"strip height rounds half up",
       monitor("A", 0, 0, 1920, 1080, 1.25),
       {std::nullopt, 2, 1, true},
       {510, 0},
       {900, 428},
       ScreenRect{0, 0, 1920, 43}},
      // 720 × 1.1 × 1.25 is 990.0000000000001 in doubles.
      {"bar scale 1.1 on 1.25",
       monitor("A", 0, 0, 1920, 1080, 1.25),
       {std::nullopt, 0, 1.1, true},
       {465, 0},
       {990, 468},
       ScreenRect{0, 0, 1920, 44}},
      {"monitor above and left of the primary",
       monitor("L", -1920, -200, 1920, 1080, 1),
       {std::nullopt, 0, 1, true},
       {-1320, -200},
       {720, 340},
       ScreenRect{-1920, -200, 0, -168}},
      {"a monitor narrower than the notch truncates toward zero",
       monitor("N", 100, 0, 701, 600, 1),
       {},
       {91, 0},
       {720, 340},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Placement p = place_notch(c.monitor, c.settings);
    EXPECT_EQ(p.layout, Layout::notch());
    EXPECT_EQ(p.window_position, c.position);
    EXPECT_EQ(p.window_size, c.size);
    EXPECT_EQ(p.appbar, c.appbar);
    // The outer parentheses are needed: the preprocessor doesn't treat braces as grouping, so the
    // comma inside would split the macro's arguments.
    EXPECT_EQ(p.monitor_rect, (framework::PhysicalRect{c.monitor.position, c.monitor.size}));
  }
}

TEST(PlaceNotch, PositionsWrapAroundInsteadOfOverflowing) {
  const Placement p =
      place_notch(monitor("far", 2147483000, 0, 3000, 1000, 1), {std::nullopt, 0, 1, true});
  EXPECT_EQ(p.window_position.x, -2147483156);  // 2147483000 + 1140, wrapped
  // The strip's right edge wraps as well, so here it is negative although the monitor's x is
  // positive.
  EXPECT_EQ(p.appbar->right, wrap_add(2147483000, 3000));
}

TEST(PlaceDocked, SizesPositionsAndAnchors) {
  struct Case {
    const char* name;
    framework::Monitor monitor;
    Edge edge;
    // Fraction of the work area's length along the docked edge where the bar's centre should lie.
    // The window is centred there, then kept inside the work area: at 1 on a 1920-wide top edge,
    // 1920 - 360 = 1560 is pulled back to 1200.
    double along;
    double scale;
    PhysicalPosition position;
    PhysicalSize size;
    // The bar's anchor inside the window, in pixels divided by the monitor's factor alone, so the
    // bar scale stays in it. At factor 2 and bar scale 1.2 the window is 1008 wide and the
    // right-hand anchor is 1008 / 2 = 504. When the window is pulled back, the anchor keeps the
    // wanted point: 1920 - 1200 = 720.
    double layout_x;
    double layout_y;
  };
  const auto work = monitor("A", 0, 0, 1920, 1080, 1, 40);  // work area 1920 × 1040
  const Case cases[] = {
      {"left, middle", work, Edge::left, 0.5, 1, {0, 240}, {420, 560}, 0.0, 280.0},
      {"right, top end", work, Edge::right, 0, 1, {1500, 0}, {420, 560}, 420.0, 0.0},
      {"top, right end", work, Edge::top, 1, 1, {1200, 0}, {720, 340}, 720.0, 0.0},
      {"top, left of a negative monitor at 1.5",
       monitor("L", -2560, 0, 2560, 1440, 1.5, 48),
       Edge::top,
       0.25,
       1,
       {-2460, 0},
       {1080, 510},
       360.0,
       0.0},
      {"right at 2 with bar scale 1.2",
       monitor("H", 0, 0, 3840, 2160, 2),
       Edge::right,
       0.5,
       1.2,
       {2832, 408},
       {1008, 1344},
       504.0,
       336.0},
      // 340 × (1.25 × 1.5) = 637.5 rounds to 638.
      {"top at 1.5 with bar scale 1.25",
       monitor("A", 0, 0, 2560, 1440, 1.5),
       Edge::top,
       0.5,
       1.25,
       {605, 0},
       {1350, 638},
       450.0,
       0.0},
      {"side dock on a work area lower than the window",
       monitor("S", 0, 100, 1920, 500, 1),
       Edge::left,
       0.75,
       1,
       {0, 100},
       {420, 560},
       0.0,
       375.0},
      {"top dock wider than the work area",
       monitor("S", 10, 0, 600, 800, 1),
       Edge::top,
       0.5,
       1,
       {10, 0},
       {720, 340},
       300.0,
       0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlacementSettings settings;
    settings.scale = c.scale;
    settings.top_offset = 30;       // plays no part in a dock
    settings.reserve_space = true;  // nor does the strip
    const Placement p = place_docked(c.monitor, c.edge, c.along, settings);
    EXPECT_EQ(p.layout, Layout::docked(c.edge, c.layout_x, c.layout_y));
    EXPECT_EQ(p.window_position, c.position);
    EXPECT_EQ(p.window_size, c.size);
    EXPECT_FALSE(p.appbar);
    // The whole monitor is returned, even where the dock itself was fitted to a smaller work area.
    EXPECT_EQ(p.monitor_rect, (framework::PhysicalRect{c.monitor.position, c.monitor.size}));
  }
}

TEST(ChooseMonitor, NamedThenPrimaryThenCurrent) {
  FakeMonitors q;
  // The first monitor has no name, and one name is a prefix of another, so a loose comparison
  // would pick wrongly.
  q.monitors = {monitor(std::nullopt, 0, 0, 800, 600, 1), monitor("DP-1", 800, 0, 1920, 1080, 1),
                monitor("DP-10", 2720, 0, 1920, 1080, 1)};
  q.primary = q.monitors[1];
  q.current = q.monitors[2];

  EXPECT_EQ(choose_monitor(q, "DP-10")->position.x, 2720);
  EXPECT_EQ(choose_monitor(q, "DP")->position.x, 800) << "names compare whole";
  EXPECT_EQ(choose_monitor(q, std::nullopt)->position.x, 800);
  q.primary.reset();
  // An unknown name isn't an error: with no primary left, the current monitor is taken.
  EXPECT_EQ(choose_monitor(q, "gone")->position.x, 2720);
  q.current.reset();
  EXPECT_EQ(choose_monitor(q, "gone").error(), "no monitor found");

  // A failed listing is passed on, not treated as a name that wasn't found.
  q.list_error = "monitor list failed";
  EXPECT_EQ(choose_monitor(q, "DP-1").error(), "monitor list failed");
  q.primary_error = "no primary";
  // The list error is still set, yet without a name the primary's error is the one returned.
  EXPECT_EQ(choose_monitor(q, std::nullopt).error(), "no primary");
}

TEST(ComputePlacement, DockFallsBackToTheSettingsMonitor) {
  FakeMonitors q;
  q.monitors = {monitor("DP-1", 0, 0, 1920, 1080, 1), monitor("HDMI-1", 1920, 0, 1920, 1080, 1)};
  q.primary = q.monitors[0];
  PlacementSettings settings;
  settings.monitor = "HDMI-1";

  auto notch = compute_placement(q, settings, std::nullopt);
  ASSERT_TRUE(notch);
  // Without a dock the notch goes on the settings' monitor: 1920 + (1920 - 720) / 2 = 2520.
  EXPECT_EQ(notch->window_position, (PhysicalPosition{2520, 0}));

  // The dock's own monitor wins over the settings' one while it is present: 1920 - 420 = 1500.
  auto on_record = compute_placement(q, settings, Docked{"DP-1", Edge::right, 0});
  ASSERT_TRUE(on_record);
  EXPECT_EQ(on_record->window_position, (PhysicalPosition{1500, 0}));

  auto unplugged = compute_placement(q, settings, Docked{"DP-9", Edge::right, 0});
  ASSERT_TRUE(unplugged);
  // The edge and fraction survive the change of monitor: 1920 + 1920 - 420 = 3420.
  EXPECT_EQ(unplugged->window_position, (PhysicalPosition{3420, 0}));

  q.list_error = "list failed";  // read as an unplugged monitor, then choose_monitor fails
  EXPECT_EQ(compute_placement(q, settings, Docked{"DP-1", Edge::right, 0}).error(), "list failed");
  q.list_error.clear();
  q.primary.reset();
  // Neither the dock nor the settings name a monitor, and no current one was ever set, so nothing
  // is left to fall back to.
  EXPECT_EQ(compute_placement(q, {}, Docked{std::nullopt, Edge::top, 0.5}).error(),
            "no monitor found");
}

TEST(SerializeLayout, CompactOrderedAndDoublesKeepTheirPoint) {
  EXPECT_EQ(serialize_layout(Layout::notch()), R"({"mode":"notch"})");
  EXPECT_EQ(serialize_layout(Layout::docked(Edge::left, 0, 280)),
            R"({"mode":"docked","edge":"left","x":0.0,"y":280.0})");
  EXPECT_EQ(serialize_layout(Layout::docked(Edge::top, 0.1, 720)),
            R"({"mode":"docked","edge":"top","x":0.1,"y":720.0})");
  // JSON has no NaN or infinity, so both become null and the text stays parseable.
  EXPECT_EQ(serialize_layout(Layout::docked(Edge::right, std::nan(""), INFINITY)),
            R"({"mode":"docked","edge":"right","x":null,"y":null})");
  EXPECT_EQ(dock_event_payload(Layout::notch(), std::nullopt).dump(),
            R"({"layout":{"mode":"notch"},"shift":null})");
  // A shift becomes a two-element array; without one the key stays, with null.
  EXPECT_EQ(dock_event_payload(Layout::notch(), std::pair{400.0, -48.5}).dump(),
            R"({"layout":{"mode":"notch"},"shift":[400.0,-48.5]})");
}

TEST(LayoutEquality, NotchesAlwaysEqualDocksCompareDoubles) {
  Layout notch_a = Layout::notch();
  Layout notch_b = Layout::notch();
  notch_b.x = 5;  // fields a notch doesn't use
  EXPECT_EQ(notch_a, notch_b);
  EXPECT_EQ(Layout::docked(Edge::top, 1, 0), Layout::docked(Edge::top, 1, 0));
  EXPECT_NE(Layout::docked(Edge::top, 1, 0), Layout::docked(Edge::left, 1, 0));
  // The second value is the next double above 1, so the comparison has no tolerance.
  EXPECT_NE(Layout::docked(Edge::top, 1, 0), Layout::docked(Edge::top, 1.0000000000000002, 0));
  // NaN differs from itself, so a dock holding one is unequal even to an identical dock.
  EXPECT_NE(Layout::docked(Edge::top, std::nan(""), 0), Layout::docked(Edge::top, std::nan(""), 0));
  EXPECT_NE(Layout::notch(), Layout::docked(Edge::top, 0, 0));
}

}  // namespace
}  // namespace tovalo
