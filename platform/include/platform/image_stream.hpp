#pragma once
// A readable image, such as a cover or an app logo, whose size is known before it is read.

#include <cstdint>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "platform/os_error.hpp"

namespace tovalo::platform {

class ImageStream {
 public:
  virtual ~ImageStream() = default;

  virtual uint64_t size() = 0;
  // The media type, such as "image/png".
  virtual tl::expected<std::string, OsError> content_type() = 0;
  // Reads `count` bytes from the start, or fewer when the stream holds fewer.
  virtual tl::expected<std::vector<uint8_t>, OsError> read(uint32_t count) = 0;
};

}  // namespace tovalo::platform
