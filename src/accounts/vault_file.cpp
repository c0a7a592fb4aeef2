#include "accounts/vault_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovalo::accounts {

FileRead read_whole_file(const std::filesystem::path& path, size_t limit) {
  FileRead r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return r;
    r.outcome = ReadOutcome::failed;
    r.error = std::strerror(errno);
    return r;
  }
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.outcome = ReadOutcome::failed;
      r.error = std::strerror(errno);
      break;
    }
    if (n == 0) {
      r.outcome = ReadOutcome::read;
      break;
    }
    if (r.bytes.size() + static_cast<size_t>(n) > limit) {
      r.outcome = ReadOutcome::failed;
      r.error = "file too large";
      break;
    }
    r.bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (r.outcome == ReadOutcome::failed) r.bytes.clear();
  return r;
}

bool replace_file(const std::filesystem::path& path, const std::string& bytes) {
  auto temp = path;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // An older temporary file may have other permissions: these bytes are the user's alone.
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t off = 0;
  while (ok && off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      off += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) return false;
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& path) {
  for (int n = 1; n < 100; ++n) {
    auto aside = path;
    aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    // link() never replaces an existing name; the original goes only once the copy is there.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tovalo::accounts
