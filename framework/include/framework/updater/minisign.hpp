#pragma once
// minisign signatures over Ed25519: the public key, the signature file and the check of both
// the package signature and the trusted comment's global signature.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::updater {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the Ed25519 signature covers the package's BLAKE2b-512 hash
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// Each accepts the file as minisign writes it, that file in standard base64 (as build settings
// and release manifests carry it), or for the key just its base64 line.
Result<PublicKey> parse_public_key(std::string_view text);
Result<Signature> parse_signature(std::string_view text);

// Succeeds only when the key ids match, the signature holds for exactly these bytes and the
// global signature holds for the trusted comment.
Status verify_signature(const PublicKey& key, const Signature& signature, std::string_view data);

// Strict standard base64 with padding; none for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace framework::updater
