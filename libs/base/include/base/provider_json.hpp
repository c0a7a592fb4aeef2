#pragma once
// What a provider (Google, OpenAI, a release server) answers is read within bounds: at most
// kProviderJsonBytes and kProviderJsonDepth open brackets, since 15 MiB of "[" alone would
// become a gigabyte of nested values, and in linear time.

#include <cstddef>
#include <string_view>

#include "base/json.hpp"

namespace tovalo::base {

inline constexpr size_t kProviderJsonBytes = 16u << 20;
inline constexpr size_t kProviderJsonDepth = 64;

// Anything beyond the bounds, like anything that isn't JSON, is the library's discarded value
// (`is_discarded()`), which the readers already take as "not JSON".
Json parse_provider_json(std::string_view text);

}  // namespace tovalo::base
