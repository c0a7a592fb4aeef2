#pragma once
// The blocking part of a capture: the monitor at a point, its pixels, and the two JPEG images
// made from them.

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

#include "platform/screen_capture.hpp"

namespace tovalo::screen {

inline constexpr uint32_t kFullLimit = 1600;  // longer side of the stored image
inline constexpr uint8_t kFullQuality = 80;
inline constexpr uint32_t kPreviewLimit = 320;  // longer side of the page's preview
inline constexpr uint8_t kPreviewQuality = 70;
// Monitors with more pixels than this (8192 × 8192, twice an 8K screen) are refused before
// anything is read: the native picture alone would need more than 256 MiB.
inline constexpr uint64_t kMaxCapturePixels = uint64_t{8192} * 8192;

struct CaptureImages {
  std::string full;     // data URL, longer side at most kFullLimit
  std::string preview;  // data URL, longer side at most kPreviewLimit
};

// Captures the monitor that contains (x + 1, y + 1), one pixel inside the corner (x, y). The
// preview is made from the native picture, not from the full image, on a thread of its own
// while the full image is made. Failures: "couldn't find
// the screen: …", "couldn't capture the screen: …", or the encoder's text as it is. Throws
// only std::bad_alloc.
tl::expected<CaptureImages, std::string> capture_monitor(platform::ScreenCapture& screen, int32_t x,
                                                         int32_t y);

}  // namespace tovalo::screen
