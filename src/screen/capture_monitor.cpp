#include "screen/capture_monitor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "screen/fit_within.hpp"
#include "screen/jpeg_data_url.hpp"

namespace tovalo::screen {

namespace {

int32_t one_further(int32_t v) { return v == std::numeric_limits<int32_t>::max() ? v : v + 1; }

}  // namespace

tl::expected<CaptureImages, std::string> capture_monitor(platform::ScreenCapture& screen, int32_t x,
                                                         int32_t y) {
  auto area = screen.monitor_at(one_further(x), one_further(y));
  if (!area) return tl::unexpected("couldn't find the screen: " + area.error());

  const int64_t width = int64_t{area->right} - area->left;
  const int64_t height = int64_t{area->bottom} - area->top;
  if (width <= 0 || height <= 0)
    return tl::unexpected(std::string("couldn't capture the screen: the screen has no area"));
  if (uint64_t(width) * uint64_t(height) > kMaxCapturePixels)
    return tl::unexpected(fmt::format(
        "couldn't capture the screen: the screen is too large to capture ({}×{})", width, height));

  auto picture = screen.capture(*area);
  if (!picture) return tl::unexpected("couldn't capture the screen: " + picture.error());
  if (picture->width == 0 || picture->height == 0 ||
      picture->pixels.size() != size_t{picture->width} * picture->height * 4)
    return tl::unexpected(std::string("couldn't capture the screen: ") +
                          platform::kGetRgbaDataFailed);

  const RgbImage native = drop_alpha(std::move(*picture));
  CaptureImages out;
  auto full = jpeg_data_url(fit_within(native, kFullLimit), kFullQuality);
  if (!full) return tl::unexpected(full.error());
  out.full = std::move(*full);
  auto preview = jpeg_data_url(fit_within(native, kPreviewLimit), kPreviewQuality);
  if (!preview) return tl::unexpected(preview.error());
  out.preview = std::move(*preview);
  return out;
}

}  // namespace tovalo::screen
