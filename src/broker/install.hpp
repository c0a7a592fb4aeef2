#pragma once
// The installer of the program's hooks in Claude Code's user settings file: PermissionRequest,
// which asks through the bar, and PostToolUse and PostToolUseFailure, which tell the broker that
// a request answered in the terminal has run.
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

// One hook event of the program's: where its handler posts and for how long Claude Code waits.
// The permission handler is an HTTP hook, so the token rides in the headers Claude Code sends.
// The completion handlers are shell commands that stay silent and succeed when nothing answers:
// Claude Code prints every failed HTTP hook in the terminal, on every tool call of every session
// while the program isn't running.
struct OwnHook {
  const char* event;
  const char* path;
  int timeout;
  bool command = false;
};
// The completion hooks are answered at once; a short time-out keeps a stuck broker from holding
// up every tool call.
inline constexpr OwnHook kOwnHooks[] = {{"PermissionRequest", "/claude/permission", 600},
                                        {"PostToolUse", "/claude/tool-done", 10, true},
                                        {"PostToolUseFailure", "/claude/tool-done", 10, true}};

// What the handlers present to the broker: the token in the permission handler's headers, and
// the token file, which the completion commands read when they run, so the token never stands
// in a process's arguments (which every user of the machine can read).
struct HookCredentials {
  std::string_view token;
  std::filesystem::path token_file;
};

// ~/.claude/settings.json, or none when the home folder is unknown.
std::optional<std::filesystem::path> claude_settings_path(const framework::App& app);
std::filesystem::path claude_settings_path_in(const std::filesystem::path& home);

// A missing file, or one holding only white space, reads as {}.
framework::Result<Json> read_claude_settings(const std::filesystem::path& path);
framework::Status check_hooks_shape(const Json& settings);
bool is_own_hook_url(std::string_view url);
// Without the program's handlers, and without the empty groups and containers left around them.
Json remove_own_hooks(Json settings);
// {"matcher": "*", "hooks": [{"type": "http", "url", "timeout", "headers"}]} for the
// PermissionRequest hook, {"matcher": "*", "hooks": [{"type": "command", "command", "timeout"}]}
// for the completion ones.
Json own_hook_group(const HookCredentials& credentials, const OwnHook& hook = kOwnHooks[0]);
// The POSIX shell command of a completion hook: it posts the hook's input (its standard input)
// to the broker with curl, the token read from the file by the shell itself, and prints nothing
// and exits 0 whatever happens, so a program that isn't running costs the session nothing.
std::string completion_command(const std::filesystem::path& token_file, std::string_view path);

// Removes a member: the object's last member takes its place, the others keep theirs.
void swap_remove_member(Json& object, std::string_view key);

// The one step a test must be able to make fail.
struct SettingsFileOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename;
};

// What a write did beyond the content: the file holds the bearer token, so one that others could
// read is made the owner's alone.
struct HookWrite {
  bool tightened = false;
};
using HookResult = framework::Result<HookWrite>;

// A symbolic link is written through to its target (dotfile managers link the file); the new
// file keeps the old one's rights, tightened to 0600 when group or others had any. The backup
// keeps the previous content without the program's own handlers, which carry the bearer token:
// byte for byte when it held none.
HookResult write_claude_settings(const std::filesystem::path& path, const Json& settings,
                                 const SettingsFileOps& ops = {});
HookResult install_hook(const std::filesystem::path& path, const HookCredentials& credentials,
                        const SettingsFileOps& ops = {});
HookResult remove_hook(const std::filesystem::path& path, const SettingsFileOps& ops = {});

// The sentence a notice adds after a write that tightened the file's rights.
inline constexpr char kTightenedNote[] =
    " Claude Code's settings.json was readable by other users; it is now yours alone.";
// False also when the file cannot be read or parsed.
bool hook_installed(const std::filesystem::path& path);

std::filesystem::path settings_backup_path(const std::filesystem::path& path);
std::filesystem::path settings_temporary_path(const std::filesystem::path& path);

}  // namespace tovalo::broker
