#pragma once
// Encrypting small secrets for the current user (the account vault). A blob made under one
// key source is opened only by that source; failures give none and never a plaintext.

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

}  // namespace tovalo::platform
