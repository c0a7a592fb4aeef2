#pragma once
// Whole-file reads and writes of the program's own data files. A read refuses anything but a
// regular file and anything past a bound; a write goes to a temporary beside the target and
// is renamed over it, so a reader sees the old bytes or the new ones, never half of either.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace tovalo::base {

// "<target>.tmp": the one temporary name, so a stale one left by a crash is found again.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// The writers' errors are the reason alone ("No space left on device", "Is a directory"); the
// caller says what it was saving: "can't save <file>: <reason>".

// Creates the file afresh with O_CREAT|O_EXCL|O_NOFOLLOW (a regular file of this user's in its
// place is removed first; a link, a folder or another user's file is left alone and the write
// fails), sets the mode with fchmod so the umask does not narrow it, writes the bytes and
// syncs them. On failure nothing is left under the name.
tl::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                               std::string_view bytes, mode_t mode);

// Renames `from` over `to` and syncs the folder, so the new name survives a crash.
tl::expected<void, std::string> replace_file(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

struct WriteOptions {
  mode_t mode = 0600;
  std::filesystem::path temporary = {};  // beside the target; empty: temporary_path_for(target)
};

// write_new_file to the temporary, then replace_file over the target: a reader sees the old
// bytes or the new ones. On failure the temporary is gone and the target untouched.
tl::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      const WriteOptions& options = {});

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

// "<target>.invalid-<UTC time>", as 20261216T141233Z: where a file that could not be used is
// kept rather than replaced.
std::filesystem::path invalid_path_for(const std::filesystem::path& target);

// Before a save over `target`: whatever is there now is read again (never trusting what was
// seen at start-up, since the file may have changed since), and when it is present but could
// not be used (not a regular file, too large, unreadable, or `usable` says no) it is renamed
// to invalid_path_for(target), a regular file made 0600. Gives the new path, nullopt when the
// target is missing or usable, or the error when the rename failed (the save must not go on).
tl::expected<std::optional<std::filesystem::path>, std::string> set_aside_unusable(
    const std::filesystem::path& target, const ReadOptions& options,
    const std::function<bool(std::string_view bytes)>& usable);

// set_aside_unusable, saying so in one line on standard error: "moved <target> aside as
// <path>: it could not be read" (or the error when it could not be moved). False when the
// save must not go on.
bool set_aside_unusable_reported(const std::filesystem::path& target, const ReadOptions& options,
                                 const std::function<bool(std::string_view bytes)>& usable);

}  // namespace tovalo::base
