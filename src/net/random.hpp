#pragma once
// Random bytes for tokens, PKCE verifiers and identifiers, and their base64url text.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovalo::http {

// n bytes from the system's cryptographic source (getrandom). A source that fails ends the
// program rather than hand out a weak token.
std::string system_random_bytes(size_t n);

// The injected form: tests pass a seeded source.
using RandomSource = std::function<std::string(size_t n)>;

// The URL and file-name safe alphabet, without padding.
std::string base64url_encode(std::string_view bytes);
// Strict: only that alphabet, no padding, no length of the form 4k+1. None otherwise.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tovalo::http
