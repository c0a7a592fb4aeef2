#pragma once
// The start-up probe of a Wayland session: the interfaces its compositor offers.

#include <optional>
#include <string>
#include <vector>

namespace tovalo::platform {

// The global interfaces of the compositor of $WAYLAND_DISPLAY, read in one round trip on a
// connection of their own; none when it can't be reached.
std::optional<std::vector<std::string>> wayland_globals();

}  // namespace tovalo::platform
