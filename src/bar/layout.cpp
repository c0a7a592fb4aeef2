/*
 * Builds the JSON forms of a layout; serialize_layout and dock_event_payload both go through
 * layout_json, so all three agree on the fields.
 */
#include "bar/layout.hpp"

namespace tovalo {

framework::Json layout_json(const Layout& layout) {
  framework::Json out = framework::Json::object();
  if (layout.mode == Layout::Mode::notch) {
    out["mode"] = "notch";
    return out;
  }
  out["mode"] = "docked";
  out["edge"] = edge_name(layout.edge);
  out["x"] = layout.x;
  out["y"] = layout.y;
  return out;
}

std::string serialize_layout(const Layout& layout) { return layout_json(layout).dump(); }

framework::Json dock_event_payload(const Layout& layout,
                                   std::optional<std::pair<double, double>> shift) {
  framework::Json out = framework::Json::object();
  out["layout"] = layout_json(layout);
  // The key is written even without a shift, as null, so a reader finds both keys in each payload.
  out["shift"] =
      shift ? framework::Json::array({shift->first, shift->second}) : framework::Json(nullptr);
  return out;
}

}  // namespace tovalo
