#pragma once
// Folders made private to the user, for the token file and the installer.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tovalo::broker {

// Creates the folder and any missing parents; the ones it makes are 0700.
std::error_code make_private_dirs(const std::filesystem::path& dir);

std::error_code last_error();

}  // namespace tovalo::broker
