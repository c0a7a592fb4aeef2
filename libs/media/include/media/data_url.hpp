#pragma once
// Images as the web pages take them: "data:{type};base64,{standard base64 with padding}".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovalo::media {

// RFC 4648 alphabet with "+" and "/", padded with "=", no line breaks.
std::string base64_encode(std::span<const uint8_t> bytes);

// None for no bytes or more than max_bytes.
std::optional<std::string> image_data_url(std::string_view media_type,
                                          std::span<const uint8_t> bytes, size_t max_bytes);

}  // namespace tovalo::media
