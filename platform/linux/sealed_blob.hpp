#pragma once
// The blob the user's data protection writes: "TVB1", one byte naming the key source, a 12-byte
// random nonce, the AES-256-GCM ciphertext and its 16-byte tag. The first five bytes are
// authenticated too, so a blob can't be passed off as made under another source.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovalo::platform {

using Key = std::array<unsigned char, 32>;

enum class KeySource : unsigned char { key_file = 0x01, secret_service = 0x02 };

// 32 bytes from the secure random source, or none.
std::optional<Key> random_key();

std::optional<std::string> seal(const Key& key, KeySource source, std::string_view plain);
// The source a blob names; none when it isn't a blob of ours at all.
std::optional<KeySource> sealed_source(std::string_view blob);
// The plaintext; none when the key or the blob is wrong.
std::optional<std::string> open_sealed(const Key& key, std::string_view blob);

}  // namespace tovalo::platform
