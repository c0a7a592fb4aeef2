#pragma once
// The installed apps that may send notifications, for the Settings page's list of apps to
// block.

#include <string>
#include <vector>

namespace tovalo::platform {

class NotifyingApps {
 public:
  virtual ~NotifyingApps() = default;
  // The apps' display names, sorted ignoring case with names equal ignoring ASCII case kept
  // once. Expects a thread of its own; may throw, which the caller turns into an empty list.
  virtual std::vector<std::string> list_notifying_apps() = 0;
};

}  // namespace tovalo::platform
