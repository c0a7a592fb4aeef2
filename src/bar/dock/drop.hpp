#pragma once
// Where a dropped bar lands: back in the notch when released near the top centre of the
// monitor under the pointer, otherwise docked to the nearest edge of that monitor's work area
// at the pointer's position along it.

#include <optional>
#include <utility>
#include <vector>

#include "bar/dock/record.hpp"
#include "framework/geometry.hpp"
#include "framework/result.hpp"

namespace tovalo {

// The first monitor whose whole rectangle holds the pointer, else `current` (the bar window's
// monitor), else "no monitor under the pointer".
framework::Result<framework::Monitor> find_drop_monitor(
    const framework::CursorPosition& cursor, const std::vector<framework::Monitor>& monitors,
    const std::optional<framework::Monitor>& current);

// The nearest of the top, left and right edges of the work area; ties go to top over left, and
// to either over right. There is no bottom edge.
Edge nearest_edge(const framework::CursorPosition& cursor, const framework::PhysicalRect& work);

// The new dock record: none for the notch (the top edge within 160 logical pixels of the
// monitor's centre), else the edge, the pointer's place along it and the monitor's name.
std::optional<Docked> decide_drop(const framework::CursorPosition& cursor,
                                  const framework::Monitor& monitor);

// How far the window jumped when placed, in logical pixels of the drop monitor.
std::pair<double, double> drop_shift(framework::PhysicalPosition before,
                                     framework::PhysicalPosition placed, double scale_factor);

}  // namespace tovalo
