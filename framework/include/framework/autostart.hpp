#pragma once
// Start at login: a per-user login entry that starts the program's executable. On this desktop
// it is an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"
#include "framework/service.hpp"

namespace framework {

class Autostart : public Service {
 public:
  std::string_view name() const override { return "autostart"; }
  // Each may be called from any thread.
  // Writes the entry anew for the executable that runs now.
  virtual Status enable() = 0;
  // Removes the entry; success when there is none.
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

// One argument of an Exec line: always quoted, with the characters that stay special inside
// quotes escaped, "%" doubled, and the string escapes of desktop files applied on top.
std::string desktop_exec_argument(std::string_view argument);

// The whole entry. Fails for texts a desktop file can't carry (not UTF-8, control characters
// in the name).
Result<std::string> autostart_entry_text(std::string_view app_name,
                                         const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments);

// Whether an entry's text leaves it on: not Hidden, and not switched off by the desktop's
// start-up manager (X-GNOME-Autostart-enabled=false).
bool autostart_entry_enabled(std::string_view text);

// The entry file itself. Writing replaces it in one rename.
class AutostartEntryFile {
 public:
  explicit AutostartEntryFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

  Status write(std::string_view text) const;
  Status remove() const;
  // False when there is no entry; an error when it exists but can't be read.
  Result<bool> enabled() const;

 private:
  std::filesystem::path path_;
};

}  // namespace framework
