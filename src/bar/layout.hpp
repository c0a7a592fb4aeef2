#pragma once
// The bar's layout as the nubo page sees it, and its JSON forms.

#include <optional>
#include <string>
#include <utility>

#include "bar/dock/edge.hpp"
#include "framework/result.hpp"

namespace tovalo {

// notch: hanging from the top edge of a monitor, centred. docked: against `edge`, with (x, y)
// the dock anchor inside the window in logical pixels (the point of the docked side that lies
// at the dock position).
struct Layout {
  enum class Mode { notch, docked };

  Mode mode = Mode::notch;
  Edge edge = Edge::top;  // docked only
  double x = 0;           // docked only
  double y = 0;           // docked only

  static Layout notch() { return {}; }
  static Layout docked(Edge edge, double x, double y) { return {Mode::docked, edge, x, y}; }

  // Any two notch layouts are equal, whatever monitor they are on; docked ones compare their
  // edge and anchor (as doubles, so NaN never equals).
  bool operator==(const Layout& other) const {
    if (mode != other.mode) return false;
    return mode == Mode::notch || (edge == other.edge && x == other.x && y == other.y);
  }
};

// {"mode":"notch"} or {"mode":"docked","edge":…,"x":…,"y":…}; numbers stay doubles, so a whole
// number keeps its ".0", and a number that is not finite is written as null.
framework::Json layout_json(const Layout& layout);
std::string serialize_layout(const Layout& layout);

// The payload of "nubo:dock": {"layout":…,"shift":null or [dx, dy]}.
framework::Json dock_event_payload(const Layout& layout,
                                   std::optional<std::pair<double, double>> shift);

}  // namespace tovalo
