#pragma once
// settings.json on disk: the start-up load, which never fails, and the save, which replaces the
// file through settings.json.tmp so that a crash never leaves a half-written settings file.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "settings/record.hpp"

namespace tovalo {

// Reads and sanitises settings.json. A missing file gives the defaults silently; one that can't
// be read (not a regular file, over 1 MiB, no rights) or is invalid gives the defaults and one
// line on stderr. The file is never written here.
Settings load_settings(const std::filesystem::path& file);

// The file operations of a save, replaceable so tests can fail each step.
struct SaveSteps {
  // Creates the folder and every missing one above it.
  std::function<framework::Status(const std::filesystem::path& folder)> create_folders;
  // Writes the bytes as the whole file, flushed to disk before it returns.
  std::function<framework::Status(const std::filesystem::path& file, std::string_view bytes)>
      write_file;
  // Renames from over to, replacing to, and flushes the folder entry.
  std::function<framework::Status(const std::filesystem::path& from,
                                  const std::filesystem::path& to)>
      replace_file;
};
const SaveSteps& system_save_steps();

// settings.json with its extension "json" replaced by "json.tmp".
std::filesystem::path settings_temp_path(const std::filesystem::path& file);

// Writes the pretty form to the temporary file, then renames it over settings.json. A
// settings.json there that can't be read or parsed is first moved aside (with a line) rather
// than replaced. Errors begin "can't save settings: ". Does not sanitise.
framework::Status save_settings(const std::filesystem::path& file, const Settings& settings,
                                const SaveSteps& steps = system_save_steps());

}  // namespace tovalo
