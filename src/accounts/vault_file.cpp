#include "accounts/vault_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.hpp"

namespace tovalo::accounts {

FileRead read_whole_file(const std::filesystem::path& path, size_t limit) {
  FileRead r;
  // O_NONBLOCK: a FIFO in the file's place can't hang the start.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return r;
    r.outcome = ReadOutcome::failed;
    r.error = std::strerror(errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.outcome = ReadOutcome::failed;
    r.error = "not a regular file";
    ::close(fd);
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
  // A fresh O_EXCL|O_NOFOLLOW temporary: never written through a link or into a FIFO.
  return tovalo::base::write_file_atomically(path, bytes, {.mode = 0600}).has_value();
}

std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& path) {
  for (int n = 1; n < 100; ++n) {
    auto aside = path;
    aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    // link() never replaces an existing name; the original goes only once the copy is there.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      // Owner-only, whatever made it; a link or a FIFO is left as it is.
      int fd = ::open(aside.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      struct stat st {};
      if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, 0600);
      if (fd >= 0) ::close(fd);
      return aside;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tovalo::accounts
