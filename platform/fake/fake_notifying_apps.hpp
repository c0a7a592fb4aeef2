#pragma once
// An app list the test sets; each call can be made to fail or to wait until released.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/apps.hpp"

namespace tovalo::platform {

class FakeNotifyingApps final : public NotifyingApps {
 public:
  void set_apps(std::vector<std::string> apps) {
    std::lock_guard lock(mutex_);
    apps_ = std::move(apps);
  }
  // The next n calls throw.
  void fail_next(int n) {
    std::lock_guard lock(mutex_);
    failures_ = n;
  }
  // Calls wait until release() (or hold(false)).
  void hold(bool hold) {
    std::lock_guard lock(mutex_);
    held_ = hold;
    changed_.notify_all();
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  // Waits until n calls are running or done.
  void wait_for_calls(int n) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return calls_ >= n; });
  }

  std::vector<std::string> list_notifying_apps() override {
    std::unique_lock lock(mutex_);
    ++calls_;
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    if (failures_ > 0) {
      --failures_;
      throw std::runtime_error("enumeration failed");
    }
    return apps_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> apps_;
  int failures_ = 0;
  bool held_ = false;
  int calls_ = 0;
  std::vector<std::thread::id> threads_;
};

}  // namespace tovalo::platform
