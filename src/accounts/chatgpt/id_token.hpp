#pragma once
// The check of the ID token a sign-in returns: RS256 only, the key from the sign-in host's own
// key set, and the exp (5 s of leeway), iss, aud and nonce claims.

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "base/json.hpp"

namespace tovalo::accounts::chatgpt {

inline constexpr char kVerifyPrefix[] = "couldn't verify the sign-in: ";
inline constexpr int64_t kExpiryLeeway = 5;

// The key-set location a discovery document names, when it lies under the issuer: the issuer
// followed by "/", so a longer host name, a port or a user part is refused before any request.
// Errors are details without the prefix.
tl::expected<std::string, std::string> key_set_location(const base::Json& discovery,
                                                        std::string_view issuer);

struct IdTokenCheck {
  std::string_view issuer;
  std::string_view client_id;
  std::string_view nonce;
  int64_t now = 0;  // seconds since the Unix epoch
};

// The token's claims, or the detail of what failed (without the prefix).
tl::expected<base::Json, std::string> check_id_token(std::string_view token,
                                                     const base::Json& key_set,
                                                     const IdTokenCheck& check);

}  // namespace tovalo::accounts::chatgpt
