#pragma once
// What the bar's page finds in its document when it is served: the bar's layout and the display
// settings, so its first drawing is already the right one. Its first commands ask for the same
// values again and follow them from there.

#include <optional>
#include <string_view>

#include "framework/app.hpp"

namespace tovalo {

// {"layout": Layout, "display": the settings' display section} for "/index.html"; a member
// whose value can't be had now is left out (the page then waits for its commands' replies).
// Nothing for other pages.
std::optional<framework::Json> page_data(framework::App& app, std::string_view path);

}  // namespace tovalo
