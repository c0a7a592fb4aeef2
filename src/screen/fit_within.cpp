/*
 * Shrinks a picture until its longer side meets a limit and leaves smaller ones as they are; the
 * RGBA overload drops alpha first and then takes the RGB path.
 */
#include "screen/fit_within.hpp"

#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace tovalo::screen {

FittedSize fitted_size(uint32_t width, uint32_t height, uint32_t limit) {
  const uint32_t longer = std::max(width, height);
  // At limit 1600 a 3840 × 2160 picture gets scale 0.4167 and becomes 1600 × 900. A longer side of
  // 0 counts as scale 1, which avoids dividing by zero.
  const double scale = longer == 0 ? 1.0 : std::min(1.0, double(limit) / double(longer));
  auto side = [scale](uint32_t length) {
    // A 4000 × 1 picture at limit 320 has scale 0.08, so its height would round to 0 without this
    // floor.
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::round(double(length) * scale)));
  };
  if (scale == 1.0) return {width, height};
  return {side(width), side(height)};
}

RgbImage fit_within(const RgbImage& image, uint32_t limit) {
  const FittedSize size = fitted_size(image.width, image.height, limit);
  if (size.width == image.width && size.height == image.height) return image;
  RgbImage out{size.width, size.height, std::vector<uint8_t>(size_t{size.width} * size.height * 3)};
  // Plain channel values (no sRGB decoding) and no alpha: the three channels are filtered alike.
  const int ok = stbir_resize_uint8_generic(
      image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width * 3), out.pixels.data(), static_cast<int>(out.width),
      static_cast<int>(out.height), static_cast<int>(out.width * 3), 3, STBIR_ALPHA_CHANNEL_NONE, 0,
      STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  if (!ok) throw std::bad_alloc();
  return out;
}

RgbImage fit_within(const platform::RgbaImage& image, uint32_t limit) {
  return fit_within(drop_alpha(image), limit);
}

}  // namespace tovalo::screen
