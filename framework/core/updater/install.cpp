/*
 * Puts a new program file in place of an old one so that the path never holds a half-written file.
 * replace_executable writes the package to a temporary file in the same folder, syncs it and
 * renames it over the old path; a failure up to the rename leaves the old program as it was.
 * remove_stale_updates finds leftovers by the same name pattern, so the two must change together.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/updater.hpp"

namespace framework {

namespace {

std::string not_writable(const std::filesystem::path& folder) {
  return fmt::format(
      "Tovalo can't replace itself in {}, a folder you can't write to. Update it through your "
      "package manager.",
      folder.string());
}

// write may take only part of the data, so the loop drops what was written and goes on. A zero
// return counts as failure, since repeating it might never end.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

void remove_stale_updates(const std::filesystem::path& executable) {
  // Left by an install that was cut off (the machine went down mid-write): ours by name and
  // owner, never followed through a link.
  const std::string prefix = "." + executable.filename().string() + ".update-";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(executable.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto name = it->path().filename().string();
    // mkostemp fills in six characters, so for a program named app, ".app.update-a1B2c3" matches
    // and ".app.update-old" doesn't.
    if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 6) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::unlink(it->path().c_str());
  }
}

Status replace_executable(const std::filesystem::path& executable, std::string_view package) {
  const auto folder = executable.parent_path();
  // A copy installed by the system lives where only the package manager writes.
  if (::access(folder.c_str(), W_OK) != 0) return fail(not_writable(folder));

  std::string temp = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return fail(not_writable(folder));
    return fail(fmt::format("Couldn't write the update: {}.", std::strerror(errno)));
  }
  // The error comes in as a value because close and unlink may overwrite errno before the message
  // is built.
  auto give_up = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(fmt::format("Couldn't write the update: {}.", std::strerror(error)));
  };
  if (!write_all(fd, package)) return give_up(errno ? errno : EIO);
  // mkostemp creates the file for its owner alone and not executable, hence the mode. The sync
  // comes before the rename, so that after a crash the program's name can't lead to data that
  // never reached the disk.
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) return give_up(errno);
  // close can still report a write error. The descriptor mustn't be closed a second time, so
  // give_up isn't used from here on.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return fail(fmt::format("Couldn't write the update: {}.", std::strerror(error)));
  }
  if (::rename(temp.c_str(), executable.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    if (error == EACCES || error == EPERM || error == EROFS) return fail(not_writable(folder));
    return fail(fmt::format("Couldn't install the update: {}.", std::strerror(error)));
  }
  // The rename itself reaches the disk with the folder.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace framework
