#pragma once
// A browser that only remembers what it was asked to open, or refuses when told to.

#include <mutex>
#include <vector>

#include "platform/browser.hpp"

namespace tovalo::platform {

class FakeBrowser final : public Browser {
 public:
  tl::expected<void, std::string> open_in_browser(const std::string& url) override {
    std::lock_guard lock(mutex_);
    if (refuse_) return tl::unexpected(std::string(kBrowserFailure));
    opened_.push_back(url);
    return {};
  }
  void refuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  bool refuse_ = false;
  std::vector<std::string> opened_;
};

}  // namespace tovalo::platform
