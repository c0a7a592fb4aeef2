/*
 * Imitates a tray in memory. Building an icon stores its definition with one mark per check item
 * and hands the caller handles to the same marks, so a click, a handle and a query all see one
 * value. A click flips the mark first and then dispatches the icon's menu handler. The marks lock
 * the tray's own mutex and share one error slot.
 */
#include <fmt/format.h>

#include "framework/app.hpp"
#include "framework/headless_services.hpp"

namespace framework::headless {

class HeadlessTray::Mark final : public CheckMarkControl {
 public:
  Mark(bool checked, std::shared_ptr<std::optional<std::string>> error, std::mutex& mutex)
      : checked_(checked), error_(std::move(error)), mutex_(mutex) {}

  Status set_checked(bool checked) override {
    std::lock_guard lock(mutex_);
    // The slot is read on each call, so setting or clearing the error also reaches icons already
    // built. While it is set, the mark keeps its old value.
    if (*error_) return fail(**error_);
    checked_ = checked;
    return {};
  }
  Result<bool> checked() const override {
    std::lock_guard lock(mutex_);
    return checked_;
  }
  // Under the tray's lock.
  bool& value() { return checked_; }

 private:
  bool checked_;
  std::shared_ptr<std::optional<std::string>> error_;
  std::mutex& mutex_;  // the tray's, which outlives every icon
};

void HeadlessTray::fail_next_build(std::string error) {
  std::lock_guard lock(mutex_);
  // Good for one build only; a second call before that build replaces the text.
  next_build_error_ = std::move(error);
}

void HeadlessTray::fail_check_marks(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  *mark_error_ = std::move(error);
}

std::vector<TrayIconDefinition> HeadlessTray::icons() const {
  std::lock_guard lock(mutex_);
  std::vector<TrayIconDefinition> out;
  for (const auto& icon : icons_) out.push_back(icon.definition);
  return out;
}

std::optional<bool> HeadlessTray::checked(std::string_view item_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& icon : icons_)
    if (auto it = icon.marks.find(item_id); it != icon.marks.end()) return it->second->value();
  // Also the answer for a plain menu item, which has no mark.
  return std::nullopt;
}

bool HeadlessTray::click(std::string_view item_id) {
  // Copied out under the lock and dispatched after it is released: a handler that calls back into
  // the tray would otherwise block on the mutex.
  MenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    for (auto& icon : icons_) {
      for (const auto& entry : icon.definition.menu) {
        bool enabled = false;
        if (auto* item = std::get_if<MenuItem>(&entry); item && item->id == item_id)
          enabled = item->enabled;
        else if (auto* check = std::get_if<CheckMenuItem>(&entry); check && check->id == item_id)
          enabled = check->enabled;
        else
          continue;
        // A disabled match ends the search at once, with no flip and no handler.
        if (!enabled) return false;
        // A checked item goes from true to false before the handler is dispatched; a plain item
        // has no mark to flip.
        if (auto it = icon.marks.find(item_id); it != icon.marks.end())
          it->second->value() = !it->second->value();
        handler = icon.definition.on_menu;
        break;
      }
      if (handler) break;
    }
  }
  if (!handler) return false;
  dispatch(handler, std::string(item_id));
  return true;
}

Result<TrayIcon> HeadlessTray::build_icon(TrayIconDefinition definition) {
  std::lock_guard lock(mutex_);
  if (next_build_error_) {
    auto error = std::move(*next_build_error_);
    next_build_error_.reset();
    return fail(std::move(error));
  }
  Built built;
  TrayIcon::CheckItems handles;
  for (const auto& entry : definition.menu) {
    if (auto* check = std::get_if<CheckMenuItem>(&entry)) {
      auto mark = std::make_shared<Mark>(check->checked, mark_error_, mutex_);
      built.marks.emplace(check->id, mark);
      handles.emplace(check->id, CheckMenuItemHandle(mark));
    }
  }
  // Copied before the definition is moved away, because the returned icon needs it too.
  auto id = definition.id;
  built.definition = std::move(definition);
  icons_.push_back(std::move(built));
  return TrayIcon(std::move(id), std::move(handles));
}

}  // namespace framework::headless
