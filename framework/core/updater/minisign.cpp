/*
 * Reads minisign public keys and signatures and checks a package against them with OpenSSL's
 * Ed25519. Both parsers take the minisign text as it stands or wrapped once more in base64, split
 * it into lines and copy fixed-size fields out of the decoded bytes. verify_signature compares the
 * key ids, checks the signature over the package or its hash, then checks the second signature,
 * which covers the first one and the trusted comment. A parsed signature proves nothing until
 * verify_signature succeeds.
 */
#include "framework/updater/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace framework::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into the given text, so the callers keep that string in a local for as long as
// they use the lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The text as written by minisign: as it stands, or decoded from base64 when that gives a file.
std::string file_text(std::string_view text) {
  if (text.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
  // Line breaks are dropped first, because decode_base64 refuses them. If the result isn't a
  // minisign file, the text goes back unchanged, which lets a bare one-line key through to
  // parse_public_key.
  std::string compact;
  for (char c : text)
    if (c != '\n' && c != '\r') compact += c;
  if (auto decoded = decode_base64(compact);
      decoded && decoded->substr(0, kUntrusted.size()) == kUntrusted)
    return *decoded;
  return std::string(text);
}

// The digest stays null because Ed25519 does its own hashing, and OpenSSL takes the message only
// in one call. Just a return of 1 means a match: 0 and negative values both count as no. sig must
// point to 64 bytes.
bool ed25519_verify(const std::array<uint8_t, 32>& key, const uint8_t* sig, const uint8_t* data,
                    size_t size) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, data, size) == 1;
}

std::optional<std::array<uint8_t, 64>> blake2b512(std::string_view data) {
  std::array<uint8_t, 64> out{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_blake2b512(), nullptr) != 1 ||
      size != out.size())
    return std::nullopt;
  return out;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Each group of four characters gives 24 bits, cut into three bytes: "TWFu" has the values 19, 22,
// 5 and 46, which make the bytes 77, 97 and 110, "Man". Empty text decodes to an empty string, not
// to a failure, so callers must check the size they get.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Padding counts only at the end of the last group: "TQ==" has a pad of 2 and gives the one
    // byte "M". An equals sign anywhere else goes to base64_value, which refuses it.
    int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    uint32_t bits = 0;
    for (int j = 0; j < 4; ++j) {
      int v = j >= 4 - pad ? 0 : base64_value(text[i + j]);
      if (v < 0) return std::nullopt;
      bits = bits << 6 | static_cast<uint32_t>(v);
    }
    out += static_cast<char>(bits >> 16);
    if (pad < 2) out += static_cast<char>(bits >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(bits & 0xFF);
    // Bits below the last character must be zero, so each text has one decoding.
    if ((pad == 1 && (bits & 0xFF)) || (pad == 2 && (bits & 0xFFFF))) return std::nullopt;
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  const std::string file = file_text(text);
  auto lines = lines_of(file);
  // Stays empty when the text has another shape; it then decodes to zero bytes and fails the size
  // check below.
  std::string_view line;
  if (lines.size() == 1)
    line = lines[0];
  else if (lines.size() == 2 && lines[0].substr(0, kUntrusted.size()) == kUntrusted)
    line = lines[1];
  auto raw = decode_base64(line);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The copies below
  // rely on this size.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return fail("The update public key can't be read.");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  constexpr char kUnreadable[] = "The update's signature can't be read.";
  const std::string file = file_text(text);
  auto lines = lines_of(file);
  // A final newline leaves one empty line behind.
  if (lines.size() == 5 && lines[4].empty()) lines.pop_back();
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return fail(kUnreadable);
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the second
  // signature is 64 bytes with nothing before it.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return fail(kUnreadable);
  Signature sig;
  std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  // "ED" signs the BLAKE2b-512 hash of the package, "Ed" the package itself. The two differ only
  // in case, and verify_signature chooses its input by this flag.
  if (algorithm == "ED")
    sig.prehashed = true;
  else if (algorithm != "Ed")
    return fail("The update's signature uses an unknown algorithm.");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify_signature(const PublicKey& key, const Signature& sig, std::string_view data) {
  // This only gives a clearer message for a wrong key: equal ids prove nothing, and the checks
  // below decide.
  if (sig.key_id != key.key_id) return fail("The update is signed with another key.");
  bool holds = false;
  if (sig.prehashed) {
    auto hash = blake2b512(data);
    holds = hash && ed25519_verify(key.key, sig.signature.data(), hash->data(), hash->size());
  } else {
    holds = ed25519_verify(key.key, sig.signature.data(),
                           reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
  if (!holds) return fail("The update's signature doesn't match the package.");
  // The signed bytes are the 64 raw signature bytes followed directly by the comment without its
  // prefix. Covering the signature ties the comment to this one package.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), 64);
  signed_comment += sig.trusted_comment;
  if (!ed25519_verify(key.key, sig.global_signature.data(),
                      reinterpret_cast<const uint8_t*>(signed_comment.data()),
                      signed_comment.size()))
    return fail("The update's trusted comment doesn't match its signature.");
  return {};
}

}  // namespace framework::updater
