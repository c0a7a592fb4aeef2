#pragma once
// A token issuer made at test time: an RSA-2048 key, its key set, and compact tokens with any
// header and claims, signed RS256, RS512, HS256 or not at all.

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tovalo::testing {

class JwtIssuer {
 public:
  JwtIssuer();
  ~JwtIssuer();
  JwtIssuer(const JwtIssuer&) = delete;
  JwtIssuer& operator=(const JwtIssuer&) = delete;

  // {"kty":"RSA","kid":kid,"use":"sig","alg":"RS256","n":...,"e":...}
  base::Json jwk(std::string_view kid) const;
  std::string private_key_pem() const;

  // The header's alg picks the signature: RS256, RS512, HS256 (with `hmac_secret`) or none.
  std::string mint(const base::Json& header, const base::Json& claims,
                   std::string_view hmac_secret = "secret") const;

 private:
  void* key_;  // EVP_PKEY
};

}  // namespace tovalo::testing
