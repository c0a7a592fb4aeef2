/*
 * Does whole-file input and output with plain POSIX calls, turning errno into text for the caller.
 * A save goes from write_file_atomically to write_new_file, which clears a stale temporary and
 * writes and syncs a fresh one, and then to replace_file, which renames it and syncs the folder.
 * Reads go through read_file_if_exists, which set_aside_unusable also uses to decide whether the
 * present file must be moved away before a save. Nothing is shared between calls but the file
 * system, so steps that can race with other processes check the result of the call itself.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/private_folder.hpp"
#include "base/report.hpp"

namespace tovalo::base {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Takes the errno value as an argument because a later close or unlink may overwrite the global
// one.
tl::unexpected<std::string> errno_failure(int error) { return tl::unexpected(errno_text(error)); }

// A file left by a crash is ours to remove; anything else under that name (a link, a folder,
// another user's file) is not, and the write fails rather than touch it.
tl::expected<void, std::string> clear_stale(const fs::path& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a link is judged as a link and not by the file it points
  // to. A missing entry is success: there is nothing to clear.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return errno_failure(errno);
  }
  if (S_ISDIR(st.st_mode)) return errno_failure(EISDIR);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return tl::unexpected(fmt::format("{} is in the way and is not a file of ours", path.string()));
  // ENOENT here means the file went away after the lstat, which leaves the name free as wanted.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_failure(errno);
  return {};
}

// Gives 0 or an errno value. A write may take fewer bytes than asked: if 4 of 10 are taken, the
// next round offers the remaining 6.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write of nothing sets no errno and would make the loop spin, so it counts as an I/O error.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Best effort: the rename is done; a folder that can't be synced loses only durability.
void sync_folder(const fs::path& target) {
  // A bare name such as "a.json" has no parent path, so its folder is the current one.
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  // Appending with += adds no separator, so "d/a.json" becomes "d/a.json.tmp" in the same folder,
  // where a rename stays within one file system.
  temporary += ".tmp";
  return temporary;
}

tl::expected<void, std::string> write_new_file(const fs::path& path, std::string_view bytes,
                                               mode_t mode) {
  if (auto cleared = clear_stale(path); !cleared) return cleared;
  // O_EXCL makes the open fail if something took the name after clear_stale, so from here on the
  // file is one this call created.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno_failure(errno);
  // Holds the first failure; later steps are skipped once it is set, but the descriptor is closed
  // in either case.
  int error = 0;
  if (::fchmod(fd, mode) != 0) error = errno;
  if (!error) error = write_all(fd, bytes);
  // A rename must not reach the disk before the bytes do.
  if (!error && ::fsync(fd) != 0) error = errno;
  // close can report a delayed write failure, which counts only when nothing failed earlier.
  if (::close(fd) != 0 && !error) error = errno;
  if (error) {
    ::unlink(path.c_str());
    return errno_failure(error);
  }
  return {};
}

tl::expected<void, std::string> make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  if (ec) return tl::unexpected(ec.message());
  // Trying mkdir first leaves no gap between a check and the creation; only EEXIST leads on to
  // inspecting what is there.
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return errno_failure(errno);
  struct stat st {};
  // With lstat a link to a folder is not a folder, so it is refused below.
  if (::lstat(folder.c_str(), &st) != 0) return errno_failure(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return tl::unexpected(fmt::format("{} is not a folder of this user's", folder.string()));
  // 077 covers the group and other bits: 0755 leaves 055 and is tightened, while 0700 leaves 0 and
  // is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno_failure(errno);
  return {};
}

tl::expected<void, std::string> replace_file(const fs::path& from, const fs::path& to) {
  // rename does not copy between file systems, so both paths must lie on the same one or this
  // fails.
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure(errno);
  sync_folder(to);
  return {};
}

tl::expected<void, std::string> write_file_atomically(const fs::path& target,
                                                      std::string_view bytes,
                                                      const WriteOptions& options) {
  const fs::path temporary =
      options.temporary.empty() ? temporary_path_for(target) : options.temporary;
  // On failure write_new_file has removed its own partial file, so only a failed rename needs the
  // unlink below.
  if (auto written = write_new_file(temporary, bytes, options.mode); !written) return written;
  if (auto replaced = replace_file(temporary, target); !replaced) {
    ::unlink(temporary.c_str());
    return replaced;
  }
  return {};
}

tl::expected<std::optional<std::string>, std::string> read_file_if_exists(const fs::path& path,
                                                                          ReadOptions options) {
  int flags = O_RDONLY | O_CLOEXEC;
  if (options.no_follow) flags |= O_NOFOLLOW;
  if (options.non_blocking) flags |= O_NONBLOCK;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    int error = errno;
    // ENOTDIR arises when a part of the path is a file, as in "a/b" where "a" is no folder;
    // nothing can exist there, so it counts as missing.
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    // O_NOFOLLOW on a link fails with ELOOP: the file is there, only not a regular one.
    if (error == ELOOP && options.no_follow)
      return tl::unexpected(fmt::format("{} is not a regular file", path.string()));
    return tl::unexpected(fmt::format("can't read {}: {}", path.string(), errno_text(error)));
  }
  // Closes the descriptor on each error path after the open. The message is built before the call,
  // so errno is read before close can change it.
  auto fail = [&](std::string text) -> tl::unexpected<std::string> {
    ::close(fd);
    return tl::unexpected(std::move(text));
  };
  struct stat st {};
  // fstat asks about the opened descriptor, so the checks hold for the very file that is read even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0)
    return fail(fmt::format("can't read {}: {}", path.string(), errno_text(errno)));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("{} is not a regular file", path.string()));
  auto too_large = [&] {
    return fail(fmt::format("{} is larger than {} bytes", path.string(), options.max_bytes));
  };
  if (static_cast<unsigned long long>(st.st_size) > options.max_bytes) return too_large();

  // The size may change while reading; the bound holds for what is read, not what fstat said.
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(fmt::format("can't read {}: {}", path.string(), errno_text(errno)));
    if (n == 0) break;
    // A file of exactly max_bytes passes: with a bound of 20000, chunks of 16384 and 3616 bytes
    // fit, and one byte more fails.
    if (bytes.size() + static_cast<size_t>(n) > options.max_bytes) return too_large();
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

tl::expected<std::string, std::string> read_file(const fs::path& path, ReadOptions options) {
  auto read = read_file_if_exists(path, options);
  // The outer level is a read error, the inner one an absent file, which becomes an error with the
  // ENOENT text here.
  if (!read) return tl::unexpected(std::move(read.error()));
  if (!*read)
    return tl::unexpected(fmt::format("can't read {}: {}", path.string(), errno_text(ENOENT)));
  return std::move(**read);
}

fs::path invalid_path_for(const fs::path& target) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  // The stamp has 16 characters for a four-digit year. It counts whole seconds, so two calls may
  // give the same path and the caller must check for a clash.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  fs::path aside = target;
  aside += ".invalid-";
  aside += stamp;
  return aside;
}

tl::expected<std::optional<fs::path>, std::string> set_aside_unusable(
    const fs::path& target, const ReadOptions& options,
    const std::function<bool(std::string_view bytes)>& usable) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return errno_failure(errno);
  }
  auto read = read_file_if_exists(target, options);
  // A failed read falls through both tests to the move, and `usable` is asked only about bytes
  // that were read in full.
  if (read && !*read) return std::nullopt;  // gone since the lstat
  if (read && usable(**read)) return std::nullopt;

  fs::path aside = invalid_path_for(target);
  // Two saves within a second: the earlier one keeps its name.
  for (int n = 1; ::lstat(aside.c_str(), &st) == 0; ++n) {
    // Rebuilt from the target each round so suffixes don't pile up: "-1" is followed by "-2", not
    // "-1-2".
    aside = invalid_path_for(target);
    aside += "-" + std::to_string(n);
  }
  // rename moves the entry itself: a link, a FIFO or a folder goes aside as it is.
  if (::rename(target.c_str(), aside.c_str()) != 0) return errno_failure(errno);
  // O_NOFOLLOW keeps the mode change off a link's target, and O_NONBLOCK keeps a FIFO from hanging
  // the open.
  int fd = ::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    // The move has already succeeded, so a failed mode change is ignored.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, 0600);
    ::close(fd);
  } else if (::lstat(aside.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    (void)::chmod(aside.c_str(), 0600);  // 0000: can't be opened, but is still ours
  }
  // The new name is in the target's folder, so one sync covers both the removed and the added
  // entry.
  sync_folder(target);
  return aside;
}

bool set_aside_unusable_reported(const fs::path& target, const ReadOptions& options,
                                 const std::function<bool(std::string_view bytes)>& usable) {
  auto aside = set_aside_unusable(target, options, usable);
  if (!aside) {
    report("can't move " + target.string() + " aside", aside.error());
    return false;
  }
  if (*aside)
    report(fmt::format("moved {} aside as {}: it could not be read", target.string(),
                       (*aside)->string()));
  // True both when nothing had to move and when the move worked.
  return true;
}

}  // namespace tovalo::base
