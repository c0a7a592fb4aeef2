#pragma once
// Captures as the pages take them: "data:image/jpeg;base64," and the JPEG file.

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

#include "screen/image.hpp"

namespace tovalo::screen {

// A baseline JFIF file at the quality (1 to 100): YCbCr with no chroma subsampling and no
// other markers, in standard padded base64 without line breaks. The encoder's error text
// otherwise; an encoder failure never ends the process.
tl::expected<std::string, std::string> jpeg_data_url(const RgbImage& image, uint8_t quality);

}  // namespace tovalo::screen
