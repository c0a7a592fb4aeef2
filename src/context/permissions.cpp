/*
 * Describes the framework's modules as manifests and turns a capability into the grant table.
 * resolve_grants hands each id of the capability to expand, which looks up the manifest, follows
 * default sets recursively and collects single operations; these then become grants carrying the
 * capability's windows and local-only flag. An id that can't be resolved ends the whole expansion
 * with an error, so no partial table is returned. A module listed here but not reached from the
 * capability yields no grant.
 */
#include "context/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "context/context.hpp"

namespace tovalo {

namespace {

using framework::PermissionManifest;

// The prefix keeps an operation apart from the set: "core:menu:default" is the menu module's
// default set, while "core:menu:allow-default" is its single operation "default".
constexpr std::string_view kAllow = "allow-";
constexpr std::string_view kDefault = "default";

// Takes the first `count` operations, so their order in a manifest matters. With {"enable",
// "disable"} and 1 the result is {"allow-enable"}; a count beyond the end takes the whole list.
std::vector<std::string> allow_all(const std::vector<std::string>& operations, size_t count) {
  std::vector<std::string> set;
  for (size_t i = 0; i < count && i < operations.size(); ++i)
    set.push_back(std::string(kAllow) + operations[i]);
  return set;
}

PermissionManifest manifest(std::string name, std::vector<std::string> operations,
                            size_t default_count) {
  // Has to run before `operations` is moved into the manifest on the next line.
  auto set = allow_all(operations, default_count);
  return {std::move(name), std::move(operations), std::move(set)};
}

PermissionManifest manifest_with(std::string name, std::vector<std::string> operations,
                                 std::vector<std::string> default_operations) {
  // SIZE_MAX means the whole list. The names aren't compared with `operations` here; one that is
  // missing there makes expand fail once the default set is used.
  return {std::move(name), std::move(operations), allow_all(default_operations, SIZE_MAX)};
}

// Splits "core:window:allow-size" into its manifest "core:window" and permission "allow-size".
std::pair<std::string_view, std::string_view> split_permission(std::string_view id) {
  // Cuts at the last colon because module names contain colons themselves. An id without any colon
  // gets an empty module name, which matches none of the manifests built below.
  size_t cut = id.rfind(':');
  if (cut == std::string_view::npos) return {{}, id};
  return {id.substr(0, cut), id.substr(cut + 1)};
}

// The pointer refers into `manifests` and holds only while that vector is left unchanged.
const PermissionManifest* find_manifest(const std::vector<PermissionManifest>& manifests,
                                        std::string_view name) {
  auto it = std::find_if(manifests.begin(), manifests.end(),
                         [&](const PermissionManifest& m) { return m.name == name; });
  return it == manifests.end() ? nullptr : &*it;
}

// Adds the operations a permission allows to `allowed` as "<module>:allow-<operation>".
framework::Status expand(const std::vector<PermissionManifest>& manifests, std::string_view id,
                         std::set<std::string>& seen, std::vector<std::string>& allowed) {
  // Recording the id before descending also ends the recursion if default sets refer to each other
  // in a circle.
  if (!seen.insert(std::string(id)).second) return {};  // a default set reached twice
  auto [module, permission] = split_permission(id);
  const PermissionManifest* m = find_manifest(manifests, module);
  if (!m) return framework::fail(fmt::format("{}: no such permission manifest", id));
  if (permission == kDefault) {
    // Example: "core:default" has the member "core:app:default", used as it stands because of its
    // colon. That set's member "allow-version" has none and becomes "core:app:allow-version",
    // which the branch below accepts because "version" is an operation of core:app.
    for (const auto& member : m->default_set) {
      // A member is either local to the manifest ("allow-x") or names another one's set.
      std::string qualified =
          member.find(':') == std::string::npos ? fmt::format("{}:{}", module, member) : member;
      if (auto ok = expand(manifests, qualified, seen, allowed); !ok) return ok;
    }
    return {};
  }
  if (permission.starts_with(kAllow) &&
      std::count(m->operations.begin(), m->operations.end(), permission.substr(kAllow.size()))) {
    // `seen` has already filtered repeated ids, so an operation is added to `allowed` just once,
    // in the order it was reached.
    allowed.emplace_back(id);
    return {};
  }
  return framework::fail(fmt::format("{}: no such permission", id));
}

}  // namespace

std::vector<PermissionManifest> permission_manifests() {
  std::vector<PermissionManifest> all;
  all.push_back(manifest("autostart", {"enable", "disable", "is-enabled"}, 3));
  // A count of 0 leaves the default set empty: the manifest knows these operations, but a
  // capability has to name each one it wants, such as "clipboard-manager:allow-read-text".
  all.push_back(manifest("clipboard-manager",
                         {"clear", "read-text", "read-image", "write-text", "write-html",
                          "write-image", "write-secret-text"},
                         0));

  // The core modules; "core" itself only gathers their default sets.
  std::vector<PermissionManifest> core;
  // The 8 ends the default set at "remove-listener"; "app-show" and what follows need their own
  // ids. Inserting an operation among the first eight would push "remove-listener" out of the set.
  core.push_back(
      manifest("core:app",
               {"version", "name", "framework-version", "identifier", "package-kind",
                "supports-multiple-windows", "register-listener", "remove-listener", "app-show",
                "app-hide", "default-window-icon", "exit", "data-store-identifiers",
                "remove-data-store", "set-app-theme", "set-dock-visibility"},
               8));
  core.push_back(manifest("core:event", {"listen", "unlisten", "emit", "emit-to"}, 4));
  core.push_back(manifest("core:image", {"new", "from-bytes", "from-path", "rgba", "size"}, 5));
  // The count equals the length of the list. An operation appended later stays outside the default
  // set until the count is raised too.
  core.push_back(manifest("core:menu",
                          {"new",
                           "default",
                           "append",
                           "prepend",
                           "insert",
                           "remove",
                           "remove-at",
                           "items",
                           "get",
                           "popup",
                           "text",
                           "set-text",
                           "is-enabled",
                           "set-enabled",
                           "is-checked",
                           "set-checked",
                           "set-accelerator",
                           "set-icon",
                           "set-as-app-menu",
                           "set-as-window-menu",
                           "set-as-help-menu",
                           "set-as-windows-menu"},
                          22));
  core.push_back(manifest("core:path",
                          {"resolve-directory", "resolve", "join", "dirname", "extname", "basename",
                           "is-absolute", "normalize"},
                          8));
  core.push_back(manifest("core:resources", {"close"}, 1));
  core.push_back(manifest("core:tray",
                          {"new", "get-by-id", "remove-by-id", "set-icon", "set-icon-as-template",
                           "set-icon-with-template-flag", "set-menu", "set-show-menu-on-left-click",
                           "set-temp-dir-path", "set-title", "set-tooltip", "set-visible"},
                          12));
  // The default set is given by name here, so reordering the operations doesn't change it.
  core.push_back(manifest_with(
      "core:webview",
      {"get-all-webviews", "webview-position", "webview-size", "toggle-devtools", "create-webview",
       "create-webview-window", "webview-close", "webview-show", "webview-hide",
       "set-webview-position", "set-webview-size", "set-webview-focus", "set-webview-zoom",
       "set-webview-background-color", "reparent", "clear-all-browsing-data", "print"},
      {"get-all-webviews", "webview-position", "webview-size", "toggle-devtools"}));
  // The first 28 are the queries (toggling maximise among them); the rest change a window.
  core.push_back(manifest(
      "core:window",
      {"get-all-windows", "scale-factor", "inner-position", "inner-size", "outer-position",
       "outer-size", "available-monitors", "current-monitor", "primary-monitor",
       "monitor-from-point", "cursor-position", "title", "theme", "activity-name",
       "scene-identifier", "toggle-maximize", "is-always-on-top", "is-closable", "is-decorated",
       "is-enabled", "is-focused", "is-fullscreen", "is-maximizable", "is-maximized",
       "is-minimizable", "is-minimized", "is-resizable", "is-visible",
       // changes
       "create", "center", "request-user-attention", "set-enabled", "set-resizable",
       "set-maximizable", "set-minimizable", "set-closable", "set-title", "maximize", "unmaximize",
       "minimize", "unminimize", "show", "hide", "close", "destroy", "set-decorations",
       "set-shadow", "set-effects", "set-always-on-top", "set-always-on-bottom",
       "set-visible-on-all-workspaces", "set-content-protected", "set-size", "set-min-size",
       "set-max-size", "set-size-constraints", "set-position", "set-fullscreen", "set-focus",
       "set-focusable", "set-skip-taskbar", "set-cursor-grab", "set-cursor-visible",
       "set-cursor-icon", "set-cursor-position", "set-ignore-cursor-events", "start-dragging",
       "start-resize-dragging", "set-progress-bar", "set-badge-count", "set-badge-label",
       "set-overlay-icon", "set-icon", "set-theme", "set-background-color"},
      28));

  // "core" has no operations of its own, so an id such as "core:allow-version" fails; the
  // operation has to be named through its module.
  PermissionManifest core_all{"core", {}, {}};
  // Reads the names while `core` is still intact; the loop two lines down moves the manifests out.
  // The members carry a colon, which makes expand treat them as ids of other manifests.
  for (const auto& m : core) core_all.default_set.push_back(m.name + ":default");
  all.push_back(std::move(core_all));
  for (auto& m : core) all.push_back(std::move(m));

  all.push_back(
      manifest("global-shortcut",
               {"register", "register-all", "unregister", "unregister-all", "is-registered"}, 0));
  all.push_back(manifest("updater", {"check", "download", "install", "download-and-install"}, 4));
  return all;
}

// With only "core:default" held, the autostart, clipboard-manager, global-shortcut and updater
// operations get no grant for these windows.
Capability page_capability() { return {{"core:default"}, {kNuboLabel, kSettingsLabel}, true}; }

framework::Result<framework::GrantTable> resolve_grants(
    const std::vector<PermissionManifest>& manifests, const Capability& capability) {
  std::set<std::string> seen;
  std::vector<std::string> allowed;
  // An empty permission list passes through and gives an empty table, while the first failing id
  // discards what was collected before it.
  for (const auto& id : capability.permissions)
    if (auto ok = expand(manifests, id, seen, allowed); !ok) return tl::unexpected(ok.error());
  framework::GrantTable grants;
  for (auto& key : allowed) {
    auto& grant = grants[key];
    grant.local_only = capability.local_only;
    // Keeps the patterns in their given order and drops repeats, so a label listed twice in the
    // capability appears once in the grant.
    for (const auto& pattern : capability.windows)
      if (std::find(grant.window_patterns.begin(), grant.window_patterns.end(), pattern) ==
          grant.window_patterns.end())
        grant.window_patterns.push_back(pattern);
  }
  return grants;
}

}  // namespace tovalo
