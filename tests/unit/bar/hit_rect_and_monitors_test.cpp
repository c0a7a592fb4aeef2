/*
 * Checks three functions on plain values: input_region decides which part of the window takes the
 * pointer, read_hit_rect reads a rectangle from JSON, and monitor_choices lists monitors as JSON.
 * No state is shared, so the tests don't depend on their order.
 */
#include <gtest/gtest.h>

#include "bar/hit_state.hpp"
#include "bar/input_region.hpp"
#include "bar/monitors.hpp"
#include "bar_fixtures.hpp"

namespace tovalo {
namespace {

using framework::Json;

// An interactive outline takes the pointer at once and only over itself, widened by the
// watcher's 4 CSS pixels and grown to whole physical pixels; any other bar the watcher takes
// takes it over the whole window.
TEST(InputRegion, OutlineOfInteractiveOrTakenBars) {
  using Kind = InputRegion::Kind;
  // The two reports have the same rectangle and differ only in the interactive flag, so a
  // different result for the same watcher and scale comes from that flag.
  const HitReport card{{10.2, 0, 100, 30}, true};
  const HitReport idle{{10.2, 0, 100, 30}, false};
  struct Case {
    const char* name;
    bool watcher_takes;
    std::optional<HitReport> hit;
    double scale;
    InputRegion want;
  };
  // Position, then size. Across, 10.2 − 4 = 6.2 goes down to 6 and 10.2 + 100 + 4 = 114.2 goes up
  // to 115, a width of 109. Down, −4 to 34 is 38.
  const framework::PhysicalRect at1{{6, -4}, {109, 38}};
  // The edges are scaled before they are rounded: 6.2 × 1.5 = 9.3 gives 9 and 114.2 × 1.5 = 171.3
  // gives 172, a width of 163. Down, −6 to 51 is 57.
  const framework::PhysicalRect at15{{9, -6}, {163, 57}};
  const Case cases[] = {
      {"no report", false, std::nullopt, 1, {Kind::none, {}}},
      {"taken before any report", true, std::nullopt, 1, {Kind::whole, {}}},
      {"idle bar", false, idle, 1, {Kind::none, {}}},
      {"idle bar taken (grab, dock)", true, idle, 1, {Kind::whole, {}}},
      {"card before the watcher looks", false, card, 1, {Kind::outline, at1}},
      {"card taken", true, card, 1, {Kind::outline, at1}},
      {"card at 1.5", false, card, 1.5, {Kind::outline, at15}},
      {"unusable scale counts as 1", false, card, 0, {Kind::outline, at1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(input_region(c.watcher_takes, c.hit, c.scale), c.want);
  }
}

TEST(ReadHitRect, ObjectAndArrayForms) {
  struct Case {
    const char* json;
    std::optional<Rect> want;
  };
  // An object may have its keys in any order and extra ones besides, but an array must hold
  // exactly four numbers. A missing, null or text value is refused, not read as 0.
  const Case cases[] = {
      {R"({"x":1.5,"y":2,"width":300,"height":40})", Rect{1.5, 2, 300, 40}},
      {R"({"height":40,"width":300,"y":2,"x":12,"extra":"ignored"})", Rect{12, 2, 300, 40}},
      {R"([1.5,2,300,40])", Rect{1.5, 2, 300, 40}},
      {R"([1,2,3])", std::nullopt},
      {R"([1,2,3,4,5])", std::nullopt},
      {R"([1,2,"3",4])", std::nullopt},
      {R"({"x":1,"y":2,"width":3})", std::nullopt},
      {R"({"x":1,"y":2,"width":3,"height":null})", std::nullopt},
      {R"("1,2,3,4")", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Each row is valid JSON, so a refusal comes from read_hit_rect and not from the parser.
    auto read = read_hit_rect(Json::parse(c.json));
    if (c.want) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *c.want);
    } else {
      EXPECT_FALSE(read);
    }
  }
}

TEST(MonitorChoices, NamedMonitorsWithTheirPlaceInTheWholeList) {
  using bar_test::monitor;
  // The unnamed monitor gets no entry but keeps its place in the count, which is why HDMI-1 is
  // labelled Display 3 and not Display 2.
  const std::vector<framework::Monitor> monitors = {monitor("DP-1", 0, 0, 1920, 1080, 1),
                                                    monitor(std::nullopt, 1920, 0, 800, 600, 1),
                                                    monitor("HDMI-1", 2720, 0, 2560, 1440, 1.5)};
  EXPECT_EQ(monitor_choices(monitors, monitors[2]).dump(),
            R"js([{"name":"DP-1","label":"Display 1 — 1920×1080","primary":false},)js"
            R"js({"name":"HDMI-1","label":"Display 3 — 2560×1440 (primary)","primary":true}])js");
  EXPECT_EQ(monitor_choices(monitors, std::nullopt)[0]["primary"], false);
  // No monitors gives an empty array, not null.
  EXPECT_EQ(monitor_choices({}, std::nullopt), Json::array());
}

}  // namespace
}  // namespace tovalo
