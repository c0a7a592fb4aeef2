/*
 * Creates a folder path from the top down, each missing parent before its child, and reports
 * failures as error codes.
 */
#include "broker/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovalo::broker {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code make_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? std::error_code{}
                               : std::make_error_code(std::errc::not_a_directory);
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto ec = make_private_dirs(dir.parent_path())) return ec;
  }
  // Something else may have created the folder since the stat above, so EEXIST counts as success.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  return {};
}

}  // namespace tovalo::broker
