#pragma once
// Where the bar window goes and how large it is: the notch centred on the top edge of a
// monitor, or docked against an edge of a monitor's work area. Pure arithmetic over the
// monitors and settings; the window is moved elsewhere.

#include <optional>
#include <string>
#include <vector>

#include "bar/dock/record.hpp"
#include "bar/layout.hpp"
#include "framework/geometry.hpp"
#include "framework/result.hpp"
#include "platform/window_handle.hpp"

namespace tovalo {

// The display settings that the placement reads.
struct PlacementSettings {
  std::optional<std::string> monitor;  // none: the primary monitor
  double top_offset = 0;               // logical pixels added to the notch's height
  double scale = 1;                    // size factor of the bar
  bool reserve_space = false;          // keep a strip at the top free through the AppBar
};

struct Placement {
  Layout layout;
  framework::PhysicalPosition window_position;  // outer top-left
  framework::PhysicalSize window_size;          // inner size
  framework::PhysicalRect monitor_rect;         // the whole monitor, not its work area
  std::optional<platform::ScreenRect> appbar;   // only for a notch with reserve_space
  bool operator==(const Placement&) const = default;
};

// The monitor queries the placement needs; each can fail with the system's text.
class MonitorQueries {
 public:
  virtual ~MonitorQueries() = default;
  virtual framework::Result<std::vector<framework::Monitor>> available_monitors() const = 0;
  virtual framework::Result<std::optional<framework::Monitor>> primary_monitor() const = 0;
  // The monitor the bar window is on now.
  virtual framework::Result<std::optional<framework::Monitor>> current_monitor() const = 0;
};

// The monitor named `name` (byte for byte; unnamed monitors never match), else the primary
// monitor, else the bar window's, else "no monitor found".
framework::Result<framework::Monitor> choose_monitor(const MonitorQueries& monitors,
                                                     const std::optional<std::string>& name);

Placement place_notch(const framework::Monitor& monitor, const PlacementSettings& settings);
Placement place_docked(const framework::Monitor& monitor, Edge edge, double along,
                       const PlacementSettings& settings);

// The notch without a dock record; with one, the dock on the record's monitor, or on the
// monitor of the settings when the record's is not connected.
framework::Result<Placement> compute_placement(const MonitorQueries& monitors,
                                               const PlacementSettings& settings,
                                               const std::optional<Docked>& dock);

}  // namespace tovalo
