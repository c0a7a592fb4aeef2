// The JPEG data URLs: their form, what a reference decoder reads from them, and failures that
// come back as text.

#include "screen/jpeg_data_url.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "decoded_jpeg.hpp"

namespace tovalo::screen {
namespace {

using testing::data_url_bytes;
using testing::decode_jpeg;

// Red follows x, green follows y and blue is fixed, so swapped axes or channels would show as
// large differences. Integer division keeps the top value under 255: at w = 320 the last column is
// 319 * 255 / 320 = 254.
RgbImage gradient(uint32_t w, uint32_t h) {
  RgbImage image{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * w + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / w);
      p[1] = static_cast<uint8_t>(y * 255 / h);
      p[2] = 90;
    }
  return image;
}

TEST(JpegDataUrl, BaselineJfifWithoutSubsamplingOrOtherMarkers) {
  const RgbImage image = gradient(320, 180);
  auto url = jpeg_data_url(image, 70);
  ASSERT_TRUE(url) << url.error();
  // Standard base64 on one line: no line breaks, and none of the '-' and '_' of the URL alphabet.
  EXPECT_EQ(url->find_first_of("\r\n -_"), std::string::npos);
  auto file = data_url_bytes(*url);
  ASSERT_TRUE(file);

  // SOI, then the JFIF APP0 segment first.
  ASSERT_GT(file->size(), 20u);
  EXPECT_EQ((*file)[0], 0xFF);
  EXPECT_EQ((*file)[1], 0xD8);
  EXPECT_EQ((*file)[2], 0xFF);
  EXPECT_EQ((*file)[3], 0xE0);
  // Bytes 4 and 5 hold the segment length, so the identifier starts at 6. The explicit 5 keeps its
  // closing NUL in the string.
  EXPECT_EQ(std::string(file->begin() + 6, file->begin() + 11), std::string("JFIF\0", 5));
  // Walk the segments up to the scan: a baseline frame (SOF0), no other APPn (no metadata).
  bool baseline = false;
  // A segment's big-endian length counts its own two bytes but not the marker, hence 2 + length:
  // an APP0 of length 16 at 2 leads to 20. The walk must stop at the scan, whose coded data has no
  // such lengths.
  for (size_t at = 2; at + 4 <= file->size();) {
    ASSERT_EQ((*file)[at], 0xFF) << at;
    const uint8_t marker = (*file)[at + 1];
    if (marker == 0xDA) break;  // start of scan
    EXPECT_FALSE((marker >= 0xE1 && marker <= 0xEF) || marker == 0xFE)
        << "metadata: " << std::hex << int{marker};
    // C4, C8 and CC lie in the same range but don't start a frame, so they are let through.
    EXPECT_FALSE(marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                 marker != 0xCC)
        << "not baseline: " << std::hex << int{marker};
    if (marker == 0xC0) baseline = true;
    at += 2 + ((size_t{(*file)[at + 2]} << 8) | (*file)[at + 3]);
  }
  EXPECT_TRUE(baseline);

  auto decoded = decode_jpeg(*file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 320);
  EXPECT_EQ(decoded->height, 180);
  EXPECT_EQ(decoded->subsampling, TJSAMP_444);
  // JPEG is lossy, so the largest error of a single channel is bounded instead of asking for equal
  // pixels.
  int worst = 0;
  for (size_t i = 0; i < image.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int{decoded->rgb[i]} - int{image.pixels[i]}));
  EXPECT_LE(worst, 24);
}

TEST(JpegDataUrl, QualityChangesTheFile) {
  const RgbImage image = gradient(200, 120);
  auto low = jpeg_data_url(image, 10);
  auto high = jpeg_data_url(image, 95);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());
}

TEST(JpegDataUrl, EncoderFailuresComeBackAsText) {
  // The second image claims 4 x 4, which needs 48 bytes, but carries 10.
  const struct {
    const char* name;
    RgbImage image;
  } kCases[] = {
      {"empty image", RgbImage{}},
      {"pixels missing", RgbImage{4, 4, std::vector<uint8_t>(10)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto url = jpeg_data_url(c.image, 80);
    ASSERT_FALSE(url);
    EXPECT_FALSE(url.error().empty());
  }
}

}  // namespace
}  // namespace tovalo::screen
