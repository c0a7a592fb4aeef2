#pragma once
// The OAuth pieces both sign-ins share: random tokens for state and nonce, and the PKCE pair.

#include <cstddef>
#include <string>
#include <string_view>

#include "net/random.hpp"

namespace tovalo::accounts {

// `bytes` random bytes as base64url without padding (24 bytes: 32 characters).
std::string random_token(const http::RandomSource& random, size_t bytes);

struct PkcePair {
  std::string verifier;   // 64 characters
  std::string challenge;  // 43 characters: base64url(SHA-256(verifier)), the method "S256"
};

PkcePair pkce_pair(const http::RandomSource& random);
std::string pkce_challenge(std::string_view verifier);

}  // namespace tovalo::accounts
