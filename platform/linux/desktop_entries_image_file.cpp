/*
 * Turns a file path or a block of bytes into an image stream, once its leading bytes are
 * recognised as an image type. The type is sniffed a single time and stored in the stream, so a
 * file's extension plays no part. A file stream owns its descriptor and a memory stream owns its
 * bytes. Reads on either start at the beginning of the image each time; there is no read position
 * to advance.
 */
#include "desktop_entries_image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace tovalo::platform {

namespace {

// Also limits SVG detection: "<svg" has to appear within these bytes.
constexpr size_t kSniffBytes = 512;

OsError errno_error(int error) { return {std::strerror(error), static_cast<uint32_t>(error)}; }

// The size is checked before the iterator moves, so a short input is simply no match: "WEBP" at 8
// needs 12 bytes. The cast matters where char is signed, as '\x89' would otherwise be negative and
// never equal the byte 0x89.
bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix, size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<long>(at),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Skips a byte order mark and white space, then wants a "<" first and "<svg" anywhere after, so an
// XML declaration or a comment may come before the root element.
bool looks_like_svg(std::span<const uint8_t> head) {
  std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || text[start] != '<') return false;
  return text.find("<svg") != std::string_view::npos;
}

// Reads up to count bytes from the start of the file.
tl::expected<std::vector<uint8_t>, OsError> read_start(int fd, uint64_t count) {
  // The whole count is allocated up front, so callers limit it to the file's size first.
  std::vector<uint8_t> out(count);
  size_t got = 0;
  while (got < out.size()) {
    // pread takes its own offset and leaves the descriptor's alone, which makes repeated reads
    // start at byte 0. A short read just goes round the loop again.
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::unexpected(errno_error(errno));
    if (n == 0) break;  // the file shrank since it was opened
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

// Takes over the descriptor and closes it on destruction; whoever constructs it must not close it
// too.
class FileImageStream final : public ImageStream {
 public:
  FileImageStream(int fd, uint64_t size, std::string type)
      : fd_(fd), size_(size), type_(std::move(type)) {}
  ~FileImageStream() override { ::close(fd_); }

  uint64_t size() override { return size_; }
  tl::expected<std::string, OsError> content_type() override { return type_; }
  tl::expected<std::vector<uint8_t>, OsError> read(uint32_t count) override {
    // Limited to the size at opening, so a file that has grown since isn't read further.
    return read_start(fd_, std::min<uint64_t>(count, size_));
  }

 private:
  int fd_;
  uint64_t size_;
  std::string type_;
};

class MemoryImageStream final : public ImageStream {
 public:
  MemoryImageStream(std::vector<uint8_t> bytes, std::string type)
      : bytes_(std::move(bytes)), type_(std::move(type)) {}
  uint64_t size() override { return bytes_.size(); }
  tl::expected<std::string, OsError> content_type() override { return type_; }
  tl::expected<std::vector<uint8_t>, OsError> read(uint32_t count) override {
    // Asking for more than there is returns all of it; without the limit the end iterator would
    // pass the vector's end.
    size_t n = std::min<size_t>(count, bytes_.size());
    return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
  }

 private:
  std::vector<uint8_t> bytes_;
  std::string type_;
};

}  // namespace

std::optional<std::string> sniff_image_type(std::span<const uint8_t> head) {
  if (starts_with(head, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts_with(head, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return "image/gif";
  if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) return "image/webp";
  // Two letters alone would match ordinary text, so the length of a BMP file header is required as
  // well.
  if (starts_with(head, "BM") && head.size() >= 14) return "image/bmp";
  // The explicit length is needed because the literal starts with a NUL: measured as a C string it
  // would be empty and match everything. An icon file that counts no images is refused.
  if (head.size() >= 6 && starts_with(head, std::string_view("\0\0\1\0", 4)) &&
      (head[4] != 0 || head[5] != 0))
    return "image/x-icon";
  if (looks_like_svg(head)) return "image/svg+xml";
  return std::nullopt;
}

tl::expected<std::unique_ptr<ImageStream>, OsError> open_image_file(
    const std::filesystem::path& path) {
  if (!path.is_absolute()) return tl::unexpected(OsError{"not an absolute path", EINVAL});
  // Checked before opening too: opening some devices has effects of its own.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return tl::unexpected(errno_error(errno));
  if (!S_ISREG(before.st_mode)) return tl::unexpected(OsError{"not a regular file", EINVAL});
  // If the path has become a FIFO since the check, O_NONBLOCK keeps open from waiting for a
  // writer. O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
  // descriptor out of programs started later.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(errno_error(errno));
  struct stat st {};
  // Checks the file actually opened; a different inode or device means the path was switched
  // between stat and open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != before.st_ino ||
      st.st_dev != before.st_dev) {
    ::close(fd);
    return tl::unexpected(OsError{"not a regular file", EINVAL});
  }
  if (st.st_size <= 0) {
    ::close(fd);
    return tl::unexpected(OsError{"empty file", EINVAL});
  }
  auto size = static_cast<uint64_t>(st.st_size);
  auto head = read_start(fd, std::min<uint64_t>(kSniffBytes, size));
  auto type = head ? sniff_image_type(*head) : std::nullopt;
  // No stream owns the descriptor yet, so it is closed here. A failed read reports its own error
  // rather than "not an image".
  if (!type) {
    ::close(fd);
    return tl::unexpected(head ? OsError{"not an image", EINVAL} : head.error());
  }
  return std::make_unique<FileImageStream>(fd, size, *type);
}

tl::expected<std::unique_ptr<ImageStream>, OsError> image_from_bytes(std::vector<uint8_t> bytes) {
  // span::first must not exceed the span, hence the minimum. Empty input has no type and is
  // refused.
  auto type = sniff_image_type(std::span(bytes).first(std::min(bytes.size(), kSniffBytes)));
  if (!type) return tl::unexpected(OsError{"not an image", EINVAL});
  return std::make_unique<MemoryImageStream>(std::move(bytes), *type);
}

}  // namespace tovalo::platform
