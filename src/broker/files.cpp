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
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  return {};
}

std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                  mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return last_error();
  std::error_code ec;
  // An earlier file of this name may have had other rights.
  if (::fchmod(fd, mode) != 0) ec = last_error();
  size_t done = 0;
  while (!ec && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
    } else if (n == 0) {
      ec = std::make_error_code(std::errc::io_error);
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  return ec;
}

std::error_code write_new_file(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  std::error_code ec;
  size_t done = 0;
  while (!ec && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
    } else if (n == 0) {
      ec = std::make_error_code(std::errc::io_error);
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (!ec && mode != 0600 && ::fchmod(fd, mode) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  return ec;
}

std::error_code follow_links(const std::filesystem::path& path, std::filesystem::path& target) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  target = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
      return errno == ENOENT ? std::error_code{} : last_error();
    if (!S_ISLNK(st.st_mode)) return {};
    std::error_code ec;
    auto next = std::filesystem::read_symlink(target, ec);
    if (ec) return ec;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

void sync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace tovalo::broker
