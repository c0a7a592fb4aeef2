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
constexpr char kOwnUrlPrefix[] = "http://127.0.0.1:47823/claude/";

// The whole file, or the errno of the failing step.
std::optional<std::string> read_file(const std::filesystem::path& path, int& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string not_valid(const std::filesystem::path& path, const std::string& fault) {
  return fmt::format("{} isn't valid JSON ({}); not touching it", path.string(), fault);
}

bool is_own_handler(const Json& handler) {
  if (!handler.is_object()) return false;
  auto type = handler.find("type");
  auto url = handler.find("url");
  return type != handler.end() && type->is_string() && *type == "http" && url != handler.end() &&
         url->is_string() && is_own_hook_url(url->get_ref<const std::string&>());
}

// The PermissionRequest array when the parts leading to it have the expected types.
Json* permission_requests(Json& settings) {
  if (!settings.is_object()) return nullptr;
  auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return nullptr;
  auto requests = hooks->find("PermissionRequest");
  if (requests == hooks->end() || !requests->is_array()) return nullptr;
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
  return p.replace_extension("json.tovalo-backup");
}

std::filesystem::path settings_temporary_path(const std::filesystem::path& path) {
  auto p = path;
  return p.replace_extension("json.tovalo-tmp");
}

framework::Result<Json> read_claude_settings(const std::filesystem::path& path) {
  int error = 0;
  auto text = read_file(path, error);
  if (!text) {
    if (error == ENOENT) return Json::object();
    return fail(
        fmt::format("can't read {}: {}", path.string(), std::generic_category().message(error)));
  }
  if (!base::is_valid_utf8(*text))
    return fail(fmt::format("can't read {}: stream did not contain valid UTF-8", path.string()));
  if (base::trim_white_space(*text).empty()) return Json::object();
  // The JSON library would skip a byte-order mark without a word.
  if (auto refused = base::refuse_byte_order_mark(*text); !refused)
    return fail(not_valid(path, refused.error()));
  if (size_t at = base::json_too_deep_at(*text, kMaxOpenBrackets))
    return fail(
        not_valid(path, "recursion limit exceeded" +
                            base::json_position(*text, at, base::ColumnRule::bytes_before)));
  Json settings;
  try {
    settings = Json::parse(*text, nullptr, true, false);
  } catch (const Json::parse_error& e) {
    return fail(
        not_valid(path, base::json_reader_description(e.what()) +
                            base::json_position(*text, e.byte, base::ColumnRule::bytes_before)));
  } catch (const Json::exception& e) {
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
  auto requests = hooks->find("PermissionRequest");
  if (requests != hooks->end() && !requests->is_array())
    return fail("`hooks.PermissionRequest` isn't an array; not touching it");
  return {};
}

bool is_own_hook_url(std::string_view url) { return url.starts_with(kOwnUrlPrefix); }

void swap_remove_member(Json& object, std::string_view key) {
  if (!object.is_object()) return;
  auto& members = object.get_ref<Json::object_t&>();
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

Json remove_own_hooks(Json settings) {
  if (Json* requests = permission_requests(settings)) {
    for (auto& group : *requests) {
      if (!group.is_object()) continue;
      auto handlers = group.find("hooks");
      if (handlers == group.end() || !handlers->is_array()) continue;
      Json kept = Json::array();
      for (auto& handler : *handlers)
        if (!is_own_handler(handler)) kept.push_back(std::move(handler));
      *handlers = std::move(kept);
    }
    Json kept = Json::array();
    for (auto& group : *requests) {
      bool empty_group = group.is_object() && group.contains("hooks") &&
                         group["hooks"].is_array() && group["hooks"].empty();
      if (!empty_group) kept.push_back(std::move(group));
    }
    *requests = std::move(kept);
    if (requests->empty()) swap_remove_member(settings["hooks"], "PermissionRequest");
  }
  if (settings.is_object()) {
    auto hooks = settings.find("hooks");
    if (hooks != settings.end() && hooks->is_object() && hooks->empty())
      swap_remove_member(settings, "hooks");
  }
  return settings;
}

Json own_hook_group(std::string_view token) {
  Json headers = Json::object();
  headers["Authorization"] = std::string(kBearerPrefix) + std::string(token);
  Json handler = Json::object();
  handler["type"] = "http";
  handler["url"] = fmt::format("http://127.0.0.1:{}/claude/permission", kBrokerPort);
  handler["timeout"] = kHookTimeoutSeconds;
  handler["headers"] = std::move(headers);
  Json group = Json::object();
  group["matcher"] = "*";
  group["hooks"] = Json::array({std::move(handler)});
  return group;
}

framework::Status write_claude_settings(const std::filesystem::path& path, const Json& settings,
                                        const SettingsFileOps& ops) {
  auto failed = [&](const std::string& error) {
    return fail(fmt::format("can't write {}: {}", path.string(), error));
  };
  std::string text;
  try {
    text = settings.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
  } catch (const Json::exception& e) {
    return failed(base::json_reader_description(e.what()));
  }

  const auto dir = path.parent_path();
  if (auto ec = make_private_dirs(dir)) return failed(ec.message());

  // The file holds the bearer token: the new one keeps the old one's rights, or is the
  // owner's alone when there was none; so does the backup.
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    int error = 0;
    auto previous = read_file(path, error);
    if (!previous) return failed(std::generic_category().message(error));
    if (auto written = base::write_new_file(settings_backup_path(path), *previous, mode); !written)
      return failed(written.error());
  } else if (errno != ENOENT) {
    return failed(last_error().message());
  }

  const auto temporary = settings_temporary_path(path);
  if (auto written = base::write_new_file(temporary, text, mode); !written)
    return failed(written.error());
  if (ops.rename) {
    if (auto ec = ops.rename(temporary, path)) return failed(ec.message());
    return {};
  }
  if (auto replaced = base::replace_file(temporary, path); !replaced)
    return failed(replaced.error());
  return {};
}

framework::Status install_hook(const std::filesystem::path& path, std::string_view token,
                               const SettingsFileOps& ops) {
  auto settings = read_claude_settings(path);
  if (!settings) return tl::unexpected(settings.error());
  if (auto shape = check_hooks_shape(*settings); !shape) return shape;
  Json updated = remove_own_hooks(std::move(*settings));
  if (!updated.contains("hooks")) updated["hooks"] = Json::object();
  Json& hooks = updated["hooks"];
  if (!hooks.contains("PermissionRequest")) hooks["PermissionRequest"] = Json::array();
  hooks["PermissionRequest"].push_back(own_hook_group(token));
  return write_claude_settings(path, updated, ops);
}

framework::Status remove_hook(const std::filesystem::path& path, const SettingsFileOps& ops) {
  auto settings = read_claude_settings(path);
  if (!settings) return tl::unexpected(settings.error());
  if (auto shape = check_hooks_shape(*settings); !shape) return shape;
  Json updated = remove_own_hooks(*settings);
  if (updated == *settings) return {};
  return write_claude_settings(path, updated, ops);
}

bool hook_installed(const std::filesystem::path& path) {
  auto settings = read_claude_settings(path);
  if (!settings) return false;
  Json* requests = permission_requests(*settings);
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
