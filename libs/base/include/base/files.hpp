#pragma once
// Whole-file reads and writes of the program's own data files. A read refuses anything but a
// regular file and anything past a bound; a write goes to a temporary beside the target and
// is renamed over it, so a reader sees the old bytes or the new ones, never half of either.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace tovalo::base {

// "<target>.tmp": the one temporary name, so a stale one left by a crash is found again.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

struct WriteOptions {
  mode_t mode = 0600;  // set on the temporary with fchmod, so the umask does not widen it
};

// Writes `bytes` to the temporary (created with O_EXCL and O_NOFOLLOW; a stale one is removed
// first only when it is a regular file owned by this user), syncs it, renames it over the
// target and syncs the folder. On failure the temporary is gone and the target untouched.
// The error reads "can't write <target>: <reason>".
tl::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      WriteOptions options = {});

struct ReadOptions {
  size_t max_bytes = size_t{1} << 20;
  bool no_follow = true;     // O_NOFOLLOW: a link in the last component is refused
  bool non_blocking = true;  // O_NONBLOCK: a FIFO put in the file's place cannot hang the open
};

// The whole file. Errors: "<path> is not a regular file", "<path> is larger than N bytes",
// "can't read <path>: <reason>".
tl::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                 ReadOptions options = {});

// The same, with a missing file (or a missing folder on the way) as nullopt.
tl::expected<std::optional<std::string>, std::string> read_file_if_exists(
    const std::filesystem::path& path, ReadOptions options = {});

}  // namespace tovalo::base
