#pragma once
// File steps shared by the token file and the installer: folders made private to the user, and
// whole-file replacement through a temporary file beside the target.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tovalo::broker {

// Creates the folder and any missing parents; the ones it makes are 0700.
std::error_code make_private_dirs(const std::filesystem::path& dir);

// Creates or truncates `path` with exactly `mode`, writes all bytes and syncs them to disk.
std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                  mode_t mode);

// Replaces whatever is at `path` (a file or a link, never followed) by a new file that only the
// owner can read while it is written; it gets `mode` once the bytes are on disk. A file left by
// an earlier run, whatever its rights, never stands in the way.
std::error_code write_new_file(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode);

// Where a path ends once every symbolic link on its last part is followed (a link may dangle).
std::error_code follow_links(const std::filesystem::path& path, std::filesystem::path& target);

// Syncs a folder after a rename in it, so the new name survives a crash.
void sync_dir(const std::filesystem::path& dir);

std::error_code last_error();

}  // namespace tovalo::broker
