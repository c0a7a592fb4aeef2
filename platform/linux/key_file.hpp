#pragma once
// The key file: 32 bytes of the user's own, mode 0600 in a 0700 folder, made once.

#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "sealed_blob.hpp"

namespace tovalo::platform {

// The key in `file`; none when there is no file; the reason when what is there is not a
// regular file of ours of 32 bytes or can't be read (a FIFO in its place does not block).
tl::expected<std::optional<Key>, std::string> read_key_file(const std::filesystem::path& file);

// The key in `file`, made first when there is none. A file that is there but broken is never
// replaced: its reason then, as for a key that can't be made.
tl::expected<Key, std::string> read_or_create_key_file(const std::filesystem::path& file);

// "tovalo: can't use the key file <file>: <reason>", only the first time for `said`, so a key
// file that keeps failing is named once a run however often a save asks for it.
void report_key_file(const std::filesystem::path& file, const std::string& reason, bool& said);

}  // namespace tovalo::platform
