#pragma once
// A pointer that tests move by hand.

#include <mutex>

#include "platform/pointer.hpp"

namespace tovalo::platform {

class FakePointer final : public Pointer {
 public:
  void set(PointerState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
    error_.clear();
  }
  void move_to(double x, double y) {
    std::lock_guard lock(mutex_);
    state_.x = x;
    state_.y = y;
  }
  void set_ctrl(bool down) {
    std::lock_guard lock(mutex_);
    state_.ctrl_down = down;
  }
  void set_primary(bool down) {
    std::lock_guard lock(mutex_);
    state_.primary_down = down;
  }
  // Every query fails with `text` until the next set(); empty clears the failure.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    error_ = std::move(text);
  }
  int queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }

  tl::expected<PointerState, std::string> query() override {
    std::lock_guard lock(mutex_);
    ++queries_;
    if (!error_.empty()) return tl::unexpected(error_);
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  PointerState state_;
  std::string error_;
  int queries_ = 0;
};

}  // namespace tovalo::platform
