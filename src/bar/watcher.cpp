#include "bar/watcher.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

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
  const TimePoint now = clock_.now();
  read_geometry(now);
  settle_until_ = now + kGeometrySettle;
  (void)ports_.set_ignore_cursor(true);
}

void NotchWatcher::run() {
  try {
    start();
  } catch (const std::exception& e) {
    ports_.report(std::string("bar watcher: ") + e.what());
  }
  while (!loop_ended()) guarded_tick();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool NotchWatcher::loop_ended() const { return ports_.loop_ended && ports_.loop_ended(); }

void NotchWatcher::guarded_tick() {
  std::string failure;
  try {
    tick();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  // A failing step may come only now and then (a relayout runs once a second), with good ticks
  // between: the same fault is told again only after a minute.
  const TimePoint now = clock_.now();
  if (failure != last_failure_ || !last_failure_at_ || now - *last_failure_at_ >= kFailureRepeat) {
    ports_.report("bar watcher: " + failure);
    last_failure_ = std::move(failure);
    last_failure_at_ = now;
  }
  clock_.sleep_for(kTickSleep);
}

void NotchWatcher::read_geometry(TimePoint now) {
  state_.geometry = ports_.watch_geometry();
  last_geometry_ = now;
}

// Asked once, as soon as the bar has a handle; a refusal stands.
void NotchWatcher::follow_window(TimePoint now) {
  if (follow_asked_ || !ports_.follow_window || !ports_.wait_for_events || events_lost_) return;
  const auto bar = bar_handle();
  if (!bar) return;
  follow_asked_ = true;
  following_ = ports_.follow_window(*bar);
  if (following_) settle_until_ = now + kGeometrySettle;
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

platform::DesktopWake NotchWatcher::pause() {
  using namespace std::chrono_literals;
  platform::DesktopWake woke;
  const bool close = watch_closely(state_, hit_.hit(), hit_.typing(), hit_.pinned());
  waited_ = ports_.wait_for_events && !events_lost_;
  if (!waited_) {
    clock_.sleep_for(kTickSleep);
    return woke;
  }
  // Input comes in floods while the pointer moves: near the bar it is handled at most every
  // 16 ms, far from it every 50 ms; a quiet desktop is answered at once.
  const auto gap = close ? std::chrono::milliseconds(kTickSleep) : kFarMotionGap;
  const TimePoint now = clock_.now();
  const bool looks = !following_ || bar_engaged(state_, hit_.typing(), hit_.pinned());
  const auto look = !looks ? kSafetyWake : close ? kNearWake : kFarWake;
  auto timeout = close ? close_wait(state_, hit_.typing(), now, look) : look;
  if (settling(now)) timeout = std::min(timeout, kGeometryPeriod);
  if (last_input_) {
    const auto since = clock_.now() - *last_input_;
    if (since < gap) {
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(gap - since);
      clock_.sleep_for(rest);
      timeout = std::max(0ms, timeout - rest);
    }
  }
  if (auto got = ports_.wait_for_events(timeout)) {
    woke = *got;
  } else {
    events_lost_ = true;
    waited_ = false;
    clock_.sleep_for(kTickSleep);
  }
  if (woke.input) last_input_ = clock_.now();
  return woke;
}

bool NotchWatcher::settling(TimePoint now) const {
  // Unfollowed, a move comes with no event, so the geometry is read all the time.
  return !following_ || (settle_until_ && now < *settle_until_);
}

void NotchWatcher::tick() {
  if (follow_drag()) {
    const TimePoint dropped = clock_.now();
    read_geometry(dropped);
    settle_until_ = dropped + kGeometrySettle;
    state_.post_drop = true;
  }
  follow_window(clock_.now());
  const platform::DesktopWake woke = pause();
  const TimePoint now = clock_.now();
  const auto due = [&](const std::optional<TimePoint>& last, std::chrono::milliseconds period) {
    return !last || now - *last >= period;
  };

  // A bar that is left alone is re-placed when the screens change, and now and then in case a
  // change came without an event. Placed anew elsewhere (settings, a drop), it is only measured
  // again, the settings with it.
  const bool placed = ports_.take_placed && ports_.take_placed();
  if (due(last_relayout_, waited_ ? kIdleRelayoutPeriod : kRelayoutPeriod) || woke.screens) {
    last_relayout_ = now;
    if (auto status = ports_.relayout(); !status && !loop_ended())
      ports_.report(fmt::format("placement failed: {}", status.error()));
    if (auto bar = bar_handle()) (void)desktop_.raise_topmost(*bar);
    // Our own placement is not news.
    if (ports_.take_placed) (void)ports_.take_placed();
    // A relayout that moves the window is told of by its own event.
    read_geometry(now);
  } else {
    if (placed || woke.moved || (settling(now) && due(last_geometry_, kGeometryPeriod)))
      read_geometry(now);
    if (placed || woke.moved) settle_until_ = now + kGeometrySettle;
    if (woke.stacking)
      if (auto bar = bar_handle()) (void)desktop_.raise_topmost(*bar);
  }
  if (due(last_display_, kRelayoutPeriod) || placed) {
    last_display_ = now;
    if (auto display = ports_.display_settings()) state_.display = *display;
  }

  TickInputs in;
  in.now = now;
  in.bar = bar_handle();
  if (due(last_fullscreen_, waited_ ? kIdleRelayoutPeriod : kFullscreenPeriod) || woke.foreground ||
      woke.stacking || woke.screens) {
    last_fullscreen_ = now;
    in.fullscreen_probe = detect_fullscreen(state_.display, state_.geometry, in.bar, desktop_);
  }
  in.hit = hit_.hit();
  // One query gives the position, the Ctrl keys and the button.
  if (const auto pointer = read_pointer()) {
    in.pointer = framework::CursorPosition{pointer->x, pointer->y};
    in.ctrl = pointer->ctrl_down;
  }
  in.typing = hit_.typing();
  in.focus_asks = hit_.focus_asks();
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
