#pragma once
// The file steps of the account vault, kept apart so the vault's rules are tested on their own.

#include <filesystem>
#include <optional>
#include <string>

namespace tovalo::accounts {

enum class ReadOutcome { read, missing, failed };

struct FileRead {
  ReadOutcome outcome = ReadOutcome::missing;
  std::string bytes;
  std::string error;  // the system's text after `failed`
};

// The whole file, up to `limit` bytes (a longer file is `failed`).
FileRead read_whole_file(const std::filesystem::path& path, size_t limit);

// Writes `bytes` to "<path>.tmp" (mode 0600, never through a link), syncs it and renames it over
// `path`. False when the write or the rename failed; after a failed write no rename is tried.
bool replace_file(const std::filesystem::path& path, const std::string& bytes);

// Moves a file that can't be opened out of the way without replacing anything: the first free
// name of "<path>.unreadable", "<path>.unreadable-2", … (a regular file made 0600). The new
// name, or none.
std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& path);

}  // namespace tovalo::accounts
