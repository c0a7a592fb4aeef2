#pragma once
// Encrypting small secrets for the current user (the account vault). A blob made under one
// key source is opened only by that source; failures give none and never a plaintext.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovalo::platform {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // The encrypted form of `plain`, or none when the key can't be had or made.
  virtual std::optional<std::string> protect(std::string_view plain) = 0;
  // The plaintext, or none for a foreign, damaged or truncated blob, or a missing key.
  // Never creates a key.
  virtual std::optional<std::string> unprotect(std::string_view blob) = 0;
};

// AES-256-GCM under a 32-byte key of the user's own, kept in `key_file` (mode 0600, created
// once with O_EXCL inside a 0700 folder). The key is read once and kept in memory.
std::unique_ptr<DataProtection> make_key_file_protection(std::filesystem::path key_file);

// Where the key file lives: $XDG_DATA_HOME/<identifier>/accounts.key, else
// ~/.local/share/<identifier>/accounts.key; outside the settings folder, so a copy of that
// folder does not carry the key. None without a home folder.
std::optional<std::filesystem::path> user_key_file(std::string_view identifier);

}  // namespace tovalo::platform
