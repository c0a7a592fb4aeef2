#pragma once
// One toast as the bar shows it, and what the notification watcher hands to its callback.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovalo::notify {

struct Toast {
  std::string app;                  // the sending app's display name; may be empty
  std::string title;                // the first text, or the app name when the toast has none
  std::string body;                 // the other texts joined with " · ", or empty
  std::optional<std::string> icon;  // the app's logo as a data URL
  // The listener's key of the card the toast is shown on: an update of an earlier toast has
  // that one's key. None when the listener can't tell.
  std::optional<uint32_t> card;
  bool operator==(const Toast&) const = default;
};

// The apps of the toasts present at the first read, sorted by bytes, without exact repeats.
struct ExistingApps {
  std::vector<std::string> names;
  bool operator==(const ExistingApps&) const = default;
};

// Why notifications can't be read; the last event the watcher sends.
struct Unavailable {
  std::string text;
  bool operator==(const Unavailable&) const = default;
};

using NotifyEvent = std::variant<Toast, ExistingApps, Unavailable>;
using NotifyCallback = std::function<void(NotifyEvent)>;

}  // namespace tovalo::notify
