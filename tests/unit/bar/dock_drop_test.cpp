#include <gtest/gtest.h>

#include "bar/dock/drop.hpp"
#include "bar_fixtures.hpp"

namespace tovalo {
namespace {

using bar_test::monitor;
using framework::CursorPosition;

TEST(DecideDrop, NearestEdgeOrTheNotch) {
  // 1920 × 1080 with a 40-row task bar at the bottom.
  const auto m = monitor("DP-1", 0, 0, 1920, 1080, 1, 40);
  struct Case {
    CursorPosition at;
    std::optional<Docked> want;
  };
  const Case cases[] = {
      {{960, 30}, std::nullopt},
      {{1120, 5}, std::nullopt},  // 160 from the centre
      {{800, 5}, std::nullopt},
      {{1121, 5}, Docked{"DP-1", Edge::top, 1121.0 / 1920}},
      {{100, 500}, Docked{"DP-1", Edge::left, 500.0 / 1040}},
      {{1910, 500}, Docked{"DP-1", Edge::right, 500.0 / 1040}},
      {{40, 40}, Docked{"DP-1", Edge::top, 40.0 / 1920}},      // top ties with left: top
      {{1900, 20}, Docked{"DP-1", Edge::top, 1900.0 / 1920}},  // top ties with right: top
      {{960, 1060}, Docked{"DP-1", Edge::left, 1.0}},         // left ties with right: left, clamped
      {{-5, 300}, Docked{"DP-1", Edge::left, 300.0 / 1040}},  // outside the work area
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.at.x) + "," + testing::PrintToString(c.at.y));
    EXPECT_EQ(decide_drop(c.at, m), c.want);
  }
}

TEST(DecideDrop, SnapWidthFollowsTheScaleFactor) {
  const auto m = monitor(std::nullopt, 0, 0, 1920, 1080, 1.5);
  EXPECT_EQ(decide_drop({1200, 5}, m), std::nullopt);
  EXPECT_EQ(decide_drop({720, 5}, m), std::nullopt);
  // An unnamed monitor gives a record without a monitor.
  EXPECT_EQ(decide_drop({719.5, 5}, m), (Docked{std::nullopt, Edge::top, 719.5 / 1920}));
  EXPECT_EQ(decide_drop({1201, 5}, m), (Docked{std::nullopt, Edge::top, 1201.0 / 1920}));
}

TEST(FindDropMonitor, UnderThePointerElseTheWindowsOwn) {
  const std::vector<framework::Monitor> monitors = {monitor("DP-2", -2560, 0, 2560, 1440, 1, 40),
                                                    monitor("DP-1", 0, 0, 1920, 1080, 1)};
  EXPECT_EQ(find_drop_monitor({-100, 700}, monitors, std::nullopt)->name, "DP-2");
  EXPECT_EQ(find_drop_monitor({0, 0}, monitors, std::nullopt)->name, "DP-1");
  // The right and bottom ends belong to the next monitor.
  EXPECT_EQ(find_drop_monitor({-0.5, 1439}, monitors, std::nullopt)->name, "DP-2");
  EXPECT_EQ(find_drop_monitor({1920, 10}, monitors, monitors[1])->name, "DP-1");
  EXPECT_EQ(find_drop_monitor({100, 1080}, monitors, std::nullopt).error(),
            "no monitor under the pointer");

  auto right = decide_drop({-100, 700}, monitors[0]);
  EXPECT_EQ(right, (Docked{"DP-2", Edge::right, 0.5}));
}

TEST(DropShift, LogicalPixelsOfTheDropMonitor) {
  EXPECT_EQ(drop_shift({500, 300}, {0, 240}, 1.25), (std::pair{400.0, 48.0}));
  EXPECT_EQ(drop_shift({7, 7}, {7, 7}, 1.5), (std::pair{0.0, 0.0}));
  EXPECT_EQ(drop_shift({-100, 0}, {300, 0}, 2), (std::pair{-200.0, 0.0}));
}

}  // namespace
}  // namespace tovalo
