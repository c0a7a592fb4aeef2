#pragma once
// A notification server whose holder the test sets; it records what the program asked of it.

#include <mutex>
#include <vector>

#include "platform/notification_server.hpp"

namespace tovalo::platform {

class FakeNotificationServer final : public NotificationServer {
 public:
  tl::expected<void, OsError> start(
      std::function<void(const NotificationService&)> on_change) override {
    NotificationService now;
    {
      std::lock_guard lock(mutex_);
      on_change_ = std::move(on_change);
      now = service_;
    }
    on_change_(now);
    return {};
  }
  void serve(bool wanted) override {
    std::lock_guard lock(mutex_);
    served_.push_back(wanted);
  }
  void set_default_expiry(std::chrono::milliseconds expiry) override {
    std::lock_guard lock(mutex_);
    expiry_ = expiry;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    on_change_ = nullptr;  // as the real one: what it holds of the program goes with it
  }

  // Tells the program of a new holder, as the server's thread would.
  void tell(NotificationService service) {
    std::function<void(const NotificationService&)> on_change;
    {
      std::lock_guard lock(mutex_);
      service_ = service;
      on_change = on_change_;
    }
    if (on_change) on_change(service);
  }
  std::vector<bool> served() const {
    std::lock_guard lock(mutex_);
    return served_;
  }
  std::chrono::milliseconds expiry() const {
    std::lock_guard lock(mutex_);
    return expiry_;
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  mutable std::mutex mutex_;
  NotificationService service_;
  std::function<void(const NotificationService&)> on_change_;
  std::vector<bool> served_;
  std::chrono::milliseconds expiry_{0};
  bool stopped_ = false;
};

}  // namespace tovalo::platform
