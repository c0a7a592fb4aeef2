/*
 * Checks tray icon definitions, builds icons on the main thread and passes menu clicks to the
 * handler. init stores a weak reference to the app's core; without it build fails and dispatch
 * does nothing.
 */
#include "framework/tray.hpp"

#include <fmt/format.h>

#include <set>

#include "framework/app.hpp"

namespace framework {

Status check_tray_definition(const TrayIconDefinition& definition) {
  if (definition.id.empty()) return fail("a tray icon needs an id");
  // The views point into definition's own strings, which stay unchanged during the check.
  std::set<std::string_view> ids;
  for (const auto& entry : definition.menu) {
    const std::string* id = nullptr;
    if (auto* item = std::get_if<MenuItem>(&entry)) id = &item->id;
    if (auto* check = std::get_if<CheckMenuItem>(&entry)) id = &check->id;
    // Entries of other kinds carry no id to check.
    if (!id) continue;
    if (id->empty()) return fail("a tray menu item needs an id");
    if (!ids.insert(*id).second)
      return fail(fmt::format("the tray menu has two items \"{}\"", *id));
  }
  if (const auto& icon = definition.icon) {
    if (icon->width == 0 || icon->height == 0 ||
        icon->rgba.size() != static_cast<size_t>(icon->width) * icon->height * 4)
      return fail(fmt::format("the tray icon's pixels don't make a {}x{} RGBA image", icon->width,
                              icon->height));
  }
  return {};
}

std::optional<CheckMenuItemHandle> TrayIcon::check_item(std::string_view id) const {
  auto it = check_items_.find(id);
  if (it == check_items_.end()) return std::nullopt;
  return it->second;
}

Status Tray::init(App& app) {
  core_ = app.core();
  return {};
}

// The definition is checked on the caller's thread, so a bad one fails before anything reaches the
// main thread. An error from build_icon comes back the same way.
Result<TrayIcon> Tray::build(TrayIconDefinition definition) {
  if (auto checked = check_tray_definition(definition); !checked) return fail(checked.error());
  auto core = core_.lock();
  if (!core) return fail("the tray service isn't running");
  auto out = App(core).call_on_main([&] { return build_icon(std::move(definition)); });
  if (!out) return fail(out.error());
  return std::move(*out);
}

void Tray::dispatch(const MenuHandler& handler, std::string id) const {
  auto core = core_.lock();
  if (!core || !handler) return;
  // Posted, so the handler runs after the toolkit has finished with the click (a check item has
  // toggled its mark) and may change the menu freely.
  App app(core);
  // The handler and id go into the posted call by value, because it runs after dispatch has
  // returned.
  app.post(
      [app, handler, id = std::move(id)]() mutable { handler(app, MenuEvent{std::move(id)}); });
}

}  // namespace framework
