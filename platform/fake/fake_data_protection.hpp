#pragma once
// A stand-in protector for tests: a visible wrapping (so tests can read what was saved) keyed
// by a name, so a blob made under one name doesn't open under another; it can be told to fail.

#include <atomic>
#include <string>

#include "platform/data_protection.hpp"

namespace tovalo::platform {

class FakeDataProtection final : public DataProtection {
 public:
  explicit FakeDataProtection(std::string key = "k") : key_("FAKE:" + std::move(key) + ":") {}

  std::optional<std::string> protect(std::string_view plain) override {
    if (fail_protect) return std::nullopt;
    return key_ + std::string(plain);
  }
  std::optional<std::string> unprotect(std::string_view blob) override {
    if (blob.substr(0, key_.size()) != key_) return std::nullopt;
    return std::string(blob.substr(key_.size()));
  }

  std::atomic<bool> fail_protect{false};

 private:
  std::string key_;
};

}  // namespace tovalo::platform
