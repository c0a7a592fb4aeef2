#pragma once
// Known folders: the per-user roaming data folder ($XDG_CONFIG_HOME, default ~/.config) and
// the user profile ($HOME).

#include <filesystem>
#include <string_view>

#include "framework/result.hpp"

namespace framework::detail {

Result<std::filesystem::path> home_dir();
Result<std::filesystem::path> app_data_dir(std::string_view identifier);
// A private folder for this user's sockets and locks ($XDG_RUNTIME_DIR, or one made under /tmp).
Result<std::filesystem::path> runtime_dir();

}  // namespace framework::detail
