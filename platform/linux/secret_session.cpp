/*
 * Agrees on an AES key with a peer by Diffie-Hellman and uses it to encrypt and decrypt secrets,
 * all through OpenSSL. start() makes our key pair and the public value to send, finish() turns the
 * peer's value into the AES key, and encrypt() and decrypt() return nothing until finish() has
 * succeeded. The key pair, the AES key and the ready flag sit together in one heap-held Keys, so a
 * moved-from session has none and must not be asked to do any of this.
 */
#include "secret_session.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/dh.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <array>

namespace tovalo::platform {

namespace {

// RFC 2409, section 6.2: the Second Oakley Group, generator 2.
constexpr char kPrime[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E"
    "3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF"
    "5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
// 1024 bits are 128 bytes, the length of our public value and of the shared secret alike.
constexpr size_t kPrimeBytes = 128, kAesKey = 16, kIv = 16;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Bn = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Kdf = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF, EVP_KDF_free>>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX, EVP_KDF_CTX_free>>;

// A DH key of the group: parameters only, or with the given public value.
Pkey group_key(const BIGNUM* pub) {
  // BN_hex2bn allocates the number itself when given a null pointer; it returns the count of
  // digits read, so 0 means failure.
  BIGNUM* raw = nullptr;
  if (!BN_hex2bn(&raw, kPrime)) return nullptr;
  Bn p(raw), g(BN_new());
  ParamBld bld(OSSL_PARAM_BLD_new());
  // The builder only refers to the numbers pushed here, so p, g and pub must stay alive until
  // OSSL_PARAM_BLD_to_param has copied them.
  if (!g || !bld || !BN_set_word(g.get(), 2) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_P, p.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_G, g.get()) ||
      (pub && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub)))
    return nullptr;
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
  EVP_PKEY* key = nullptr;
  // The selection must match what was pushed: EVP_PKEY_PUBLIC_KEY takes in the group parameters as
  // well as the public value.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, pub ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEY_PARAMETERS,
                        params.get()) != 1)
    return nullptr;
  return Pkey(key);
}

}  // namespace

// The secret half of a session. The private key has to last from start() to finish(), which
// derives with it; the AES key is wiped when the session goes.
struct SecretSession::Keys {
  Pkey mine;
  std::array<unsigned char, kAesKey> aes{};
  bool ready = false;
  ~Keys() { OPENSSL_cleanse(aes.data(), aes.size()); }
};

SecretSession::SecretSession(std::unique_ptr<Keys> keys, std::string public_key)
    : keys_(std::move(keys)), public_key_(std::move(public_key)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Keys to
// delete it, and the header only declares that type.
SecretSession::SecretSession(SecretSession&&) noexcept = default;
SecretSession& SecretSession::operator=(SecretSession&&) noexcept = default;
SecretSession::~SecretSession() = default;

std::optional<SecretSession> SecretSession::start() {
  Pkey domain = group_key(nullptr);
  if (!domain) return std::nullopt;
  // The parameters-only key tells the generator which group to use.
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, domain.get(), nullptr));
  EVP_PKEY* mine = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_generate(ctx.get(), &mine) != 1)
    return std::nullopt;
  auto keys = std::make_unique<Keys>();
  keys->mine.reset(mine);
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(mine, OSSL_PKEY_PARAM_PUB_KEY, &raw) != 1) return std::nullopt;
  Bn pub(raw);
  // Padded on the left to the full 128 bytes: a value that fits in 127 is sent with one leading
  // zero byte.
  std::string out(kPrimeBytes, '\0');
  if (BN_bn2binpad(pub.get(), reinterpret_cast<unsigned char*>(out.data()),
                   static_cast<int>(out.size())) < 0)
    return std::nullopt;
  return SecretSession(std::move(keys), std::move(out));
}

bool SecretSession::finish(std::string_view peer_public) {
  // A value shorter than 128 bytes is accepted, being the same big-endian number without its
  // leading zeros.
  if (peer_public.empty() || peer_public.size() > kPrimeBytes) return false;
  Bn pub(BN_bin2bn(reinterpret_cast<const unsigned char*>(peer_public.data()),
                   static_cast<int>(peer_public.size()), nullptr));
  if (!pub) return false;
  Pkey peer = group_key(pub.get());
  if (!peer) return false;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, keys_->mine.get(), nullptr));
  std::array<unsigned char, kPrimeBytes> shared{};
  // Holds the buffer's room going in and the bytes written coming out. With padding on, that is
  // 128 each time; without it OpenSSL drops leading zero bytes, and about one exchange in 256
  // would feed HKDF a shorter input than the peer's.
  size_t size = shared.size();
  // The peer's value is checked (1 < y < p-1) when it is set.
  bool ok = ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_dh_pad(ctx.get(), 1) == 1 &&
            EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
            EVP_PKEY_derive(ctx.get(), shared.data(), &size) == 1 && size == shared.size();
  if (ok) {
    Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    KdfCtx kctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.data(), shared.size()),
        OSSL_PARAM_construct_end(),
    };
    ok = kctx && EVP_KDF_derive(kctx.get(), keys_->aes.data(), keys_->aes.size(), params) == 1;
  }
  // Reached on success and failure alike, so the shared secret never outlives the call; a
  // derivation that fails also leaves the session not ready.
  OPENSSL_cleanse(shared.data(), shared.size());
  keys_->ready = ok;
  return ok;
}

std::optional<SecretSession::Sealed> SecretSession::encrypt(std::string_view plain) const {
  if (!keys_->ready) return std::nullopt;
  // PKCS#7 adds 1 to 16 bytes, so 16 extra are enough: a 20-byte secret gets a 36-byte buffer and
  // fills 32 of it, and a 16-byte one also becomes 32. The resize below cuts off the rest.
  Sealed out{std::string(kIv, '\0'), std::string(plain.size() + kIv, '\0')};
  auto* iv = reinterpret_cast<unsigned char*>(out.iv.data());
  auto* value = reinterpret_cast<unsigned char*>(out.value.data());
  if (RAND_bytes(iv, static_cast<int>(kIv)) != 1) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int n = 0, last = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keys_->aes.data(), iv) != 1 ||
      EVP_EncryptUpdate(ctx.get(), value, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), value + n, &last) != 1)
    return std::nullopt;
  out.value.resize(static_cast<size_t>(n + last));
  return out;
}

std::optional<std::string> SecretSession::decrypt(std::string_view iv,
                                                  std::string_view value) const {
  // Padding adds at least one byte, so even an empty secret encrypts to a whole block; an empty or
  // uneven value can't be a ciphertext.
  if (!keys_->ready || iv.size() != kIv || value.empty() || value.size() % kIv != 0)
    return std::nullopt;
  std::string plain(value.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int n = 0, last = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keys_->aes.data(),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(value.data()),
                        static_cast<int>(value.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n, &last) != 1) {
    // Blocks decrypted before the padding check failed may already be in the buffer.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  // Drops the padding: for a 20-byte secret in 32 bytes, the update writes 16 and the final step
  // 4.
  plain.resize(static_cast<size_t>(n + last));
  return plain;
}

}  // namespace tovalo::platform
