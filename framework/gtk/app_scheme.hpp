#pragma once
// The app scheme: every request for app://localhost/<path> is answered from the asset table.

#include <functional>
#include <optional>
#include <string_view>

#include "compat.hpp"
#include "framework/backend.hpp"
#include "framework/context.hpp"

namespace framework::gtk {

// Whether an address is one of the host's own pages ("app://localhost/…").
bool is_app_uri(std::string_view uri);

using AssetSource = std::function<std::optional<ServedAsset>(std::string_view path)>;

// Registers the scheme on the context (secure and CORS-enabled, so module scripts and secure
// APIs work). The source must outlive the context.
void register_app_scheme(WebKitWebContext* context, AssetSource* source);

}  // namespace framework::gtk
