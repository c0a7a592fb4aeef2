#pragma once
// The application context: everything about the program that is fixed when it is built.
// The program assembles it once (build_context) and hands it to the builder; the framework
// reads the window definitions, the policy, the assets, the grants and the updater settings.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/result.hpp"

namespace framework {

struct WindowDefinition {
  std::string label;
  bool create = true;  // made when the application starts (only for the context's windows)
  std::string url;     // an application page, e.g. "index.html"
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;  // logical pixels
  double width = 800.0;        // logical pixels
  double height = 600.0;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;      // take the focus when created or shown
  bool focusable = true;  // can take the focus at all
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  // A web process of its own, which ends with the window and gives back all its memory; the
  // other pages share one (cheaper while open, but memory a closed page used stays with it).
  bool own_process = false;
};

// One embedded file: its request path and its Brotli-compressed bytes.
struct Asset {
  std::string_view path;
  std::span<const uint8_t> brotli;
  uint32_t served_size = 0;  // size after decompression, as recorded by the build
};

struct AssetTable {
  std::vector<Asset> assets;                      // in storage order
  std::vector<std::string> global_script_hashes;  // "'sha256-…'" of the injected scripts
  std::map<std::string, std::vector<std::string>>
      page_hashes;  // per HTML path; extra inline hashes
};

// A grant: which windows' pages may call one framework operation.
struct Grant {
  std::vector<std::string> window_patterns;  // glob patterns over window labels
  bool local_only = true;                    // only pages served by the host
};

struct PermissionManifest {
  std::string name;                      // e.g. "core:window"
  std::vector<std::string> operations;   // e.g. "scale-factor"
  std::vector<std::string> default_set;  // permission identifiers, e.g. "allow-scale-factor"
};

// Keyed by "<module>:allow-<operation>", e.g. "core:event:allow-listen".
using GrantTable = std::map<std::string, Grant>;

struct Icon {
  std::vector<uint8_t> rgba;  // 8-bit RGBA, rows from the top
  uint32_t width = 0;
  uint32_t height = 0;
};

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the data folder and the single-instance guard
};

struct Context {
  Identity identity;
  PackageInfo package;
  std::vector<WindowDefinition> windows;
  std::string content_security_policy;  // directives without script-src
  std::map<std::string, Json> plugins;  // plugin settings by name, e.g. "updater"
  std::vector<PermissionManifest> manifests;
  GrantTable grants;
  AssetTable assets;
  std::optional<Icon> default_icon;
  std::string user_agent;  // empty: the framework's own

  const WindowDefinition* window_definition(std::string_view label) const;
  const Json* plugin_settings(std::string_view name) const;
};

// An asset as served: decompressed bytes, the MIME type and, for HTML, the policy header.
struct ServedAsset {
  std::string body;
  std::string mime_type;
  std::optional<std::string> content_security_policy;
};

// Looks the path up by exact match and decompresses it (on every call).
std::optional<ServedAsset> serve_asset(const Context& context, std::string_view path);

// Whether a page may call a framework operation ("core:window", "scale-factor").
bool grant_allows(const GrantTable& grants, std::string_view module, std::string_view operation,
                  std::string_view window_label, bool served_by_host);

// Glob match over window labels: '*' any run, '?' any one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace framework
