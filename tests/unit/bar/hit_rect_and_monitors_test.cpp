#include <gtest/gtest.h>

#include "bar/hit_state.hpp"
#include "bar/monitors.hpp"
#include "bar_fixtures.hpp"

namespace tovalo {
namespace {

using framework::Json;

TEST(ReadHitRect, ObjectAndArrayForms) {
  struct Case {
    const char* json;
    std::optional<Rect> want;
  };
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
  const std::vector<framework::Monitor> monitors = {monitor("DP-1", 0, 0, 1920, 1080, 1),
                                                    monitor(std::nullopt, 1920, 0, 800, 600, 1),
                                                    monitor("HDMI-1", 2720, 0, 2560, 1440, 1.5)};
  EXPECT_EQ(monitor_choices(monitors, monitors[2]).dump(),
            R"js([{"name":"DP-1","label":"Display 1 — 1920×1080","primary":false},)js"
            R"js({"name":"HDMI-1","label":"Display 3 — 2560×1440 (primary)","primary":true}])js");
  EXPECT_EQ(monitor_choices(monitors, std::nullopt)[0]["primary"], false);
  EXPECT_EQ(monitor_choices({}, std::nullopt), Json::array());
}

}  // namespace
}  // namespace tovalo
