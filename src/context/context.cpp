#include "context/context.hpp"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

#include "context/icon.hpp"
#include "context/permissions.hpp"
#include "endpoints.hpp"

namespace tovalo {

namespace {

constexpr char kDescription[] = "A notch bar for media, notifications, calendar, timers and chat";
constexpr char kPackageName[] = "tovalo";
// Pages are served from the app scheme and talk to the host over its message channel; both
// count as this origin for the policy.
constexpr char kHostOrigin[] = "app://localhost";
constexpr char kInstallMode[] = "passive";

// Linux reports no system icon size; the fallback size applies.
constexpr int kSystemIconSize = 0;

template <class T>
T or_die(framework::Result<T> value, std::string_view what) {
  if (!value) throw std::logic_error(fmt::format("{}: {}", what, value.error()));
  return std::move(*value);
}

}  // namespace

framework::Result<framework::SemVer> parse_version(std::string_view text) {
  uint64_t parts[3] = {};
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    size_t end = i < 2 ? rest.find('.') : rest.size();
    std::string_view digits = rest.substr(0, end);
    if (end == std::string_view::npos || digits.empty() ||
        (digits.size() > 1 && digits.front() == '0'))
      return framework::fail(fmt::format("invalid version \"{}\"", text));
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
      return framework::fail(fmt::format("invalid version \"{}\"", text));
    rest = i < 2 ? rest.substr(end + 1) : std::string_view();
  }
  return framework::SemVer{parts[0], parts[1], parts[2]};
}

framework::WindowDefinition nubo_window_definition() {
  framework::WindowDefinition w;
  w.label = kNuboLabel;
  w.create = true;
  w.url = "index.html";
  w.drag_drop_enabled = true;
  w.center = false;
  w.width = 720.0;  // the notch size that placement scales
  w.height = 340.0;
  w.resizable = false;
  w.maximizable = false;
  w.minimizable = false;
  w.closable = true;
  w.title = kProductName;
  w.fullscreen = false;
  w.focus = false;
  w.focusable = false;  // until typing makes it focusable
  w.transparent = true;
  w.maximized = false;
  w.visible = false;  // the setup step shows it once it is placed
  w.decorations = false;
  w.always_on_bottom = false;
  w.always_on_top = true;
  w.visible_on_all_workspaces = false;
  w.content_protected = false;  // excluded from captures only while one runs
  w.skip_taskbar = true;
  w.shadow = false;
  w.incognito = false;  // the pages keep their tab and timer choices in local storage
  w.zoom_hotkeys_enabled = false;
  w.javascript_disabled = false;
  w.allow_link_preview = true;
  return w;
}

std::string content_security_policy() {
  return fmt::format(
      "default-src 'self'; connect-src ipc: {0}; img-src 'self' data: https: {0}; "
      "style-src 'self' 'unsafe-inline'",
      kHostOrigin);
}

framework::Json updater_settings() {
  return framework::Json{{"endpoints", framework::Json::array({endpoints::kUpdateEndpoint})},
                         {"pubkey", endpoints::kUpdatePubkey},
                         {"windows", {{"installMode", kInstallMode}}}};
}

framework::Context build_context(framework::AssetTable assets) {
  framework::Context context;
  context.identity = {kProductName, endpoints::kVersion, endpoints::kAppIdentifier};
  context.windows = {nubo_window_definition()};
  context.content_security_policy = content_security_policy();
  context.plugins.emplace("updater", updater_settings());

  context.default_icon = default_icon(kSystemIconSize);

  context.package = {kProductName, or_die(parse_version(endpoints::kVersion), "package version"),
                     "", kDescription, kPackageName};

  context.manifests = permission_manifests();
  context.grants = or_die(resolve_grants(context.manifests, page_capability()), "grants");

  context.assets = std::move(assets);
  return context;
}

}  // namespace tovalo
