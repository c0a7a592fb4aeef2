#pragma once
// The edge of a monitor's work area that a docked bar lies against.

#include <optional>
#include <string_view>

#include "base/words.hpp"

namespace tovalo {

enum class Edge { top = 0, left = 1, right = 2 };

inline constexpr base::WordTable<Edge, 3> kEdgeWords{{{
    {Edge::top, "top"},
    {Edge::left, "left"},
    {Edge::right, "right"},
}}};

inline std::string_view edge_name(Edge edge) { return kEdgeWords.name_of(edge); }

// Exactly "top", "left" or "right".
inline std::optional<Edge> parse_edge(std::string_view text) { return kEdgeWords.parse(text); }

}  // namespace tovalo
