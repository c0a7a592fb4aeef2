#pragma once
// The key file: 32 bytes of the user's own, mode 0600 in a 0700 folder, made once.

#include <filesystem>
#include <optional>

#include "sealed_blob.hpp"

namespace tovalo::platform {

// The key in `file`; none when missing, not a regular file of ours, or not 32 bytes.
std::optional<Key> read_key_file(const std::filesystem::path& file);

// The key in `file`, made first when there is none. A file that is there but broken is never
// replaced: none then.
std::optional<Key> read_or_create_key_file(const std::filesystem::path& file);

}  // namespace tovalo::platform
