/*
 * Builds monitor values from a few numbers and answers MonitorQueries from public fields that a
 * test fills in. Each query has its own error text, so one can fail while the others succeed.
 */
#pragma once
// Monitors and monitor queries for the bar's tests.

#include <optional>
#include <string>
#include <vector>

#include "bar/placement.hpp"
#include "framework/geometry.hpp"

namespace tovalo::bar_test {

// A monitor whose work area is the whole monitor minus `bottom_bar` rows at the bottom.
inline framework::Monitor monitor(std::optional<std::string> name, int32_t x, int32_t y,
                                  uint32_t width, uint32_t height, double scale_factor,
                                  uint32_t bottom_bar = 0) {
  framework::Monitor m;
  m.name = std::move(name);
  m.position = {x, y};
  m.size = {width, height};
  // The origin stays and only the height shrinks: 1080 rows with a bottom_bar of 40 leave 1040.
  // bottom_bar must not exceed height, as the unsigned subtraction would wrap.
  m.work_area = {{x, y}, {width, height - bottom_bar}};
  m.scale_factor = scale_factor;
  return m;
}

// An error text that isn't empty wins over the value set beside it.
class FakeMonitors : public MonitorQueries {
 public:
  std::vector<framework::Monitor> monitors;
  // Left empty without an error, this is a successful answer that there is no such monitor.
  std::optional<framework::Monitor> primary;
  std::optional<framework::Monitor> current;
  std::string list_error;
  std::string primary_error;
  std::string current_error;

  framework::Result<std::vector<framework::Monitor>> available_monitors() const override {
    if (!list_error.empty()) return framework::fail(list_error);
    return monitors;
  }
  framework::Result<std::optional<framework::Monitor>> primary_monitor() const override {
    if (!primary_error.empty()) return framework::fail(primary_error);
    return primary;
  }
  framework::Result<std::optional<framework::Monitor>> current_monitor() const override {
    if (!current_error.empty()) return framework::fail(current_error);
    return current;
  }
};

}  // namespace tovalo::bar_test
