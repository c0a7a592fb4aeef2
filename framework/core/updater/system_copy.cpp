/*
 * Tells whether a program belongs to the system's package manager by two signs: it lies under a
 * system folder and root owns it. The folder test works on the path's text alone, while stat
 * follows links.
 */
#include <sys/stat.h>

#include "framework/updater.hpp"

namespace framework {

bool in_system_folder(const std::filesystem::path& executable) {
  auto path = executable.lexically_normal();
  // A path outside the folder starts with "..": /usrx/app seen from /usr is ../usrx/app, which a
  // plain text prefix test would let through.
  auto under = [&](const std::filesystem::path& folder) {
    auto rest = path.lexically_relative(folder);
    return !rest.empty() && *rest.begin() != "..";
  };
  // /usr/local and /opt belong to the administrator, not to the package manager.
  if (under("/usr/local")) return false;
  return under("/usr") || under("/bin") || under("/sbin");
}

bool installed_by_package_manager(const std::filesystem::path& executable) {
  struct stat info {};
  if (!in_system_folder(executable) || ::stat(executable.c_str(), &info) != 0) return false;
  return info.st_uid == 0;
}

bool Updater::installed_by_package_manager() const {
  return !executable_.empty() && framework::installed_by_package_manager(executable_);
}

}  // namespace framework
