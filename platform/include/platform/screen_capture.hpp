#pragma once
// Pictures of the screen: the monitor at a point and the whole area of one monitor as 8-bit
// RGBA pixels.

#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "platform/window_handle.hpp"

namespace tovalo::platform {

inline constexpr char kNotFoundMonitor[] = "Not found monitor";
inline constexpr char kGetRgbaDataFailed[] = "Get RGBA data failed";

// Rows from top to bottom, 4 bytes a pixel (R, G, B, A), no padding between rows.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The whole area (not the work area) of the first monitor that contains the physical point
  // of the virtual screen; kNotFoundMonitor when none does. Callable from any thread, as is
  // capture().
  virtual tl::expected<ScreenRect, std::string> monitor_at(int32_t x, int32_t y) = 0;
  // The pixels of that area as they are on the screen now, alpha 255. kGetRgbaDataFailed when
  // the pixels can't be read back, otherwise the system's text for the call that failed.
  virtual tl::expected<RgbaImage, std::string> capture(const ScreenRect& area) = 0;
};

}  // namespace tovalo::platform
