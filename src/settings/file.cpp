#include "settings/file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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

std::optional<std::string> read_whole(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

const SaveSteps& system_save_steps() {
  static const SaveSteps kSteps{create_folders, write_file, base::replace_file};
  return kSteps;
}

fs::path settings_temp_path(const fs::path& file) {
  fs::path temp = file;
  temp.replace_extension(".json.tmp");
  return temp;
}

Settings load_settings(const fs::path& file) {
  Settings settings = default_settings();
  if (auto bytes = read_whole(file)) {
    if (auto parsed = parse_settings(*bytes)) {
      settings = std::move(*parsed);
    } else {
      base::report("ignoring invalid " + file.string(), parsed.error());
    }
  }
  return normalize_settings(std::move(settings));
}

framework::Status save_settings(const fs::path& file, const Settings& settings,
                                const SaveSteps& steps) {
  auto failed = [](const std::string& error) {
    return framework::fail(fmt::format("can't save settings: {}", error));
  };
  if (file.has_parent_path()) {
    if (auto status = steps.create_folders(file.parent_path()); !status)
      return failed(status.error());
  }
  fs::path temp = settings_temp_path(file);
  std::string bytes = pretty_settings(settings);
  if (auto status = steps.write_file(temp, bytes); !status) return failed(status.error());
  if (auto status = steps.replace_file(temp, file); !status) return failed(status.error());
  return {};
}

}  // namespace tovalo
