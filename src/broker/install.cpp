/*
 * Adds, finds and removes the broker's handlers in Claude Code's settings file. Installing and
 * removing share one path: read and validate the file, check the shape of `hooks`, strip the
 * handlers recognised by their URL, then, for an install, append one new group per entry of
 * kOwnHooks, and write. A refusal before the write step leaves the disk as it was. The write
 * stores the previous content as a backup first and then swaps in a temporary file. No state is
 * held between calls: the settings file is the only record of what is installed.
 */
#include "broker/install.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "broker/broker.hpp"
#include "broker/files.hpp"

namespace tovalo::broker {

namespace {

using framework::fail;

// Deeper files are refused rather than risking the stack of the recursive writer.
constexpr size_t kMaxOpenBrackets = 127;
// This is how the program's handlers are recognised later, so it has to agree with the URLs built
// from kBrokerPort and the paths in kOwnHooks. If they drifted apart, removal would miss the
// written handlers and each install would add another set.
constexpr char kOwnUrlPrefix[] = "http://127.0.0.1:47823/claude/";

// Claude Code's file is linked by dotfile managers, so a link is followed; a FIFO or a device in
// its place can't hang the open, and a file beyond a few MiB is refused rather than read.
constexpr base::ReadOptions kClaudeSettingsRead{
    .max_bytes = size_t{4} << 20, .no_follow = false, .non_blocking = true};

std::string not_valid(const std::filesystem::path& path, const std::string& fault) {
  return fmt::format("{} isn't valid JSON ({}); not touching it", path.string(), fault);
}

// Ownership is decided by the URL alone, not by token, time-out or matcher, so a handler written
// with an earlier token is still found. A handler of an unexpected shape counts as the user's and
// is kept.
bool is_own_handler(const Json& handler) {
  if (!handler.is_object()) return false;
  auto type = handler.find("type");
  if (type == handler.end() || !type->is_string()) return false;
  if (*type == "http") {
    auto url = handler.find("url");
    return url != handler.end() && url->is_string() &&
           is_own_hook_url(url->get_ref<const std::string&>());
  }
  // A command carries the URL in the middle of its text, after the curl options, so it is searched
  // for anywhere rather than at the start.
  if (*type == "command") {
    auto command = handler.find("command");
    return command != handler.end() && command->is_string() &&
           command->get_ref<const std::string&>().find(kOwnUrlPrefix) != std::string::npos;
  }
  return false;
}

// Single quotes keep every byte as it is; a quote inside is closed, escaped and reopened.
std::string shell_quoted(std::string_view text) {
  // For example, a'b becomes 'a'\''b', which the shell reads back as a'b.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// The event's array of groups when the parts leading to it have the expected types.
Json* event_groups(Json& settings, const char* event) {
  if (!settings.is_object()) return nullptr;
  auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return nullptr;
  auto requests = hooks->find(event);
  if (requests == hooks->end() || !requests->is_array()) return nullptr;
  // The pointer leads into `settings` and is good only until a container above it is rebuilt or
  // replaced.
  return &*requests;
}

}  // namespace

std::filesystem::path claude_settings_path_in(const std::filesystem::path& home) {
  return home / ".claude" / "settings.json";
}

std::optional<std::filesystem::path> claude_settings_path(const framework::App& app) {
  auto home = app.home_dir();
  if (!home) return std::nullopt;
  return claude_settings_path_in(*home);
}

std::filesystem::path settings_backup_path(const std::filesystem::path& path) {
  auto p = path;
  // Only the last extension is replaced, so settings.json becomes settings.json.tovalo-backup in
  // the same folder.
  return p.replace_extension("json.tovalo-backup");
}

std::filesystem::path settings_temporary_path(const std::filesystem::path& path) {
  auto p = path;
  return p.replace_extension("json.tovalo-tmp");
}

// The checks run from the rawest to the most specific: encoding, blank text, byte-order mark,
// depth, syntax, then the type of the root. On success the result is an object in every case,
// which the callers rely on when they look up and add members.
framework::Result<Json> read_claude_settings(const std::filesystem::path& path) {
  auto read = base::read_file_if_exists(path, kClaudeSettingsRead);
  if (!read) return fail(read.error());
  if (!*read) return Json::object();
  const std::string* text = &**read;
  if (!base::is_valid_utf8(*text))
    return fail(fmt::format("can't read {}: stream did not contain valid UTF-8", path.string()));
  if (base::trim_white_space(*text).empty()) return Json::object();
  // The JSON library would skip a byte-order mark without a word.
  if (auto refused = base::refuse_byte_order_mark(*text); !refused)
    return fail(not_valid(path, refused.error()));
  // The result is 0 when the nesting is within the limit, so it serves as the condition too. This
  // has to come before the parse, since a deep document that parsed would still reach the
  // recursive writer.
  if (size_t at = base::json_too_deep_at(*text, kMaxOpenBrackets))
    return fail(
        not_valid(path, "recursion limit exceeded" +
                            base::json_position(*text, at, base::ColumnRule::bytes_before)));
  Json settings;
  try {
    // The last two arguments make the parser throw on faults and refuse comments, which a rewrite
    // would otherwise lose.
    settings = Json::parse(*text, nullptr, true, false);
  } catch (const Json::parse_error& e) {
    return fail(
        not_valid(path, base::json_reader_description(e.what()) +
                            base::json_position(*text, e.byte, base::ColumnRule::bytes_before)));
  } catch (const Json::exception& e) {
    // parse_error derives from exception, so it is caught first. What arrives here, such as a
    // number too large for a double, has no byte offset, and the message goes without a position.
    return fail(not_valid(path, base::json_reader_description(e.what())));
  }
  if (!settings.is_object())
    return fail(fmt::format("{} isn't a JSON object; not touching it", path.string()));
  return settings;
}

framework::Status check_hooks_shape(const Json& settings) {
  auto hooks = settings.find("hooks");
  if (hooks == settings.end()) return {};
  if (!hooks->is_object()) return fail("`hooks` in settings.json isn't an object; not touching it");
  // Only the events the program writes to are checked. A null or an object under one of them is
  // refused here, because install_hook later appends to it as an array.
  for (const auto& hook : kOwnHooks) {
    auto groups = hooks->find(hook.event);
    if (groups != hooks->end() && !groups->is_array())
      return fail(fmt::format("`hooks.{}` isn't an array; not touching it", hook.event));
  }
  return {};
}

bool is_own_hook_url(std::string_view url) { return url.starts_with(kOwnUrlPrefix); }

void swap_remove_member(Json& object, std::string_view key) {
  if (!object.is_object()) return;
  auto& members = object.get_ref<Json::object_t&>();
  // With members a, b, c, d, removing b gives a, d, c: the loop stops before the last member and
  // puts it where the removed one stood. When the removed member is itself the last, the loop
  // never meets it and it simply drops out.
  auto removed = std::find_if(members.begin(), members.end(),
                              [&](const auto& member) { return member.first == key; });
  if (removed == members.end()) return;
  auto last = std::prev(members.end());
  Json rebuilt = Json::object();
  for (auto it = members.begin(); it != last; ++it) {
    auto& source = it == removed ? *last : *it;
    rebuilt[source.first] = std::move(source.second);
  }
  object = std::move(rebuilt);
}

// Works on its own copy, so a caller that passes a copy can compare before and after. Parts of an
// unexpected shape are stepped over unchanged.
Json remove_own_hooks(Json settings) {
  for (const auto& hook : kOwnHooks) {
    Json* requests = event_groups(settings, hook.event);
    if (!requests) continue;
    for (auto& group : *requests) {
      if (!group.is_object()) continue;
      auto handlers = group.find("hooks");
      if (handlers == group.end() || !handlers->is_array()) continue;
      Json kept = Json::array();
      for (auto& handler : *handlers)
        if (!is_own_handler(handler)) kept.push_back(std::move(handler));
      *handlers = std::move(kept);
    }
    // A second pass drops the groups whose handler list is now empty. A group that also holds a
    // user's handler stays with its matcher, and one without a `hooks` array stays as it is.
    Json kept = Json::array();
    for (auto& group : *requests) {
      bool empty_group = group.is_object() && group.contains("hooks") &&
                         group["hooks"].is_array() && group["hooks"].empty();
      if (!empty_group) kept.push_back(std::move(group));
    }
    *requests = std::move(kept);
    // This rebuilds the `hooks` object, so `requests` must not be used after it; the next round
    // looks its event up again.
    if (requests->empty()) swap_remove_member(settings["hooks"], hook.event);
  }
  if (settings.is_object()) {
    auto hooks = settings.find("hooks");
    if (hooks != settings.end() && hooks->is_object() && hooks->empty())
      swap_remove_member(settings, "hooks");
  }
  return settings;
}

// The doubled braces are literal braces to fmt. Only the file name is quoted, so `path` must be
// plain shell text, as the constants in kOwnHooks are. The status of read is ignored and $t is
// tested instead, so a token file without a final line end works. curl gives up after 5 seconds,
// inside the hook's time-out of 10.
std::string completion_command(const std::filesystem::path& token_file, std::string_view path) {
  // read and printf are built into every POSIX shell: the token reaches curl's configuration on
  // its standard input, while the hook's input goes on as descriptor 3. Without a token there is
  // nothing to send: a request without one would only be reported as refused.
  return fmt::format(
      "{{ read -r t < {}; [ -n \"$t\" ] && printf 'header = \"Authorization: Bearer %s\"\\n' "
      "\"$t\" | curl -s -o /dev/null -m 5 -K - -H 'Content-Type: application/json' "
      "--data-binary @/dev/fd/3 http://127.0.0.1:{}{}; }} 3<&0 >/dev/null 2>&1; exit 0",
      shell_quoted(token_file.string()), kBrokerPort, path);
}

Json own_hook_group(const HookCredentials& credentials, const OwnHook& hook) {
  Json handler = Json::object();
  if (hook.command) {
    handler["type"] = "command";
    handler["command"] = completion_command(credentials.token_file, hook.path);
    handler["timeout"] = hook.timeout;
  } else {
    Json headers = Json::object();
    // The token is fixed in the settings file here, so a changed token needs another install_hook;
    // the command handlers read theirs at each run.
    headers["Authorization"] = std::string(kBearerPrefix) + std::string(credentials.token);
    handler["type"] = "http";
    handler["url"] = fmt::format("http://127.0.0.1:{}{}", kBrokerPort, hook.path);
    handler["timeout"] = hook.timeout;
    handler["headers"] = std::move(headers);
  }
  Json group = Json::object();
  group["matcher"] = "*";
  group["hooks"] = Json::array({std::move(handler)});
  return group;
}

namespace {

// The backup and the temporary are ours by name: whatever an earlier run or anyone else left
// there (a read-only file, a link) is removed, never written through, before a fresh file is
// made.
void clear_our_name(const std::filesystem::path& path) {
  // lstat looks at the link itself, so unlink removes the link and not what it points to. A
  // directory is left in place.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) (void)::unlink(path.c_str());
}

// The previous content as the backup keeps it. A file that can't be parsed holds no handler
// of ours (the installer never wrote it that way) and is kept as it is.
framework::Result<std::string> backup_text(const std::string& previous) {
  Json settings;
  try {
    settings = Json::parse(previous, nullptr, true, false);
  } catch (const Json::exception&) {
    return previous;
  }
  // Passed by copy so that the original remains for the comparison. When nothing was stripped, the
  // user's own bytes are returned rather than a reformatted dump.
  Json without = remove_own_hooks(settings);
  if (without == settings) return previous;
  try {
    return without.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
  } catch (const Json::exception& e) {
    return fail(base::json_reader_description(e.what()));
  }
}

}  // namespace

HookResult write_claude_settings(const std::filesystem::path& path, const Json& settings,
                                 const SettingsFileOps& ops) {
  auto failed = [&](const std::string& error) {
    return fail(fmt::format("can't write {}: {}", path.string(), error));
  };
  std::string text;
  try {
    // Done before any change on disk, so a string that isn't valid UTF-8, which the strict handler
    // throws on, leaves everything untouched.
    text = settings.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
  } catch (const Json::exception& e) {
    return failed(base::json_reader_description(e.what()));
  }

  if (auto ec = make_private_dirs(path.parent_path())) return failed(ec.message());
  std::filesystem::path target;
  if (auto ec = follow_links(path, target)) return failed(ec.message());
  const auto dir = target.parent_path();
  if (target != path) {
    if (auto ec = make_private_dirs(dir)) return failed(ec.message());
  }

  HookWrite outcome;
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    // For example, 0644 becomes 0600 and is reported as tightened, while 0400 or 0700 has no bits
    // for group or others and is kept.
    mode = st.st_mode & 0777;
    if (mode & 077) {
      mode = 0600;
      outcome.tightened = true;
    }
    auto previous = base::read_file(target, kClaudeSettingsRead);
    if (!previous) return failed(previous.error());
    auto kept = backup_text(*previous);
    if (!kept) return failed(kept.error());
    // The backup stands beside `path`, while the temporary stands beside `target`; the two folders
    // differ when the settings file is a link.
    clear_our_name(settings_backup_path(path));
    if (auto written = base::write_new_file(settings_backup_path(path), *kept, 0600); !written)
      return failed(written.error());
  } else if (errno != ENOENT) {
    // Only a missing file may go on without a backup. Any other fault of stat, such as a denied
    // folder, stops before the file is replaced.
    return failed(last_error().message());
  }

  // Beside the target, so the rename stays on one file system.
  const auto temporary = settings_temporary_path(target);
  clear_our_name(temporary);
  if (auto written = base::write_new_file(temporary, text, mode); !written)
    return failed(written.error());
  if (ops.rename) {
    if (auto ec = ops.rename(temporary, target)) return failed(ec.message());
    return outcome;
  }
  if (auto replaced = base::replace_file(temporary, target); !replaced)
    return failed(replaced.error());
  return outcome;
}

HookResult install_hook(const std::filesystem::path& path, const HookCredentials& credentials,
                        const SettingsFileOps& ops) {
  auto settings = read_claude_settings(path);
  if (!settings) return tl::unexpected(settings.error());
  if (auto shape = check_hooks_shape(*settings); !shape) return tl::unexpected(shape.error());
  // Stripping first makes a repeated install replace the handlers, with the current token, instead
  // of doubling them. The user's groups stay ahead of the new ones, which are appended.
  Json updated = remove_own_hooks(std::move(*settings));
  if (!updated.contains("hooks")) updated["hooks"] = Json::object();
  Json& hooks = updated["hooks"];
  for (const auto& hook : kOwnHooks) {
    if (!hooks.contains(hook.event)) hooks[hook.event] = Json::array();
    hooks[hook.event].push_back(own_hook_group(credentials, hook));
  }
  return write_claude_settings(path, updated, ops);
}

HookResult remove_hook(const std::filesystem::path& path, const SettingsFileOps& ops) {
  auto settings = read_claude_settings(path);
  if (!settings) return tl::unexpected(settings.error());
  if (auto shape = check_hooks_shape(*settings); !shape) return tl::unexpected(shape.error());
  Json updated = remove_own_hooks(*settings);
  // With nothing to remove there is no write at all: no file is created, the existing backup
  // survives and the rights stay as they are.
  if (updated == *settings) return HookWrite{};
  return write_claude_settings(path, updated, ops);
}

bool hook_installed(const std::filesystem::path& path) {
  auto settings = read_claude_settings(path);
  if (!settings) return false;
  // The permission hook alone stands for the whole installation; missing completion hooks don't
  // change the answer.
  Json* requests = event_groups(*settings, "PermissionRequest");
  if (!requests) return false;
  for (const auto& group : *requests) {
    if (!group.is_object()) continue;
    auto handlers = group.find("hooks");
    if (handlers == group.end() || !handlers->is_array()) continue;
    for (const auto& handler : *handlers)
      if (is_own_handler(handler)) return true;
  }
  return false;
}

}  // namespace tovalo::broker
