/*
 * Turns random bytes into URL-safe tokens and derives the PKCE challenge from its verifier.
 */
#include "accounts/oauth.hpp"

#include <openssl/evp.h>

namespace tovalo::accounts {

std::string random_token(const http::RandomSource& random, size_t bytes) {
  return http::base64url_encode(random(bytes));
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
  // Encodes the 32 raw digest bytes, not their hex form, as S256 requires.
  return http::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

PkcePair pkce_pair(const http::RandomSource& random) {
  PkcePair pair;
  // 48 bytes give 64 characters, within PKCE's 43 to 128.
  pair.verifier = random_token(random, 48);
  pair.challenge = pkce_challenge(pair.verifier);
  return pair;
}

}  // namespace tovalo::accounts
