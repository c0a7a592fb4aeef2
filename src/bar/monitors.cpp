/*
 * Turns the monitor list into entries to choose from, leaving out monitors that have no name to be
 * chosen by.
 */
#include "bar/monitors.hpp"

#include <fmt/format.h>

namespace tovalo {

framework::Json monitor_choices(const std::vector<framework::Monitor>& monitors,
                                const std::optional<framework::Monitor>& primary) {
  framework::Json out = framework::Json::array();
  size_t position = 0;
  for (const auto& monitor : monitors) {
    // Counted before the name check, so after an unnamed first monitor the next one is still
    // "Display 2".
    ++position;
    if (!monitor.name) continue;
    // Without a primary monitor, or with an unnamed one, no entry is marked.
    const bool is_primary = primary && primary->name && *primary->name == *monitor.name;
    framework::Json entry = framework::Json::object();
    entry["name"] = *monitor.name;
    entry["label"] = fmt::format("Display {} \u2014 {}\u00d7{}{}", position, monitor.size.width,
                                 monitor.size.height, is_primary ? " (primary)" : "");
    entry["primary"] = is_primary;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tovalo
