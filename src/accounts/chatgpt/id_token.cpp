/*
 * Decides whether an ID token can be believed, using only the key set and expected values it is
 * handed; nothing here goes to the network. `check_id_token` splits the token, picks the signing
 * key, builds an OpenSSL key from it and verifies the signature, and only then decodes the claims
 * and compares them. `key_set_location` serves the earlier step of finding the key set. The first
 * failed check ends the work with its own text.
 */
#include "accounts/chatgpt/id_token.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <optional>

#include "base/provider_json.hpp"
#include "net/random.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

using Unexpected = tl::unexpected<std::string>;

// Views into the caller's token, which must outlive them. `signed_part` is the header and claims
// with the dot between them, still encoded, because the signature covers those exact bytes.
struct Parts {
  std::string_view header, claims, signature, signed_part;
};

// For "aa.bb.cc" the dots are at 2 and 5: the claims start at 3 with length 5 - 2 - 1 = 2, the
// signature starts at 6, and the signed part is "aa.bb". One dot or three give nullopt; empty
// parts pass here and are left to the later steps.
std::optional<Parts> split_token(std::string_view token) {
  auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return std::nullopt;
  return Parts{token.substr(0, first), token.substr(first + 1, second - first - 1),
               token.substr(second + 1), token.substr(0, second)};
}

// `what` opens the error text, so the caller can tell the header from the claims.
tl::expected<base::Json, std::string> decode_object(std::string_view part, const char* what) {
  auto bytes = http::base64url_decode(part);
  if (!bytes) return Unexpected(std::string(what) + " is not base64url");
  auto json = base::parse_provider_json(*bytes);
  if (json.is_discarded() || !json.is_object())
    return Unexpected(std::string(what) + " is not a JSON object");
  return json;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

tl::expected<Pkey, std::string> rsa_key(const base::Json& jwk) {
  auto kty = jwk.find("kty");
  if (kty == jwk.end() || !kty->is_string() || *kty != "RSA")
    return Unexpected("the signing key is not an RSA key");
  auto n_text = jwk.find("n"), e_text = jwk.find("e");
  if (n_text == jwk.end() || !n_text->is_string() || e_text == jwk.end() || !e_text->is_string())
    return Unexpected("the signing key lacks its modulus or exponent");
  auto n = http::base64url_decode(n_text->get<std::string>());
  auto e = http::base64url_decode(e_text->get<std::string>());
  if (!n || !e || n->empty() || e->empty()) return Unexpected("the signing key is malformed");

  // Reads the bytes as a big-endian number, the order a JWK uses: the common exponent "AQAB"
  // decodes to 01 00 01, which is 65537.
  auto bn = [](const std::string& bytes) {
    return BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<int>(bytes.size()), nullptr);
  };
  BIGNUM* bn_n = bn(*n);
  BIGNUM* bn_e = bn(*e);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  // The chain stops at the first failure, and the allocations are tested before use. Cleanup then
  // runs on success and failure alike, as these free functions accept null. The numbers must live
  // until `OSSL_PARAM_BLD_to_param` has run, since the builder only refers to them before that.
  bool ok = bn_n && bn_e && build && ctx &&
            OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, bn_n) == 1 &&
            OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, bn_e) == 1 &&
            (params = OSSL_PARAM_BLD_to_param(build)) != nullptr &&
            EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(bn_n);
  BN_free(bn_e);
  if (!ok) {
    EVP_PKEY_free(key);
    return Unexpected("the signing key is malformed");
  }
  // Ownership passes to the smart pointer, which frees the key through `PkeyFree`.
  return Pkey(key);
}

bool verify_rs256(EVP_PKEY* key, std::string_view data, std::string_view signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Compared with 1 because OpenSSL may also return a negative value on errors, which would
  // otherwise count as true.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                             signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                             data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace

tl::expected<std::string, std::string> key_set_location(const base::Json& discovery,
                                                        std::string_view issuer) {
  // For a document that isn't an object, `uri` is only a placeholder; the test below stops before
  // reading it.
  auto uri = discovery.is_object() ? discovery.find("jwks_uri") : discovery.end();
  if (!discovery.is_object() || uri == discovery.end() || !uri->is_string())
    return Unexpected("no key set published");
  auto location = uri->get<std::string>();
  if (!location.starts_with(std::string(issuer) + "/"))
    return Unexpected("key set is on an unexpected host");
  return location;
}

tl::expected<base::Json, std::string> check_id_token(std::string_view token,
                                                     const base::Json& key_set,
                                                     const IdTokenCheck& check) {
  if (!key_set.is_object() || !key_set.contains("keys") || !key_set["keys"].is_array())
    return Unexpected("the key set has no keys array");
  // One malformed entry refuses the whole set, even when the token names another key. The loops
  // below can then treat entries as objects.
  for (const auto& key : key_set["keys"])
    if (!key.is_object() || !key.contains("kty") || !key["kty"].is_string())
      return Unexpected("the key set holds a value that is not a key");

  auto parts = split_token(token);
  if (!parts) return Unexpected("the ID token is not three parts");
  auto header = decode_object(parts->header, "the token header");
  if (!header) return Unexpected(header.error());

  // Points into `key_set`, so nothing is copied. Without a `kid` in the header the first key is
  // taken; with one, the first equal `kid` wins, and no match means an unknown key, never a
  // fallback.
  const base::Json* chosen = nullptr;
  auto kid = header->find("kid");
  for (const auto& key : key_set["keys"]) {
    if (kid == header->end()) {
      chosen = &key;
      break;
    }
    auto key_kid = key.find("kid");
    if (key_kid != key.end() && *key_kid == *kid) {
      chosen = &key;
      break;
    }
  }
  if (!chosen) return Unexpected("unknown signing key");
  auto key = rsa_key(*chosen);
  if (!key) return Unexpected(key.error());

  // The algorithm is fixed here, not chosen by the token: a header saying "none" or "HS256" is
  // refused before the signature is tried.
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string() || *alg != "RS256")
    return Unexpected("the token is not signed with RS256");
  auto signature = http::base64url_decode(parts->signature);
  if (!signature || !verify_rs256(key->get(), parts->signed_part, *signature))
    return Unexpected("the token's signature does not verify");

  // Decoded only after the signature holds, so no unsigned claim influences the result.
  auto claims = decode_object(parts->claims, "the token claims");
  if (!claims) return Unexpected(claims.error());
  auto exp = claims->find("exp");
  if (exp == claims->end() || !exp->is_number()) return Unexpected("the token has no expiry");
  // With `now` at 1000 and the leeway of 5, an `exp` of 995 still passes and 994 is refused.
  // Reading it as a double admits fractional times.
  if (exp->get<double>() < static_cast<double>(check.now - kExpiryLeeway))
    return Unexpected("the token has expired");
  auto iss = claims->find("iss");
  if (iss == claims->end() || !iss->is_string() || *iss != check.issuer)
    return Unexpected("the token is from another issuer");
  auto aud = claims->find("aud");
  // `aud` may be one string or an array; in an array one matching entry is enough, and non-string
  // entries are skipped. A missing claim or another type leaves this false.
  bool audience = false;
  if (aud != claims->end() && aud->is_string()) audience = *aud == check.client_id;
  if (aud != claims->end() && aud->is_array())
    for (const auto& a : *aud) audience = audience || (a.is_string() && a == check.client_id);
  if (!audience) return Unexpected("the token is for another audience");

  // A correctly signed token from another sign-in fails here, as its nonce differs from the one
  // expected.
  auto nonce = claims->find("nonce");
  if (nonce == claims->end() || !nonce->is_string() || *nonce != check.nonce)
    return Unexpected("nonce mismatch");
  return std::move(*claims);
}

}  // namespace tovalo::accounts::chatgpt
