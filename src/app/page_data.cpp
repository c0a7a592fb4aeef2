#include "app/page_data.hpp"

#include "bar/commands.hpp"
#include "settings/json.hpp"
#include "settings/store.hpp"

namespace tovalo {

std::optional<framework::Json> page_data(framework::App& app, std::string_view path) {
  if (path != "/index.html") return std::nullopt;
  framework::Json data = framework::Json::object();
  if (auto layout = dock_layout(app)) data["layout"] = std::move(*layout);
  // Only the display section: the page draws nothing else before its settings reply arrives.
  if (auto* store = app.try_state<SettingsStore>())
    data["display"] = settings_to_json(store->snapshot())["display"];
  return data;
}

}  // namespace tovalo
