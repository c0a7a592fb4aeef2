#pragma once
// The user's settings: the record with its defaults, the sanitiser that enforces every limit,
// and the deep copy. Pure functions over values; none of them can fail.

#include <optional>
#include <string>
#include <vector>

namespace tovalo {

// Where the desktop's notifications show: mirrored from the desktop's own server, or only in
// the bar, with this program serving them.
inline constexpr char kMirrorNotifications[] = "mirror";
inline constexpr char kNotificationsOnlyInBar[] = "barOnly";

// The section types live in their own namespace: `Media` and `ChatGpt` also name the media
// watcher's handle and the ChatGPT account state.
namespace settings {

struct Display {
  std::optional<std::string> monitor;  // none: the primary monitor
  double top_offset = 0;               // logical pixels between the screen's top and the bar
  double scale = 1;                    // size factor of the bar
  bool open_on_hover = false;
  bool compact_idle = true;
  bool hide_in_fullscreen = true;
  bool gnome_helper = false;  // stored and returned, read by nothing
  bool reserve_space = false;
  bool all_workspaces = false;               // stored and returned, read by nothing
  std::string shortcut = "Super+Alt+Space";  // empty: no shortcut
  bool operator==(const Display&) const = default;
};

struct Notifications {
  bool enabled = true;
  double duration_secs = 4.5;
  std::vector<std::string> blocked_apps;
  std::string mode = kMirrorNotifications;  // kMirrorNotifications or kNotificationsOnlyInBar
  bool operator==(const Notifications&) const = default;
};

struct Media {
  bool enabled = true;
  std::vector<std::string> ignored_players;  // player ids, matched exactly by the watcher
  bool operator==(const Media&) const = default;
};

struct Calendar {
  bool enabled = true;
  double reminder_minutes = 5;  // 0: no reminders
  std::string client_id;        // empty: the built-in OAuth client
  std::string client_secret;    // never written to stderr or logs
  bool operator==(const Calendar&) const = default;
};

struct ChatGpt {
  std::optional<std::string> model;     // none: the plan's default model
  std::string shortcut = "Ctrl+Alt+G";  // empty: no shortcut
  bool operator==(const ChatGpt&) const = default;
};

struct Updates {
  bool auto_check = true;
  bool operator==(const Updates&) const = default;
};

}  // namespace settings

// Field order is the JSON key order wherever the record is written.
struct Settings {
  settings::Display display;
  settings::Notifications notifications;
  settings::Media media;
  settings::Calendar calendar;
  settings::ChatGpt chat_gpt;
  settings::Updates updates;
  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// Clamps, rounds and trims every field to its limits; a number that isn't finite takes its
// field's default. Sanitising a sanitised record changes nothing.
Settings normalize_settings(Settings settings);

// Trims each name, drops blank ones and any equal, ignoring ASCII case, to an earlier one: the
// first spelling of each name survives, in order.
std::vector<std::string> normalize_app_list(std::vector<std::string> names);

Settings clone_settings(const Settings& settings);

}  // namespace tovalo
