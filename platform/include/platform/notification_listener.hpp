#pragma once
// The user's notifications as the system's listener keeps them: access to them, the list of
// toasts, one toast by id, and for each its app, its texts and the app's logo.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "platform/image_stream.hpp"
#include "platform/os_error.hpp"

namespace tovalo::platform {

enum class NotificationAccessStatus { Unspecified, Allowed, Denied };

class UserNotification {
 public:
  virtual ~UserNotification() = default;

  virtual tl::expected<uint32_t, OsError> id() = 0;
  // The sending app's display name; empty is a valid name.
  virtual tl::expected<std::string, OsError> app_display_name() = 0;
  // The texts of the toast's generic binding in order; an element that can't be read is none.
  // Fails for a toast without that binding.
  virtual tl::expected<std::vector<std::optional<std::string>>, OsError> texts() = 0;
  // The app's logo at about the requested size.
  virtual tl::expected<std::unique_ptr<ImageStream>, OsError> app_logo(float width,
                                                                       float height) = 0;
  // The card this toast is shown on, when the listener can tell: the id of the earliest toast
  // it replaces (a sender's update of an earlier notification), else its own id. None when
  // the listener has no notion of replacing.
  virtual std::optional<uint32_t> card() { return std::nullopt; }
};

class UserNotificationListener {
 public:
  virtual ~UserNotificationListener() = default;

  virtual tl::expected<NotificationAccessStatus, OsError> access_status() = 0;
  virtual tl::expected<NotificationAccessStatus, OsError> request_access() = 0;
  // Every toast the listener holds; an element that can't be read is null.
  virtual tl::expected<std::vector<std::shared_ptr<UserNotification>>, OsError> toasts() = 0;
  // Null when there is no toast with this id.
  virtual tl::expected<std::shared_ptr<UserNotification>, OsError> toast(uint32_t id) = 0;
  // Blocks until the listener holds a toast whose id is at least `from` (any toast when none),
  // or `at_most` has passed; true when there is one. A listener that learns of toasts only
  // when it is asked returns false at once, and the caller goes on polling.
  virtual bool wait_for_toast(std::optional<uint32_t> from, std::chrono::milliseconds at_most) {
    (void)from;
    (void)at_most;
    return false;
  }
};

// Obtains the listener; run on the thread that will use it.
using GetNotificationListener =
    std::function<tl::expected<std::shared_ptr<UserNotificationListener>, OsError>()>;

}  // namespace tovalo::platform
