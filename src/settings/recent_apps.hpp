#pragma once
// The apps that have sent notifications, newest first, kept in seen-apps.json so the Settings
// page can offer to block each of them.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovalo {

inline constexpr size_t kMaxRecentApps = 40;
// App names come from any program that can send a notification; a longer one is cut.
inline constexpr size_t kMaxAppNameBytes = 256;

class RecentApps {
 public:
  RecentApps(std::filesystem::path path, std::vector<std::string> names)
      : path_(std::move(path)), names_(std::move(names)) {}
  RecentApps(const RecentApps&) = delete;
  RecentApps& operator=(const RecentApps&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A copy of the list; waits for a save in progress.
  std::vector<std::string> names() const;

  // Records each name in order (the last ends up first), keeps the 40 newest and writes the
  // file, under the lock, once when any name was new.
  void remember(const std::vector<std::string>& names);

 private:
  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// seen-apps.json as the program starts with it: exactly one JSON array of strings with only
// whitespace around, kept as written (any length, untrimmed, repeats). A missing file is the
// empty list; anything else (not a regular file, over 1 MiB, invalid) is the empty list and
// one line on stderr.
std::vector<std::string> read_recent_apps(const std::filesystem::path& file);
// The list the text holds, or none when it is not one.
std::optional<std::vector<std::string>> parse_recent_apps(std::string_view bytes);

// Moves the trimmed name to the front, removing every entry equal to it ignoring ASCII case,
// in the letter case just received. Returns whether it was new; a blank name changes nothing.
bool remember_app(std::vector<std::string>& list, std::string_view name);

// Writes the list as a compact JSON array, replacing the file in one rename (its folder created
// first; a file there that can't be read as a list is moved aside first, with a line). A
// failure is one line on stderr; the list stays as it is in memory.
void save_recent_apps(const std::filesystem::path& file, const std::vector<std::string>& list);

}  // namespace tovalo
