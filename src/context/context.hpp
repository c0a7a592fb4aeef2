#pragma once
// The application context: who the program is, the bar window it starts with, the pages'
// policy, the updater's settings, the framework permissions the pages hold, the default icon
// and the embedded pages. Everything in it is fixed when the program is built.

#include <string>
#include <string_view>

#include "endpoints.hpp"
#include "framework/context.hpp"

namespace tovalo {

inline constexpr char kProductName[] = "Tovalo";
// A build setting (cmake/endpoints.cmake), the project's version unless a test build sets one.
inline constexpr auto& kVersion = endpoints::kVersion;
inline constexpr char kNuboLabel[] = "nubo";
inline constexpr char kSettingsLabel[] = "settings";

// Assembles the context around the embedded page assets. Run once, before the application is
// built; a constant that fails to parse throws, which ends start-up.
framework::Context build_context(framework::AssetTable assets);

// The bar window: created hidden and unfocusable at start; the setup step places and shows it.
framework::WindowDefinition nubo_window_definition();

// The policy of both pages, without script-src (the scheme adds it with the injected hashes).
std::string content_security_policy();

// The updater plugin's settings: release manifest location, signing key and install mode.
framework::Json updater_settings();

// "MAJOR.MINOR.PATCH" with decimal parts and no leading zeros.
framework::Result<framework::SemVer> parse_version(std::string_view text);

}  // namespace tovalo
