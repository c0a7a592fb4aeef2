/*
 * Encrypts and decrypts blobs with AES-256-GCM and draws random keys. seal writes header, nonce,
 * ciphertext and tag into one buffer. sealed_source checks the shape and reads the source byte
 * without needing a key, so a caller can choose the key by it; open_sealed repeats that check
 * before it decrypts.
 */
#include "sealed_blob.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace tovalo::platform {

namespace {

constexpr char kMagic[] = "TVB1";
constexpr size_t kHeader = 5, kNonce = 12, kTag = 16;

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

std::optional<Key> random_key() {
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
  return key;
}

std::optional<std::string> seal(const Key& key, KeySource source, std::string_view plain) {
  // Sized up front so each part is written in place: 100 bytes of plaintext give 5 + 12 + 100 + 16
  // = 133, with the tag at offset 117.
  std::string blob(kHeader + kNonce + plain.size() + kTag, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  std::copy(kMagic, kMagic + 4, out);
  out[4] = static_cast<unsigned char>(source);
  if (RAND_bytes(out + kHeader, static_cast<int>(kNonce)) != 1) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  // The update with no output feeds in the header as authenticated data and must come before the
  // plaintext. GCM adds no padding, so the ciphertext is as long as the plaintext and the final
  // step writes nothing.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out + kHeader) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, out, static_cast<int>(kHeader)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out + kHeader + kNonce, &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + kHeader + kNonce + n, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag),
                          out + kHeader + kNonce + plain.size()) != 1)
    return std::nullopt;
  return blob;
}

std::optional<KeySource> sealed_source(std::string_view blob) {
  // Even an empty plaintext makes 33 bytes, so anything shorter is rejected; this also keeps the
  // size subtraction in open_sealed from wrapping.
  if (blob.size() < kHeader + kNonce + kTag || blob.substr(0, 4) != kMagic) return std::nullopt;
  auto source = static_cast<unsigned char>(blob[4]);
  if (source != static_cast<unsigned char>(KeySource::key_file) &&
      source != static_cast<unsigned char>(KeySource::secret_service))
    return std::nullopt;
  return static_cast<KeySource>(source);
}

std::optional<std::string> open_sealed(const Key& key, std::string_view blob) {
  if (!sealed_source(blob)) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  size_t size = blob.size() - kHeader - kNonce - kTag;
  std::string plain(size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  std::array<unsigned char, kTag> tag{};
  std::copy(in + kHeader + kNonce + size, in + blob.size(), tag.begin());
  std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  // The tag is checked only in the final step, after the plaintext has been written out, so a
  // mismatch returns none instead of the unverified bytes.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), in + kHeader) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, in, static_cast<int>(kHeader)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &n, in + kHeader + kNonce, static_cast<int>(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), tag.data()) !=
          1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n, &n) != 1) {
    std::fill(plain.begin(), plain.end(), '\0');
    return std::nullopt;
  }
  return plain;
}

}  // namespace tovalo::platform
