#pragma once
// Encrypting small secrets for the current user (the account vault). A blob made under one
// key source is opened only by that source; failures give none and never a plaintext.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace tovalo::platform {

// Why a blob didn't open.
enum class Unopened {
  not_ours,         // foreign, damaged or truncated, or its key is gone for good
  key_unavailable,  // its key is kept where it can't be reached now (not running, locked)
};

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // The encrypted form of `plain`, or none when the key can't be had or made.
  virtual std::optional<std::string> protect(std::string_view plain) = 0;
  // The plaintext, or why there is none. Never creates a key and never prompts.
  virtual tl::expected<std::string, Unopened> unprotect(std::string_view blob) = 0;
  // Calls `changed`, on a thread of its own, whenever the place keys are kept at may have come
  // within reach (a keyring unlocked or started), once what an earlier look found there is
  // forgotten. Where keys are always at hand it never calls.
  virtual void watch_key_store(std::function<void()> changed) { (void)changed; }
};

}  // namespace tovalo::platform
