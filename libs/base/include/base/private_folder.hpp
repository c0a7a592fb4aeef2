#pragma once
// The program's own folder (the data folder), the user's alone.

#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace tovalo::base {

// Made 0700 with any missing parents (those with the usual mode); an existing folder of this
// user's that others can enter is made 0700 again. Errors: the reason alone; "<folder> is not a
// folder of this user's".
tl::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace tovalo::base
