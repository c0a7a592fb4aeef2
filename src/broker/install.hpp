#pragma once
// The installer of the program's PermissionRequest hook in Claude Code's user settings file.
// The file belongs to Claude Code and the user: only the program's own handlers and the empty
// groups and containers around them change, a file of an unknown shape is left alone, the
// previous content is kept as a backup, and the new one replaces the file in one rename.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/app.hpp"
#include "framework/result.hpp"

namespace tovalo::broker {

using Json = framework::Json;

inline constexpr char kHomeNotFound[] = "Home directory not found.";
inline constexpr int kHookTimeoutSeconds = 600;

// ~/.claude/settings.json, or none when the home folder is unknown.
std::optional<std::filesystem::path> claude_settings_path(const framework::App& app);
std::filesystem::path claude_settings_path_in(const std::filesystem::path& home);

// A missing file, or one holding only white space, reads as {}.
framework::Result<Json> read_claude_settings(const std::filesystem::path& path);
framework::Status check_hooks_shape(const Json& settings);
bool is_own_hook_url(std::string_view url);
// Without the program's handlers, and without the empty groups and containers left around them.
Json remove_own_hooks(Json settings);
// {"matcher": "*", "hooks": [{"type": "http", "url", "timeout": 600, "headers"}]}
Json own_hook_group(std::string_view token);

// Removes a member: the object's last member takes its place, the others keep theirs.
void swap_remove_member(Json& object, std::string_view key);

// The one step a test must be able to make fail.
struct SettingsFileOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename;
};

framework::Status write_claude_settings(const std::filesystem::path& path, const Json& settings,
                                        const SettingsFileOps& ops = {});
framework::Status install_hook(const std::filesystem::path& path, std::string_view token,
                               const SettingsFileOps& ops = {});
framework::Status remove_hook(const std::filesystem::path& path, const SettingsFileOps& ops = {});
// False also when the file cannot be read or parsed.
bool hook_installed(const std::filesystem::path& path);

std::filesystem::path settings_backup_path(const std::filesystem::path& path);
std::filesystem::path settings_temporary_path(const std::filesystem::path& path);

}  // namespace tovalo::broker
