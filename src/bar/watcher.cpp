#include "bar/watcher.hpp"

#include <fmt/format.h>

#include "bar/fullscreen.hpp"

namespace tovalo {

NotchWatcher::NotchWatcher(WatcherPorts ports, HitState& hit, DragState& drag,
                           platform::Pointer& pointer, platform::Foreground& desktop,
                           platform::Clock& clock)
    : ports_(std::move(ports)),
      hit_(hit),
      drag_(drag),
      pointer_(pointer),
      desktop_(desktop),
      clock_(clock) {}

void NotchWatcher::start() {
  state_.geometry = ports_.watch_geometry();
  (void)ports_.set_ignore_cursor(true);
}

void NotchWatcher::run() {
  try {
    start();
  } catch (const std::exception& e) {
    ports_.report(std::string("bar watcher: ") + e.what());
  }
  for (;;) guarded_tick();
}

void NotchWatcher::guarded_tick() {
  std::string failure;
  try {
    tick();
    last_failure_.clear();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (failure != last_failure_) ports_.report("bar watcher: " + failure);
  last_failure_ = std::move(failure);
  clock_.sleep_for(kTickSleep);
}

std::optional<platform::WindowHandle> NotchWatcher::bar_handle() {
  if (!bar_handle_) bar_handle_ = ports_.bar_handle();
  return bar_handle_;
}

std::optional<platform::PointerState> NotchWatcher::read_pointer() {
  auto state = pointer_.query();
  if (!state) return std::nullopt;
  return *state;
}

bool NotchWatcher::follow_drag() {
  bool stepped = false;
  while (drag_.running()) {
    clock_.sleep_for(kDragStepWait);
    stepped = true;
    // A drop through end_drag may have landed during the wait; moving the window then would
    // leave it off its place until the next relayout.
    const auto drag = drag_.current();
    if (!drag) break;
    const auto pointer = read_pointer();
    std::optional<framework::CursorPosition> at;
    if (pointer) at = framework::CursorPosition{pointer->x, pointer->y};
    carry_out(drag_step(state_, *drag, at));
    // An unreadable pointer is not a release.
    if (pointer && !pointer->primary_down) ports_.place_dropped();
  }
  return stepped;
}

void NotchWatcher::tick() {
  if (follow_drag()) {
    state_.geometry = ports_.watch_geometry();
    state_.post_drop = true;
  }
  clock_.sleep_for(kTickSleep);

  if (relayout_tick(state_.tick)) {
    if (auto placed = ports_.relayout(); !placed)
      ports_.report(fmt::format("placement failed: {}", placed.error()));
    if (auto bar = bar_handle()) (void)desktop_.raise_topmost(*bar);
    state_.geometry = ports_.watch_geometry();
    if (auto display = ports_.display_settings()) state_.display = *display;
  }

  TickInputs in;
  in.now = clock_.now();
  in.bar = bar_handle();
  if (fullscreen_tick(state_.tick))
    in.fullscreen_probe = detect_fullscreen(state_.display, state_.geometry, in.bar, desktop_);
  in.hit = hit_.hit();
  // One query gives the position, the Ctrl keys and the button.
  if (const auto pointer = read_pointer()) {
    in.pointer = framework::CursorPosition{pointer->x, pointer->y};
    in.ctrl = pointer->ctrl_down;
  }
  in.typing = hit_.typing();
  in.pinned = hit_.pinned();
  in.foreground = [this] { return desktop_.foreground_window(); };
  carry_out(decide_tick(state_, in));
}

void NotchWatcher::carry_out(const std::vector<WatcherAction>& actions) {
  for (const auto& action : actions) {
    if (const auto* emit = std::get_if<EmitEvent>(&action)) {
      ports_.emit(emit->event, emit->value);
    } else if (const auto* pass = std::get_if<SetPassThrough>(&action)) {
      (void)ports_.set_ignore_cursor(pass->on);
    } else if (const auto* move = std::get_if<MoveWindow>(&action)) {
      (void)ports_.move_window(move->to);
    } else if (std::holds_alternative<EndTyping>(action)) {
      hit_.store_typing(false);
      (void)ports_.set_focusable(false);
    } else if (const auto* restore = std::get_if<RestoreForeground>(&action)) {
      if (desktop_.window_exists(restore->window)) (void)desktop_.activate(restore->window);
    }
  }
}

}  // namespace tovalo
