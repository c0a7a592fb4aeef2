#pragma once
// A sound output that keeps what it was given, fails when told to, and can hold a play until
// the test lets it end.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/sound_output.hpp"

namespace tovalo::platform {

class FakeSoundOutput final : public SoundOutput {
 public:
  tl::expected<void, std::string> play(const Sound& sound) override {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    if (!failure_.empty()) return tl::unexpected(failure_);
    played_.push_back(sound);
    return {};
  }

  void fail_with(std::string failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  void hold(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
  }
  int started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::vector<Sound> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  int started_ = 0;
  std::string failure_;
  std::vector<Sound> played_;
};

}  // namespace tovalo::platform
