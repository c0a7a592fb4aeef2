// Reducing captures: the sizes, the triangle filter and the alpha channel.

#include "screen/fit_within.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovalo::screen {
namespace {

TEST(FitWithin, SizesOfCommonScreens) {
  const struct {
    uint32_t width, height;
    FittedSize full, preview;
  } kCases[] = {
      {2560, 1440, {1600, 900}, {320, 180}},
      {3840, 2160, {1600, 900}, {320, 180}},
      {1920, 1080, {1600, 900}, {320, 180}},
      {1920, 1200, {1600, 1000}, {320, 200}},
      {1080, 1920, {900, 1600}, {180, 320}},  // portrait
      {3440, 1440, {1600, 670}, {320, 134}},
      {1601, 900, {1600, 899}, {320, 180}},  // one pixel too wide
      {1600, 900, {1600, 900}, {320, 180}},  // exactly at the limit: kept
      {1366, 768, {1366, 768}, {320, 180}},  // never enlarged
      {1280, 1024, {1280, 1024}, {320, 256}},
      {3000, 2, {1600, 1}, {320, 1}},  // no side becomes 0
      {200, 100, {200, 100}, {200, 100}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(fitted_size(c.width, c.height, 1600), c.full);
    EXPECT_EQ(fitted_size(c.width, c.height, 320), c.preview);
  }
}

RgbImage solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage image{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  for (size_t i = 0; i < image.pixels.size(); i += 3) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
  }
  return image;
}

TEST(FitWithin, ReducedImageHasTheFittedSizeAndKeepsAUniformColour) {
  const RgbImage out = fit_within(solid(1920, 1080, 12, 130, 250), 320);
  ASSERT_EQ(out.width, 320u);
  ASSERT_EQ(out.height, 180u);
  ASSERT_EQ(out.pixels.size(), 320u * 180 * 3);
  for (size_t i = 0; i < out.pixels.size(); i += 3) {
    ASSERT_EQ(out.pixels[i], 12) << i;
    ASSERT_EQ(out.pixels[i + 1], 130) << i;
    ASSERT_EQ(out.pixels[i + 2], 250) << i;
  }
}

// Point sampling would skip most source pixels at a reduction of 6; a triangle whose footprint
// widens with the reduction lets a single bright pixel show wherever it is.
TEST(FitWithin, EverySourcePixelContributes) {
  for (uint32_t y = 0; y < 24; y += 5) {
    for (uint32_t x = 0; x < 24; ++x) {
      SCOPED_TRACE(::testing::Message() << "dot at " << x << "," << y);
      RgbImage image = solid(24, 24, 0, 0, 0);
      const size_t at = (size_t{y} * 24 + x) * 3;
      std::fill_n(image.pixels.begin() + at, 3, 255);
      const RgbImage out = fit_within(image, 4);
      ASSERT_EQ(out.width, 4u);
      EXPECT_TRUE(
          std::any_of(out.pixels.begin(), out.pixels.end(), [](uint8_t v) { return v > 0; }));
    }
  }
}

TEST(FitWithin, FittingImageIsKeptAndAlphaIsDroppedWithoutBlending) {
  platform::RgbaImage image{2, 1, {10, 20, 30, 0, 200, 100, 50, 128}};
  const RgbImage out = fit_within(image, 1600);
  EXPECT_EQ(out.width, 2u);
  EXPECT_EQ(out.height, 1u);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{10, 20, 30, 200, 100, 50}));
}

}  // namespace
}  // namespace tovalo::screen
