/*
 * Holds one freshly generated RSA key per issuer, and everything it hands out comes from that key.
 * The constructor makes the key or throws, and the destructor frees it. The other methods only
 * read it, so the public half from jwk verifies the RSA signatures that mint writes.
 */
#include "jwt_issuer.hpp"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <vector>

#include "net/random.hpp"

namespace tovalo::testing {
namespace {

EVP_PKEY* as_key(void* p) { return static_cast<EVP_PKEY*>(p); }

// The null BIGNUM makes OpenSSL allocate one, freed here after use. The bytes are big-endian
// without leading zeros: exponent 65537 is 01 00 01, which encodes as AQAB.
std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("rsa param");
  std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return http::base64url_encode(out);
}

std::string rsa_sign(EVP_PKEY* key, const EVP_MD* md, std::string_view data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t size = 0;
  std::string out;
  // The first EVP_DigestSign, with no buffer, only reports the room needed, 256 bytes for a
  // 2048-bit key. If either step fails, the result is an empty string.
  if (EVP_DigestSignInit(ctx, nullptr, md, nullptr, key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) == 1) {
    out.resize(size);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &size,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    out.resize(size);
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

}  // namespace

JwtIssuer::JwtIssuer() : key_(EVP_RSA_gen(2048)) {
  if (!key_) throw std::runtime_error("RSA key generation failed");
}

JwtIssuer::~JwtIssuer() { EVP_PKEY_free(as_key(key_)); }

base::Json JwtIssuer::jwk(std::string_view kid) const {
  base::Json j;
  j["kty"] = "RSA";
  j["kid"] = kid;
  j["use"] = "sig";
  j["alg"] = "RS256";
  j["n"] = bn_param(as_key(key_), OSSL_PKEY_PARAM_RSA_N);
  j["e"] = bn_param(as_key(key_), OSSL_PKEY_PARAM_RSA_E);
  return j;
}

std::string JwtIssuer::private_key_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, as_key(key_), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // The memory belongs to the BIO, so it must be copied before BIO_free.
  std::string out(data, static_cast<size_t>(size));
  BIO_free(bio);
  return out;
}

std::string JwtIssuer::mint(const base::Json& header, const base::Json& claims,
                            std::string_view hmac_secret) const {
  // The signature covers the encoded text, not the JSON. A missing or different alg leaves the
  // signature empty, and the token then ends in a dot.
  std::string signed_part =
      http::base64url_encode(header.dump()) + "." + http::base64url_encode(claims.dump());
  std::string alg = header.value("alg", "");
  std::string signature;
  if (alg == "RS256") {
    signature = rsa_sign(as_key(key_), EVP_sha256(), signed_part);
  } else if (alg == "RS512") {
    signature = rsa_sign(as_key(key_), EVP_sha512(), signed_part);
  } else if (alg == "HS256") {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), hmac_secret.data(), static_cast<int>(hmac_secret.size()),
         reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(), mac,
         &size);
    signature.assign(reinterpret_cast<char*>(mac), size);
  }
  return signed_part + "." + http::base64url_encode(signature);
}

}  // namespace tovalo::testing
