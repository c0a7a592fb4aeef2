#pragma once
// An image stream whose size, type and bytes the test sets; it counts what was read.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_stream.hpp"

namespace tovalo::platform {

struct FakeImage {
  std::vector<uint8_t> bytes;
  std::optional<std::string> content_type;  // none: the type can't be read
  std::optional<uint64_t> reported_size;    // what size() says, when it isn't the byte count
  bool fail_read = false;
};

class FakeImageStream final : public ImageStream {
 public:
  FakeImageStream(FakeImage image, std::shared_ptr<std::atomic<int>> reads)
      : image_(std::move(image)), reads_(std::move(reads)) {}

  uint64_t size() override { return image_.reported_size.value_or(image_.bytes.size()); }
  tl::expected<std::string, OsError> content_type() override {
    if (!image_.content_type) return tl::unexpected(OsError{"no content type", 0x80004005});
    return *image_.content_type;
  }
  tl::expected<std::vector<uint8_t>, OsError> read(uint32_t count) override {
    if (reads_) ++*reads_;
    if (image_.fail_read) return tl::unexpected(OsError{"read failed", 0x80004005});
    size_t n = std::min<size_t>(count, image_.bytes.size());
    return std::vector<uint8_t>(image_.bytes.begin(), image_.bytes.begin() + n);
  }

 private:
  FakeImage image_;
  std::shared_ptr<std::atomic<int>> reads_;
};

}  // namespace tovalo::platform
