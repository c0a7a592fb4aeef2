/*
 * Finds the home, configuration and runtime folders from environment variables, with a fallback
 * for each. A variable that is unset, empty or relative counts as missing. Only the runtime folder
 * under /tmp is created and checked here; the other paths are returned without a look at the disk.
 */
#include "paths.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace framework::detail {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;  // relative values are ignored, as XDG says
  return p;
}

}  // namespace

Result<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return *home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return fail("the home folder is unknown");
}

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  // A slash would make the identifier name a nested folder, and a leading one would replace the
  // base path altogether when joined with "/".
  if (identifier.empty() || identifier.find('/') != std::string_view::npos)
    return fail("invalid application identifier");
  if (auto config = absolute_env("XDG_CONFIG_HOME")) return *config / identifier;
  auto home = home_dir();
  if (!home) return fail(home.error());
  return *home / ".config" / identifier;
}

Result<std::filesystem::path> runtime_dir() {
  if (auto dir = absolute_env("XDG_RUNTIME_DIR")) return *dir;
  // Without one, a folder of our own; it must be ours and closed to others.
  std::filesystem::path dir = fmt::format("/tmp/tovalo-{}", getuid());
  // An existing folder is no error yet; the check below decides whether it can be used.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(fmt::format("can't create {}: {}", dir.string(), std::strerror(errno)));
  struct stat st {};
  // lstat doesn't follow links, so a symbolic link of that name fails the folder test. Mode 0700
  // passes because 0700 & 077 is 0, while 0755 leaves 055 and is refused.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return fail(fmt::format("{} is not a private folder of this user", dir.string()));
  return dir;
}

}  // namespace framework::detail
