#pragma once
// A stand-in protector for tests: a visible wrapping (so tests can read what was saved) keyed
// by a name, so a blob made under one name doesn't open under another; it can be told to fail,
// or that its key can't be reached now, and announce that the key store changed.

#include <atomic>
#include <functional>
#include <mutex>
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
  tl::expected<std::string, Unopened> unprotect(std::string_view blob) override {
    if (blob.substr(0, key_.size()) != key_) return tl::unexpected(Unopened::not_ours);
    if (key_unavailable) return tl::unexpected(Unopened::key_unavailable);
    return std::string(blob.substr(key_.size()));
  }

  void watch_key_store(std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
  }
  // What the key store's announcement does: the watcher, when one is set, is called.
  void announce_key_store_change() {
    std::function<void()> changed;
    {
      std::lock_guard lock(mutex_);
      changed = changed_;
    }
    if (changed) changed();
  }

  std::atomic<bool> fail_protect{false};
  std::atomic<bool> key_unavailable{false};

 private:
  std::string key_;
  std::mutex mutex_;
  std::function<void()> changed_;
};

}  // namespace tovalo::platform
