/*
 * Checks the icon code from its smallest steps up: picking a size, filling alpha from a mask,
 * swapping blue and red, joining these over a pair of bitmaps, and decoding the embedded PNG.
 * Pixels are four bytes each, BGRA until the swap and RGBA after it. The last test ties the
 * decoded image to the one the context carries.
 */
#include "context/icon.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "context/context.hpp"

namespace tovalo {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Icon, SizeFallsBackTo32) {
  const struct {
    int system;
    // The lowest int is a subtraction because 2147483648 doesn't fit an int. A plain cast of a
    // negative to unsigned would give a huge size, hence 32 for these.
    std::uint32_t want;
  } cases[] = {{0, 32}, {-1, 32}, {-2147483647 - 1, 32}, {1, 1}, {48, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    EXPECT_EQ(icon_size(c.system), c.want);
  }
}

TEST(Icon, MaskGivesAlphaOnlyWhenEveryPixelIsTransparent) {
  const struct {
    const char* name;
    // The mask also has four bytes per pixel. In the last case the 7 in the second pixel stops the
    // fill, so the first pixel keeps alpha 0 although its mask byte 0 would otherwise make it 255.
    Bytes bgra, mask, want;
  } cases[] = {
      {"all transparent: clear mask opaque, set mask transparent",
       {1, 2, 3, 0, 4, 5, 6, 0},
       {0, 9, 9, 9, 255, 0, 0, 0},
       {1, 2, 3, 255, 4, 5, 6, 0}},
      {"only the mask's first byte counts", {1, 2, 3, 0}, {0, 255, 255, 255}, {1, 2, 3, 255}},
      {"one pixel with alpha keeps every alpha",
       {1, 2, 3, 0, 4, 5, 6, 7},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {1, 2, 3, 0, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fill works in place and the cases are const, so each one gets a copy.
    Bytes pixels = c.bgra;
    apply_mask_alpha(pixels, c.mask);
    EXPECT_EQ(pixels, c.want);
  }
}

TEST(Icon, SwapsBlueAndRed) {
  Bytes pixels = {1, 2, 3, 4, 10, 20, 30, 40};
  swap_red_blue(pixels);
  EXPECT_EQ(pixels, (Bytes{3, 2, 1, 4, 30, 20, 10, 40}));
}

TEST(Icon, FromBitmaps) {
  // 2 x 2, all transparent: alpha comes from the mask, then BGRA becomes RGBA.
  IconBitmaps bitmaps{Bytes{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0},
                      Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 2};
  auto icon = icon_from_bitmaps(bitmaps, 2);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->height, 2u);
  EXPECT_EQ(icon->rgba, (Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 255, 12, 11, 10, 0}));
}

TEST(Icon, FromBitmapsFailures) {
  auto mono = icon_from_bitmaps({std::nullopt, Bytes(16), 2}, 2);
  ASSERT_FALSE(mono);
  EXPECT_EQ(mono.error(), "monochrome icons are not supported");

  EXPECT_FALSE(icon_from_bitmaps({Bytes(16), Bytes(16), 1}, 2)) << "fewer rows than the height";
  // 12 bytes are three pixels, while 2 x 2 needs 16 bytes.
  EXPECT_FALSE(icon_from_bitmaps({Bytes(12), Bytes(16), 2}, 2)) << "short colour bitmap";
}

TEST(Icon, EmbeddedIconDecodes) {
  auto icon = default_icon(0);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  // A tile with rounded corners, opaque and far from black in its middle: the tray shows this
  // image where the icon theme can't, on dark panels as on light ones.
  EXPECT_EQ(icon->rgba[3], 0);
  // Row 16, column 16: pixel 528, so its bytes start at 2112, with green at +1 and alpha at +3.
  const size_t centre = (16 * 32 + 16) * 4;
  EXPECT_EQ(icon->rgba[centre + 3], 255);
  EXPECT_GT(icon->rgba[centre + 1], 96) << "green";
}

TEST(Icon, FailureMeansNoIcon) {
  // The embedded file is 32 x 32; another system size has no matching image.
  EXPECT_FALSE(default_icon(48));
  EXPECT_FALSE(decode_png_icon({}, 32));
  const Bytes junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decode_png_icon(junk, 32));
  auto png = app_icon_png();
  EXPECT_FALSE(decode_png_icon(png.subspan(0, png.size() / 2), 32)) << "truncated";
}

TEST(Icon, ContextCarriesTheIcon) {
  auto context = build_context({});
  ASSERT_TRUE(context.default_icon);
  EXPECT_EQ(context.default_icon->rgba, default_icon(0)->rgba);
}

}  // namespace
}  // namespace tovalo
