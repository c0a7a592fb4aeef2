#pragma once
// The Linux stand-in for the user's data protection: a key file of the user's own.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/data_protection.hpp"

namespace tovalo::platform {

// AES-256-GCM under a 32-byte key of the user's own, kept in `key_file` (mode 0600, created
// once with O_EXCL inside a 0700 folder). The key is read once and kept in memory.
std::unique_ptr<DataProtection> make_key_file_protection(std::filesystem::path key_file);

// Where the key file lives: $XDG_DATA_HOME/<identifier>/accounts.key, else
// ~/.local/share/<identifier>/accounts.key; outside the settings folder, so a copy of that
// folder does not carry the key. None without a home folder.
std::optional<std::filesystem::path> user_key_file(std::string_view identifier);

}  // namespace tovalo::platform
