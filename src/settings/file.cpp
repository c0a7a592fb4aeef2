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

#include "settings/json.hpp"

namespace tovalo {

namespace fs = std::filesystem;

namespace {

framework::Status errno_failure() { return framework::fail(std::strerror(errno)); }

framework::Status create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return framework::fail(ec.message());
  return {};
}

framework::Status write_file(const fs::path& file, std::string_view bytes) {
  // Owner-only: the file holds the calendar client secret. fchmod covers a leftover
  // temporary file made with other bits.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno_failure();
  if (::fchmod(fd, 0600) != 0) {
    auto failure = errno_failure();
    ::close(fd);
    return failure;
  }
  const char* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto failure = errno_failure();
      ::close(fd);
      return failure;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  // The rename must not reach the disk before the bytes do.
  if (::fsync(fd) != 0) {
    auto failure = errno_failure();
    ::close(fd);
    return failure;
  }
  if (::close(fd) != 0) return errno_failure();
  return {};
}

framework::Status replace_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure();
  // Best effort: the rename is done; a folder that can't be synced loses only durability.
  fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return {};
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
  static const SaveSteps kSteps{create_folders, write_file, replace_file};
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
      std::fprintf(stderr, "tovalo: ignoring invalid %s: %s\n", file.c_str(),
                   parsed.error().c_str());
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
