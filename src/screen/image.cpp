#include "screen/image.hpp"

namespace tovalo::screen {

RgbImage drop_alpha(platform::RgbaImage image) {
  RgbImage out{image.width, image.height, std::move(image.pixels)};
  const size_t count = size_t{out.width} * out.height;
  uint8_t* p = out.pixels.data();
  // Forward in place: each pixel's 3 bytes land at or before where its 4 bytes started.
  for (size_t i = 0; i < count; ++i) {
    p[i * 3] = p[i * 4];
    p[i * 3 + 1] = p[i * 4 + 1];
    p[i * 3 + 2] = p[i * 4 + 2];
  }
  out.pixels.resize(count * 3);
  return out;
}

}  // namespace tovalo::screen
