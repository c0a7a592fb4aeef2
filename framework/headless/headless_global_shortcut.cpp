/*
 * Imitates global key grabs in memory: it records each grab and ungrab as text, refuses them on
 * request, and turns simulated key presses into shortcut events. One mutex guards the ids held
 * elsewhere, the failure flag and the call list. A simulated key goes through the main thread to
 * deliver and doesn't take that lock here.
 */
#include <fmt/format.h>

#include <algorithm>

#include "framework/app.hpp"
#include "framework/headless_services.hpp"

namespace framework::headless {

void HeadlessShortcuts::hold_elsewhere(std::string_view text) {
  auto shortcut = parse_shortcut(text);
  std::lock_guard lock(mutex_);
  // Text that doesn't parse is ignored. Adding an id twice changes nothing, since grab only looks
  // for a match.
  if (shortcut) elsewhere_.push_back(shortcut->id);
}

void HeadlessShortcuts::fail_ungrabs(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ungrabs_ = fail;
}

std::vector<std::string> HeadlessShortcuts::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void HeadlessShortcuts::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void HeadlessShortcuts::press(std::string_view text) { key(text, ShortcutState::pressed); }
void HeadlessShortcuts::release(std::string_view text) { key(text, ShortcutState::released); }

void HeadlessShortcuts::key(std::string_view text, ShortcutState state) {
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return;
  (void)on_main([&]() -> Status {
    deliver(shortcut->id, state);
    return {};
  });
}

Status HeadlessShortcuts::grab(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  // Recorded before the check, so a refused grab is listed too.
  calls_.push_back("grab " + gtk_accelerator(shortcut));
  if (std::find(elsewhere_.begin(), elsewhere_.end(), shortcut.id) != elsewhere_.end())
    return fail(fmt::format("another program holds {}", gtk_accelerator(shortcut)));
  return {};
}

Status HeadlessShortcuts::ungrab(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  calls_.push_back("ungrab " + gtk_accelerator(shortcut));
  if (fail_ungrabs_) return fail(fmt::format("couldn't release {}", gtk_accelerator(shortcut)));
  return {};
}

}  // namespace framework::headless
