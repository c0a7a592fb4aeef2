#pragma once
// The Secret Service's encrypted transfer, "dh-ietf1024-sha256-aes128-cbc-pkcs7": a
// Diffie-Hellman exchange over the 1024-bit MODP group of RFC 2409, HKDF-SHA256 (no salt, no
// info) of the zero-padded shared secret to a 16-byte key, and AES-128-CBC with PKCS#7 padding
// and a random 16-byte IV per secret. Keeps the key off the bus in the clear.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovalo::platform {

class SecretSession {
 public:
  static constexpr char kAlgorithm[] = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

  // A fresh key pair; none when the random source or OpenSSL fails.
  static std::optional<SecretSession> start();
  SecretSession(SecretSession&&) noexcept;
  SecretSession& operator=(SecretSession&&) noexcept;
  ~SecretSession();

  // Our public value, big-endian, as the OpenSession input.
  const std::string& public_key() const { return public_key_; }
  // Takes the service's public value (OpenSession's output); false when it isn't a valid one.
  bool finish(std::string_view peer_public);

  struct Sealed {
    std::string iv, value;
  };
  std::optional<Sealed> encrypt(std::string_view plain) const;
  // None for a wrong IV, key or padding.
  std::optional<std::string> decrypt(std::string_view iv, std::string_view value) const;

 private:
  struct Keys;
  explicit SecretSession(std::unique_ptr<Keys> keys, std::string public_key);
  std::unique_ptr<Keys> keys_;
  std::string public_key_;
};

}  // namespace tovalo::platform
