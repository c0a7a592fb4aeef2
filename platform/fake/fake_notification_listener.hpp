/*
 * Each toast is plain data wrapped in a notification object, kept in a map ordered by id and
 * handed out as shared pointers, so one already handed out outlives its removal. The test controls
 * and the listener interface meet in the same members under one mutex, so a test may change the
 * answers while another thread reads. Full reads, single lookups, access requests and supported
 * waits leave counts or records; checking the access status leaves none.
 */
#pragma once
// A notification listener whose toasts and access answers the test sets; it records which ids
// were looked up one by one.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_image_stream.hpp"
#include "platform/notification_listener.hpp"

namespace tovalo::platform {

struct FakeToast {
  std::optional<std::string> app;  // none: the app can't be read
  // none: no generic binding; an element none: a text that can't be read
  std::optional<std::vector<std::optional<std::string>>> texts;
  std::optional<FakeImage> logo;  // none: no logo
  // Affects only what id() answers: the toast stays stored under its id, so toast(7) still finds
  // it while id() on the result fails.
  bool unreadable_id = false;
};

class FakeUserNotification final : public UserNotification {
 public:
  FakeUserNotification(uint32_t id, FakeToast toast) : id_(id), toast_(std::move(toast)) {}

  tl::expected<uint32_t, OsError> id() override {
    if (toast_.unreadable_id) return tl::unexpected(OsError{"no id", 0x80004005});
    return id_;
  }
  tl::expected<std::string, OsError> app_display_name() override {
    if (!toast_.app) return tl::unexpected(OsError{"no app info", 0x80070490});
    // An empty name is returned as a success; only none is an error.
    return *toast_.app;
  }
  tl::expected<std::vector<std::optional<std::string>>, OsError> texts() override {
    if (!toast_.texts) return tl::unexpected(OsError{"no binding", 0});
    return *toast_.texts;
  }
  tl::expected<std::unique_ptr<ImageStream>, OsError> app_logo(float, float) override {
    if (!toast_.logo) return tl::unexpected(OsError{"no logo", 0x80070002});
    // The requested size is ignored, and each call makes a new stream.
    return std::make_unique<FakeImageStream>(*toast_.logo, nullptr);
  }

 private:
  uint32_t id_;
  FakeToast toast_;
};

class FakeNotificationListener final : public UserNotificationListener {
 public:
  // ---- test controls ----
  void add(uint32_t id, FakeToast toast) {
    std::lock_guard lock(mutex_);
    // An id already present gets a new object, so a caller holding the old pointer keeps seeing
    // the old content.
    toasts_[id] = std::make_shared<FakeUserNotification>(id, std::move(toast));
  }
  void remove(uint32_t id) {
    std::lock_guard lock(mutex_);
    toasts_.erase(id);
  }
  // The access answers; an error stands for a failed call.
  void set_access(tl::expected<NotificationAccessStatus, OsError> status,
                  tl::expected<NotificationAccessStatus, OsError> requested) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
    requested_ = std::move(requested);
  }
  // Only toasts() fails; toast() goes on answering for single ids.
  void fail_full_reads(bool fail) {
    std::lock_guard lock(mutex_);
    fail_full_reads_ = fail;
  }
  std::vector<uint32_t> probed() const {
    std::lock_guard lock(mutex_);
    return probed_;
  }
  int full_reads() const {
    std::lock_guard lock(mutex_);
    return full_reads_;
  }
  int access_requests() const {
    std::lock_guard lock(mutex_);
    return access_requests_;
  }
  // Whether it tells of new toasts; when it does, each wait is recorded and returns at once.
  void tell_of_toasts(bool tells) {
    std::lock_guard lock(mutex_);
    tells_ = tells;
  }
  struct Wait {
    std::optional<uint32_t> from;
    std::chrono::milliseconds at_most;
    bool operator==(const Wait&) const = default;
  };
  std::vector<Wait> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  // ---- UserNotificationListener ----
  tl::expected<NotificationAccessStatus, OsError> access_status() override {
    std::lock_guard lock(mutex_);
    return status_;
  }
  tl::expected<NotificationAccessStatus, OsError> request_access() override {
    std::lock_guard lock(mutex_);
    ++access_requests_;
    return requested_;
  }
  // Deliberately not in id order, as a real listener needn't be.
  tl::expected<std::vector<std::shared_ptr<UserNotification>>, OsError> toasts() override {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so failed reads count too.
    ++full_reads_;
    if (fail_full_reads_) return tl::unexpected(OsError{"The device is not ready.", 0x80070015});
    std::vector<std::shared_ptr<UserNotification>> out;
    // Ids 3, 5 and 9 come out as 9, 5, 3.
    for (auto it = toasts_.rbegin(); it != toasts_.rend(); ++it) out.push_back(it->second);
    return out;
  }
  tl::expected<std::shared_ptr<UserNotification>, OsError> toast(uint32_t id) override {
    std::lock_guard lock(mutex_);
    // Recorded before the search, so misses and repeated lookups show up as well.
    probed_.push_back(id);
    auto found = toasts_.find(id);
    // A missing id is a success holding a null pointer, not an error.
    if (found == toasts_.end()) return std::shared_ptr<UserNotification>();
    return std::static_pointer_cast<UserNotification>(found->second);
  }
  bool wait_for_toast(std::optional<uint32_t> from, std::chrono::milliseconds at_most) override {
    std::lock_guard lock(mutex_);
    // Leaves before recording, so waits() gains nothing while waiting is unsupported.
    if (!tells_) return false;
    waits_.push_back({from, at_most});
    // Looks for the first id not below the bound: with toasts 3 and 8, from 4 finds 8, and from 9
    // finds none. No bound counts as 0, which any toast meets.
    return toasts_.lower_bound(from.value_or(0)) != toasts_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<FakeUserNotification>> toasts_;
  tl::expected<NotificationAccessStatus, OsError> status_ = NotificationAccessStatus::Allowed;
  tl::expected<NotificationAccessStatus, OsError> requested_ = NotificationAccessStatus::Allowed;
  bool fail_full_reads_ = false;
  // Nothing clears the records or counters, so they add up over the listener's life.
  std::vector<uint32_t> probed_;
  int full_reads_ = 0;
  int access_requests_ = 0;
  bool tells_ = false;
  std::vector<Wait> waits_;
};

}  // namespace tovalo::platform
