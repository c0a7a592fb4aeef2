#pragma once
// Reducing a capture so that its longer side fits a limit.

#include <cstdint>

#include "platform/screen_capture.hpp"
#include "screen/image.hpp"

namespace tovalo::screen {

struct FittedSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FittedSize&) const = default;
};

// The size after reduction: both sides scaled by limit / longer side (never above 1), rounded
// half away from zero, and never below 1.
FittedSize fitted_size(uint32_t width, uint32_t height, uint32_t limit);

// The image at fitted_size: kept pixel for pixel when it already fits (never enlarged),
// otherwise resized with a triangle filter whose footprint widens with the reduction, so every
// source pixel contributes. Throws std::bad_alloc when the resizer can't get its memory.
RgbImage fit_within(const RgbImage& image, uint32_t limit);
RgbImage fit_within(const platform::RgbaImage& image, uint32_t limit);

}  // namespace tovalo::screen
