/*
 * Captures the monitor near a given point and returns it as two JPEG data URLs, one full and one
 * preview, each fitted to its own limit. The area is checked before the capture and the pixel
 * buffer after it, so the resizes only see a picture of consistent size. Both images come from one
 * shared native picture, and the helper thread is joined before either result is examined.
 */
#include "screen/capture_monitor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "screen/fit_within.hpp"
#include "screen/jpeg_data_url.hpp"

namespace tovalo::screen {

namespace {

// Stays at the maximum, since adding one there would be signed overflow.
int32_t one_further(int32_t v) { return v == std::numeric_limits<int32_t>::max() ? v : v + 1; }

}  // namespace

tl::expected<CaptureImages, std::string> capture_monitor(platform::ScreenCapture& screen, int32_t x,
                                                         int32_t y) {
  // The lookup uses the pixel one right and one down: (0, 0) asks for (1, 1).
  auto area = screen.monitor_at(one_further(x), one_further(y));
  if (!area) return tl::unexpected("couldn't find the screen: " + area.error());

  // Widening comes before the subtraction, as the distance between two 32-bit edges may not fit in
  // 32 bits.
  const int64_t width = int64_t{area->right} - area->left;
  const int64_t height = int64_t{area->bottom} - area->top;
  if (width <= 0 || height <= 0)
    return tl::unexpected(std::string("couldn't capture the screen: the screen has no area"));
  if (uint64_t(width) * uint64_t(height) > kMaxCapturePixels)
    return tl::unexpected(fmt::format(
        "couldn't capture the screen: the screen is too large to capture ({}×{})", width, height));

  auto picture = screen.capture(*area);
  if (!picture) return tl::unexpected("couldn't capture the screen: " + picture.error());
  // Four bytes per pixel are required: 1920×1080 must come with exactly 8,294,400.
  if (picture->width == 0 || picture->height == 0 ||
      picture->pixels.size() != size_t{picture->width} * picture->height * 4)
    return tl::unexpected(std::string("couldn't capture the screen: ") +
                          platform::kGetRgbaDataFailed);

  const RgbImage native = drop_alpha(std::move(*picture));
  // The two images are made side by side: the resizes take most of the time, and each reads
  // only the shared native picture.
  tl::expected<std::string, std::string> preview = tl::unexpected(std::string());
  // An exception leaving a thread's function would terminate the program, so it is kept here and
  // rethrown by the caller after the join.
  std::exception_ptr preview_failure;
  auto make_preview = [&] {
    try {
      preview = jpeg_data_url(fit_within(native, kPreviewLimit), kPreviewQuality);
    } catch (...) {
      preview_failure = std::current_exception();
    }
  };
  std::thread beside;
  try {
    beside = std::thread(make_preview);
  } catch (const std::system_error&) {  // no thread to be had: one after the other
    make_preview();
  }
  tl::expected<std::string, std::string> full = tl::unexpected(std::string());
  std::exception_ptr full_failure;
  // Caught so that the join below still runs; destroying a joinable thread also terminates the
  // program.
  try {
    full = jpeg_data_url(fit_within(native, kFullLimit), kFullQuality);
  } catch (...) {
    full_failure = std::current_exception();
  }
  // Not joinable when the preview was made inline. The join also completes the thread's writes
  // before they are read below.
  if (beside.joinable()) beside.join();
  // The full image's failure goes first, so which error is reported doesn't depend on thread
  // timing.
  if (full_failure) std::rethrow_exception(full_failure);
  if (!full) return tl::unexpected(full.error());
  if (preview_failure) std::rethrow_exception(preview_failure);
  if (!preview) return tl::unexpected(preview.error());
  return CaptureImages{std::move(*full), std::move(*preview)};
}

}  // namespace tovalo::screen
