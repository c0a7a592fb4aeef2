#pragma once
// The bridge's own short commands: nubo_ready (the Outbox flush), open_link and copy_text.

#include <memory>
#include <string>

#include "commands/dispatcher.hpp"
#include "framework/result.hpp"
#include "platform/browser.hpp"

namespace tovalo {

inline constexpr char kOnlyHttpsLinks[] = "only https links can be opened";

void add_bridge_commands(CommandBodies& bodies, std::shared_ptr<platform::Browser> browser);

// Opens the parsed, normalised form of an https link; any other text is refused.
framework::Status open_link(platform::Browser& browser, const std::string& url);

}  // namespace tovalo
