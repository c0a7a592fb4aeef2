#pragma once
// The dock record and its file, dock.json: null for the notch, or where the bar is docked.

#include <optional>
#include <string>
#include <string_view>

#include "bar/dock/edge.hpp"
#include "framework/result.hpp"

namespace tovalo {

struct Docked {
  std::optional<std::string> monitor;  // none when the monitor has no name
  Edge edge = Edge::top;
  double along = 0.5;  // 0 … 1 along the edge: from the left end (top) or the top end (sides)
  bool operator==(const Docked&) const = default;
};

// The file's text: compact, "null" or {"monitor":…,"edge":…,"along":…} in that order.
std::string dock_file_text(const std::optional<Docked>& record);

// Reads the file's text: null is no record; a record is an object (keys in any order, unknown
// keys skipped, `monitor` optional, each key at most once) or the array [monitor, edge, along].
// A non-finite `along` becomes 0.5, any other is clamped to 0 … 1. The error says why the text
// is not a record; callers treat that as no record.
framework::Result<std::optional<Docked>> parse_dock_file(std::string_view text);

}  // namespace tovalo
