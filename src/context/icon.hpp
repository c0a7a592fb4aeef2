#pragma once
// The default window icon: the program's own embedded image, as 8-bit RGBA.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/context.hpp"

namespace tovalo {

// The program's icon file, embedded by the build.
std::span<const std::uint8_t> app_icon_png();

// The system's icon size, or 32 when it reports none (0 or less).
std::uint32_t icon_size(int system_size);

// A read icon: 32-bit blue-green-red-alpha pixels, top row first, as the system hands them out.
struct IconBitmaps {
  std::optional<std::vector<std::uint8_t>> color;  // none for a monochrome icon
  std::vector<std::uint8_t> mask;                  // same layout; only the first byte counts
  std::uint32_t rows = 0;                          // rows actually read
};

// When every pixel is fully transparent the icon carries its transparency in the mask instead:
// opaque where the mask pixel is clear, transparent where it is set.
void apply_mask_alpha(std::span<std::uint8_t> bgra, std::span<const std::uint8_t> mask);

// Blue-green-red-alpha to red-green-blue-alpha, in place.
void swap_red_blue(std::span<std::uint8_t> pixels);

// Turns read bitmaps of a size x size icon into an RGBA image.
framework::Result<framework::Icon> icon_from_bitmaps(IconBitmaps bitmaps, std::uint32_t size);

// Decodes a PNG into a size x size RGBA image; any other size is refused.
framework::Result<framework::Icon> decode_png_icon(std::span<const std::uint8_t> png,
                                                   std::uint32_t size);

// The embedded icon at the system's size, or none: a failure only costs the icon.
std::optional<framework::Icon> default_icon(int system_size);

}  // namespace tovalo
