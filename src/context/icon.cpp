/*
 * Builds a tightly packed RGBA image by two routes: raw blue-green-red-alpha bitmaps are given
 * their transparency and reordered, while PNG bytes go through stb_image, which already yields
 * RGBA. default_icon sends the embedded image down the PNG route and turns an error into none. On
 * both routes the buffer ends up exactly size * size * 4 bytes long, matching the width and height
 * stored with it.
 */
#include "context/icon.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

// Static, so another user of stb_image in the program can't clash with these definitions.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace tovalo {

namespace {

constexpr std::uint32_t kFallbackIconSize = 32;
constexpr size_t kPixelBytes = 4;

}  // namespace

std::uint32_t icon_size(int system_size) {
  return system_size <= 0 ? kFallbackIconSize : static_cast<std::uint32_t>(system_size);
}

void apply_mask_alpha(std::span<std::uint8_t> bgra, std::span<const std::uint8_t> mask) {
  // Alpha is the fourth byte of a pixel. One non-zero alpha proves the channel is in use, and the
  // mask is then ignored.
  for (size_t i = 3; i < bgra.size(); i += kPixelBytes)
    if (bgra[i] != 0) return;
  // Only pixels present in both buffers are changed, so a short mask leaves the remaining ones
  // transparent.
  size_t pixels = std::min(bgra.size(), mask.size()) / kPixelBytes;
  for (size_t p = 0; p < pixels; ++p)
    bgra[p * kPixelBytes + 3] = mask[p * kPixelBytes] == 0 ? 255 : 0;
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
  // The bound i + 2 keeps an incomplete pixel at the end from being read past the span.
  for (size_t i = 0; i + 2 < pixels.size(); i += kPixelBytes) std::swap(pixels[i], pixels[i + 2]);
}

framework::Result<framework::Icon> icon_from_bitmaps(IconBitmaps bitmaps, std::uint32_t size) {
  if (!bitmaps.color) return framework::fail("monochrome icons are not supported");
  // Widened before multiplying: in 32 bits a size of 32768 would give 2^32 and wrap to 0.
  const size_t bytes = size_t{size} * size * kPixelBytes;
  if (bitmaps.rows < size || bitmaps.color->size() < bytes)
    return framework::fail(fmt::format("icon bitmap has {} of {} rows", bitmaps.rows, size));
  std::vector<std::uint8_t> pixels = std::move(*bitmaps.color);
  // The check above rules out growth, so this only cuts off surplus rows.
  pixels.resize(bytes);
  apply_mask_alpha(pixels, bitmaps.mask);
  swap_red_blue(pixels);
  return framework::Icon{std::move(pixels), size, size};
}

framework::Result<framework::Icon> decode_png_icon(std::span<const std::uint8_t> png,
                                                   std::uint32_t size) {
  // stb_image takes the length as an int, so a larger span can't be passed on.
  if (png.empty() || png.size() > static_cast<size_t>(INT32_MAX))
    return framework::fail("icon image is empty or too large");
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels,
                            static_cast<int>(kPixelBytes)),
      stbi_image_free);
  if (!pixels) return framework::fail(fmt::format("icon image: {}", stbi_failure_reason()));
  // No scaling happens here, so the embedded image has to match the requested size exactly.
  if (width != static_cast<int>(size) || height != static_cast<int>(size))
    return framework::fail(
        fmt::format("icon image is {}x{}, not {}x{}", width, height, size, size));
  const size_t bytes = size_t{size} * size * kPixelBytes;
  return framework::Icon{{pixels.get(), pixels.get() + bytes}, size, size};
}

std::optional<framework::Icon> default_icon(int system_size) {
  auto icon = decode_png_icon(app_icon_png(), icon_size(system_size));
  if (!icon) return std::nullopt;  // start-up goes on without an icon
  return std::move(*icon);
}

}  // namespace tovalo
