/*
 * Turns a data URL back into pixels, so that tests can compare them with what was encoded.
 * decode_data_url chains the two steps, data_url_bytes for the base64 text and decode_jpeg for the
 * image, and a failure in either comes back as nullopt for the test to assert on.
 */
#pragma once
// Reading back the data URLs that the capture makes, with the reference decoder.

#include <openssl/evp.h>
#include <turbojpeg.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovalo::screen::testing {

inline constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";

// The bytes of a "data:image/jpeg;base64," URL; none for another prefix or bad base64.
inline std::optional<std::vector<uint8_t>> data_url_bytes(std::string_view url) {
  if (url.substr(0, kJpegPrefix.size()) != kJpegPrefix) return std::nullopt;
  const std::string_view text = url.substr(kJpegPrefix.size());
  // Base64 comes in groups of four characters that make three bytes each, which is also how out is
  // sized.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts each '=' as a decoded zero byte: "QUI=" gives n = 3, and taking off one
  // leaves the 2 real bytes.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  int subsampling = -1;
  std::vector<uint8_t> rgb;
};

inline std::optional<DecodedJpeg> decode_jpeg(const std::vector<uint8_t>& file) {
  tjhandle handle = tjInitDecompress();
  DecodedJpeg out;
  int colourspace = 0;
  bool ok = tjDecompressHeader3(handle, file.data(), file.size(), &out.width, &out.height,
                                &out.subsampling, &colourspace) == 0;
  if (ok) {
    // Three bytes a pixel and no gap between rows, which is what the pitch of 0 below asks for.
    out.rgb.resize(size_t(out.width) * out.height * 3);
    ok = tjDecompress2(handle, file.data(), file.size(), out.rgb.data(), out.width, 0, out.height,
                       TJPF_RGB, 0) == 0;
  }
  tjDestroy(handle);
  if (!ok) return std::nullopt;
  return out;
}

inline std::optional<DecodedJpeg> decode_data_url(std::string_view url) {
  auto bytes = data_url_bytes(url);
  if (!bytes) return std::nullopt;
  return decode_jpeg(*bytes);
}

}  // namespace tovalo::screen::testing
