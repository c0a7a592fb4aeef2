/*
 * Loads the settings file at start-up and saves it through a temporary file. Both sides use the
 * same read limit and the same parser, so a file the load refuses is also one the save moves aside
 * before it writes. The steps of a save come in as functions, with the real ones in
 * system_save_steps.
 */
#include "settings/file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/files.hpp"
#include "base/report.hpp"
#include "settings/json.hpp"

namespace tovalo {

namespace fs = std::filesystem;

namespace {

framework::Status create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return framework::fail(ec.message());
  return {};
}

// Owner-only: the file holds the calendar client secret.
framework::Status write_file(const fs::path& file, std::string_view bytes) {
  return base::write_new_file(file, bytes, 0600);
}

constexpr base::ReadOptions kSettingsRead{.max_bytes = size_t{1} << 20};

bool usable_settings(std::string_view bytes) { return parse_settings(bytes).has_value(); }

}  // namespace

const SaveSteps& system_save_steps() {
  static const SaveSteps kSteps{create_folders, write_file, base::replace_file};
  return kSteps;
}

fs::path settings_temp_path(const fs::path& file) {
  fs::path temp = file;
  // settings.json becomes settings.json.tmp in the same folder, so the later rename stays within
  // one directory.
  temp.replace_extension(".json.tmp");
  return temp;
}

Settings load_settings(const fs::path& file) {
  Settings settings = default_settings();
  auto bytes = base::read_file_if_exists(file, kSettingsRead);
  // Three outcomes: no result is a failed read and is reported, an empty optional inside is a
  // missing file and stays silent, and bytes go to the parser.
  if (!bytes) {
    base::report("ignoring the settings", bytes.error());
  } else if (*bytes) {
    if (auto parsed = parse_settings(**bytes)) {
      settings = std::move(*parsed);
    } else {
      base::report("ignoring invalid " + file.string(), parsed.error());
    }
  }
  // Runs on each path, so the defaults are normalised as well.
  return normalize_settings(std::move(settings));
}

framework::Status save_settings(const fs::path& file, const Settings& settings,
                                const SaveSteps& steps) {
  auto failed = [](const std::string& error) {
    return framework::fail(fmt::format("can't save settings: {}", error));
  };
  // A bare file name has no parent, and there is no folder to create.
  if (file.has_parent_path()) {
    if (auto status = steps.create_folders(file.parent_path()); !status)
      return failed(status.error());
  }
  // A file that could not be used at start-up (or has become so since) is kept, not lost.
  auto aside = base::set_aside_unusable(file, kSettingsRead, usable_settings);
  // Stopping here leaves the unusable file in its place, since the rename below would replace it.
  if (!aside) return failed(fmt::format("can't move {} aside: {}", file.string(), aside.error()));
  if (*aside)
    base::report(fmt::format("moved {} aside as {}: it could not be read", file.string(),
                             (*aside)->string()));
  fs::path temp = settings_temp_path(file);
  std::string bytes = pretty_settings(settings);
  // A failed write returns before the rename, so a usable settings.json keeps its old content.
  if (auto status = steps.write_file(temp, bytes); !status) return failed(status.error());
  if (auto status = steps.replace_file(temp, file); !status) return failed(status.error());
  return {};
}

}  // namespace tovalo
