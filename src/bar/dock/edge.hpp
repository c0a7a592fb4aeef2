#pragma once
// The edge of a monitor's work area that a docked bar lies against.

#include <optional>
#include <string_view>

namespace tovalo {

enum class Edge { top = 0, left = 1, right = 2 };

inline std::string_view edge_name(Edge edge) {
  switch (edge) {
    case Edge::left:
      return "left";
    case Edge::right:
      return "right";
    case Edge::top:
      break;
  }
  return "top";
}

// Exactly "top", "left" or "right".
inline std::optional<Edge> parse_edge(std::string_view text) {
  if (text == "top") return Edge::top;
  if (text == "left") return Edge::left;
  if (text == "right") return Edge::right;
  return std::nullopt;
}

}  // namespace tovalo
