#pragma once
// The tray icon with its menu: plain items, check items and separators, and one handler that
// gets every click on an item, on the main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/context.hpp"
#include "framework/result.hpp"
#include "framework/service.hpp"

namespace framework {

namespace detail {
class AppCore;
}

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

struct CheckMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
};

struct MenuSeparator {};

using MenuEntry = std::variant<MenuItem, CheckMenuItem, MenuSeparator>;

struct MenuEvent {
  std::string id;  // the clicked item's id
};

using MenuHandler = std::function<void(App&, const MenuEvent&)>;

struct TrayIconDefinition {
  std::string id;
  std::string tooltip;
  std::optional<Icon> icon;  // none: the icon shows no image
  // An icon of the desktop's icon theme shown in place of the pixels where the theme has it: a
  // symbolic one takes the panel's own colour, which fixed pixels can't.
  std::string themed_icon;
  std::vector<MenuEntry> menu;
  MenuHandler on_menu;
};

// Item ids must be non-empty and distinct; an icon's pixels must match its size.
Status check_tray_definition(const TrayIconDefinition& definition);

// What a backend keeps of one check item it made.
class CheckMarkControl {
 public:
  virtual ~CheckMarkControl() = default;
  // From any thread. Setting the mark never counts as a click.
  virtual Status set_checked(bool checked) = 0;
  virtual Result<bool> checked() const = 0;
};

// A check item of a built tray menu; copies share the item.
class CheckMenuItemHandle {
 public:
  explicit CheckMenuItemHandle(std::shared_ptr<CheckMarkControl> control)
      : control_(std::move(control)) {}
  Status set_checked(bool checked) const { return control_->set_checked(checked); }
  Result<bool> checked() const { return control_->checked(); }

 private:
  std::shared_ptr<CheckMarkControl> control_;
};

// A built icon. It stays with the framework until the program ends; dropping this value
// doesn't remove it.
class TrayIcon {
 public:
  using CheckItems = std::map<std::string, CheckMenuItemHandle, std::less<>>;
  TrayIcon(std::string id, CheckItems check_items)
      : id_(std::move(id)), check_items_(std::move(check_items)) {}
  const std::string& id() const { return id_; }
  std::optional<CheckMenuItemHandle> check_item(std::string_view id) const;

 private:
  std::string id_;
  CheckItems check_items_;
};

class Tray : public Service {
 public:
  std::string_view name() const override { return "tray"; }
  Status init(App& app) override;

  // Builds the icon and its menu; from any thread (the main thread builds it).
  Result<TrayIcon> build(TrayIconDefinition definition);

 protected:
  // Main thread; the definition has been checked.
  virtual Result<TrayIcon> build_icon(TrayIconDefinition definition) = 0;
  // Hands a click to the icon's handler, on the main thread after the toolkit's own handling.
  void dispatch(const MenuHandler& handler, std::string id) const;
  std::weak_ptr<detail::AppCore> core() const { return core_; }

 private:
  std::weak_ptr<detail::AppCore> core_;
};

}  // namespace framework
