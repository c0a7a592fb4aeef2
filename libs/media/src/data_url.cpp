#include "media/data_url.hpp"

#include <openssl/evp.h>

namespace tovalo::media {

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  // EVP_EncodeBlock writes one unbroken line; its streaming sibling would wrap at 64 columns.
  // It takes an int length, so encode in slices that keep the padding at the very end.
  constexpr size_t kSlice = 3 * (1 << 20);
  size_t written = 0;
  for (size_t at = 0; at < bytes.size(); at += kSlice) {
    size_t n = std::min(kSlice, bytes.size() - at);
    written +=
        static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                            bytes.data() + at, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::optional<std::string> image_data_url(std::string_view media_type,
                                          std::span<const uint8_t> bytes, size_t max_bytes) {
  if (bytes.empty() || bytes.size() > max_bytes) return std::nullopt;
  std::string out = "data:";
  out += media_type;
  out += ";base64,";
  out += base64_encode(bytes);
  return out;
}

}  // namespace tovalo::media
