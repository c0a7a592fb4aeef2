/*
 * Compresses an RGB picture with TurboJPEG and returns the file as base64 behind a data URL
 * prefix, or the error text.
 */
#include "screen/jpeg_data_url.hpp"

#include <turbojpeg.h>

#include <memory>
#include <span>

#include "media/data_url.hpp"

namespace tovalo::screen {

namespace {

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferFreer {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

constexpr char kPrefix[] = "data:image/jpeg;base64,";

}  // namespace

tl::expected<std::string, std::string> jpeg_data_url(const RgbImage& image, uint8_t quality) {
  // TurboJPEG's own error manager returns from a failed call instead of exiting, as libjpeg's
  // default one would.
  std::unique_ptr<void, HandleCloser> encoder(tjInitCompress());
  if (!encoder) return tl::unexpected(std::string(tjGetErrorStr2(nullptr)));
  // The encoder gets a bare pointer and the two sides, so it would read past the end of a shorter
  // buffer.
  if (image.pixels.size() != size_t{image.width} * image.height * 3)
    return tl::unexpected(std::string("the image's pixels don't match its size"));
  // A null pointer makes TurboJPEG allocate the output itself, which is why the buffer goes back
  // through tjFree.
  unsigned char* file = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(encoder.get(), image.pixels.data(), static_cast<int>(image.width),
                                 static_cast<int>(image.width * 3), static_cast<int>(image.height),
                                 TJPF_RGB, &file, &size, TJSAMP_444, quality, 0);
  // Takes ownership before the status check, so a buffer left by a failed call is freed too.
  std::unique_ptr<unsigned char, BufferFreer> owned(file);
  if (status != 0) return tl::unexpected(std::string(tjGetErrorStr2(encoder.get())));
  std::string out(kPrefix);
  out += media::base64_encode(std::span<const uint8_t>(file, size));
  return out;
}

}  // namespace tovalo::screen
