#include "settings/window.hpp"

#include "app/runtime.hpp"
#include "context/context.hpp"
#include "events/outbox.hpp"

namespace tovalo {

framework::WindowDefinition settings_window_definition() {
  framework::WindowDefinition d;
  d.label = kSettingsLabel;
  d.url = "settings.html";
  d.title = "Tovalo Settings";
  d.width = 720;
  d.height = 540;
  d.min_width = 600;
  d.min_height = 440;
  d.center = true;
  // In the bar's web process, which is running already: a process of its own gave back what the
  // page used once it closed, but its start kept the window blank for seconds after the click.
  return d;
}

void open_settings_window(const framework::App& app) {
  if (auto window = app.window(kSettingsLabel)) {
    // Each request stands alone: one that fails does not stop the next.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    return;
  }
  Runtime::get().post([app] { build_settings_window(app); });
}

void build_settings_window(framework::App app) {
  if (auto made = app.create_window(settings_window_definition()); !made)
    post_notice(app, "Couldn't open Settings", made.error());
}

}  // namespace tovalo
