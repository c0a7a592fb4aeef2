#pragma once
// Whether an application in front covers the bar's whole monitor.

#include <optional>

#include "bar/tick.hpp"
#include "platform/foreground.hpp"

namespace tovalo {

// False unless hiding in full screen is on and the geometry is known; then what the desktop says
// of the bar's monitor where it tells full screen itself; otherwise whether the foreground
// window is another application's (not the bar, when the bar's handle is known), not maximised,
// not the desktop or a panel, and its rectangle covers the monitor rectangle. Asks the desktop
// only as far as the answer needs.
bool detect_fullscreen(const WatcherDisplay& display, const BarGeometry& geometry,
                       const std::optional<platform::WindowHandle>& bar,
                       platform::Foreground& desktop);

}  // namespace tovalo
