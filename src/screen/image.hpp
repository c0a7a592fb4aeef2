#pragma once
// Pictures in memory while a capture is turned into JPEG files.

#include <cstdint>
#include <vector>

#include "platform/screen_capture.hpp"

namespace tovalo::screen {

// Rows from top to bottom, 3 bytes a pixel (R, G, B), no padding between rows.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Drops the alpha channel, without blending the colours with any background. Works in the
// capture's own buffer, so a native-size screen is never held twice.
RgbImage drop_alpha(platform::RgbaImage image);

}  // namespace tovalo::screen
