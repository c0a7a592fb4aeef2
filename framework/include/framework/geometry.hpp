#pragma once
// Window and monitor geometry. Positions and sizes are physical (device) pixels;
// logical pixels are physical divided by the scale factor.

#include <cstdint>
#include <optional>
#include <string>

namespace framework {

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

struct CursorPosition {
  double x = 0;
  double y = 0;
  bool operator==(const CursorPosition&) const = default;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalRect work_area;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

}  // namespace framework
