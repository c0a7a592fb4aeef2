#pragma once
// Images named by other programs (covers, icons), read without trusting the name: only a
// regular file whose first bytes are an image is read, and never more than asked for.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "platform/image_stream.hpp"

namespace tovalo::platform {

// The media type of PNG, JPEG, GIF, WebP, BMP, ICO or SVG bytes; none for anything else.
std::optional<std::string> sniff_image_type(std::span<const uint8_t> head);

// Opens the file without following it into a FIFO or a device and without blocking: it must be
// a regular, non-empty file that sniffs as an image. Only its first bytes are read here; the
// stream reads the rest on demand, at most the size found when it was opened.
tl::expected<std::unique_ptr<ImageStream>, OsError> open_image_file(
    const std::filesystem::path& path);

// Bytes already in memory; the type is sniffed, and bytes that aren't an image are refused.
tl::expected<std::unique_ptr<ImageStream>, OsError> image_from_bytes(std::vector<uint8_t> bytes);

}  // namespace tovalo::platform
