#pragma once
// The monitor choices that the Settings page offers for the notch.

#include <optional>
#include <vector>

#include "framework/geometry.hpp"
#include "framework/result.hpp"

namespace tovalo {

// One {name, label, primary} per monitor with a name, in the system's order. The label counts
// every monitor, named or not: "Display 2 — 2560×1440 (primary)".
framework::Json monitor_choices(const std::vector<framework::Monitor>& monitors,
                                const std::optional<framework::Monitor>& primary);

}  // namespace tovalo
