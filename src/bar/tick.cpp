/*
 * Decides what the bar does next by comparing fresh inputs with the values last sent, so an event
 * or pass-through request goes out only on a change. decide_tick handles ordinary ticks and
 * drag_step the steps of a drag; both update the same WatcherState, which lets one carry on from
 * the other without repeats. watch_closely and close_wait read that state, including the pointer
 * decide_tick stored, to set the pace until the next tick. Nothing here touches a window; the
 * caller must carry out the returned actions in order.
 */
#include "bar/tick.hpp"

#include <algorithm>
#include <cmath>

#include "bar/catch_region.hpp"

namespace tovalo {
namespace {

constexpr double kHitMargin = 4;         // CSS pixels around the reported outline
constexpr double kTopEdgeRows = 2;       // dy 0 … 2: the top three physical rows
constexpr double kTopEdgeMinHalf = 110;  // CSS pixels either side of the centre, at least

struct HitTest {
  bool interactive = false;
  bool inside = false;
  bool at_top_edge = false;
};

// Without a pointer, `interactive` is still reported but both position tests stay false, so the
// tick treats the pointer as outside.
HitTest hit_test(const BarGeometry& geometry, const std::optional<HitReport>& hit,
                 const std::optional<framework::CursorPosition>& pointer) {
  HitTest out;
  if (geometry.mode == BarMode::none || !hit) return out;
  out.interactive = hit->interactive;
  if (!pointer) return out;
  const Rect& r = hit->rect;
  const double s = geometry.scale_factor;
  // The pointer is in physical pixels and the outline in CSS pixels, so distances from the origin
  // are divided by the scale factor; dy stays physical to count screen rows.
  const double lx = (pointer->x - geometry.origin.x) / s;
  const double ly = (pointer->y - geometry.origin.y) / s;
  const double dy = pointer->y - geometry.origin.y;
  out.inside = r.x - kHitMargin <= lx && lx <= r.x + r.width + kHitMargin &&
               r.y - kHitMargin <= ly && ly <= r.y + r.height + kHitMargin;
  // The strip is at least 110 either side of the outline's centre: a width of 100 would give 54,
  // so 110 holds, while a width of 300 gives 154.
  out.at_top_edge =
      geometry.mode == BarMode::notch && 0 <= dy && dy <= kTopEdgeRows &&
      std::abs(lx - (r.x + r.width * 0.5)) <= std::max(r.width * 0.5 + kHitMargin, kTopEdgeMinHalf);
  return out;
}

// The foreground window, asked for once per tick at most.
class ForegroundOnce {
 public:
  explicit ForegroundOnce(const TickInputs& in) : in_(in) {}
  std::optional<platform::WindowHandle> get() {
    if (!asked_) {
      asked_ = true;
      if (in_.foreground) value_ = in_.foreground();
    }
    return value_;
  }

 private:
  const TickInputs& in_;
  bool asked_ = false;
  std::optional<platform::WindowHandle> value_;
};

}  // namespace

std::vector<WatcherAction> decide_tick(WatcherState& state, const TickInputs& in) {
  std::vector<WatcherAction> actions;
  ForegroundOnce foreground(in);
  const BarMode mode = state.geometry.mode;

  // An empty probe means the test didn't run this tick, so the last known value stands.
  if (in.fullscreen_probe && *in.fullscreen_probe != state.fullscreen) {
    state.fullscreen = *in.fullscreen_probe;
    actions.push_back(EmitEvent{kFullscreenEvent, state.fullscreen});
  }

  const HitTest hit = hit_test(state.geometry, in.hit, in.pointer);
  // This can only clear the flag: once the pointer leaves the bar after a drop, resting on it may
  // open it again.
  state.post_drop = mode != BarMode::none && state.post_drop && hit.inside;

  const bool grab = !hit.interactive && in.ctrl && hit.inside && !state.fullscreen;
  if (grab != state.sent_grab) {
    state.sent_grab = grab;
    actions.push_back(EmitEvent{kGrabEvent, grab});
  }

  bool rest = false;
  // Leaving, holding Ctrl or a fresh drop restarts the rest from zero, so separate short visits
  // don't add up.
  if (hit.interactive || !hit.inside || state.post_drop || in.ctrl) {
    state.rest_since.reset();
  } else {
    if (!state.rest_since) state.rest_since = in.now;
    rest = in.now - *state.rest_since >= (mode == BarMode::docked ? kDockedRest : kNotchRest);
  }

  bool keep_open = false;
  const bool asked_now = in.focus_asks != state.focus_asks;
  state.focus_asks = in.focus_asks;
  if (!in.typing) {
    state.typing_since.reset();
    state.typing_asked = false;
  } else {
    // A new ask for the focus restarts the wait and forgets that the bar was in front, giving the
    // bar a full grace again.
    if (!state.typing_since || asked_now) {
      state.typing_since = in.now;
      state.typing_seen = false;
    }
    state.typing_asked = state.typing_asked || asked_now;
    keep_open = true;
    const auto front = foreground.get();
    const auto grace = state.typing_asked ? kTypingGrace : kTypingHold;
    if (front == in.bar) {
      state.typing_seen = true;
    } else if (!state.typing_seen && in.now - *state.typing_since <= grace) {
      // Still waiting for the bar to get the focus.
    } else if (!front) {
      // Nothing in front for a moment: the wait starts again.
      state.typing_since.reset();
    } else {
      // Another window is in front after the bar had the focus or the grace ran out. Clearing
      // keep_open lets the hover decision below close the bar in this same tick.
      actions.push_back(EndTyping{});
      actions.push_back(EmitEvent{kTypingEvent, false});
      keep_open = false;
      state.typing_since.reset();
    }
  }

  bool hover = false;
  // The order of these cases matters: pinning and typing win even over full screen, and an already
  // interactive bar follows the pointer there too. The top edge opens a notch at once, while
  // resting on it also needs open_on_hover.
  if (in.pinned || keep_open) {
    hover = true;
  } else if (hit.interactive) {
    hover = hit.inside || hit.at_top_edge;
  } else if (state.fullscreen) {
    hover = false;
  } else if (mode == BarMode::docked) {
    hover = rest;
  } else if (hit.at_top_edge) {
    hover = true;
  } else {
    hover = rest && state.display.open_on_hover;
  }
  if (hover != state.sent_hover) {
    if (hover && in.bar) {
      // Remember who had the focus, to hand it back if opening the bar takes it.
      const auto front = foreground.get();
      if (front && front != in.bar) state.restore_target = front;
    }
    state.sent_hover = hover;
    actions.push_back(EmitEvent{kHoverEvent, hover});
  }

  // Peeking is the notch's answer to a pointer that is on it but has not opened it; it ends once
  // hover or grab takes over.
  const bool peek = !hit.interactive && hit.inside && !hover && mode == BarMode::notch && !grab;
  if (peek != state.sent_peek) {
    state.sent_peek = peek;
    actions.push_back(EmitEvent{kPeekEvent, peek});
  }

  // A notch that merely peeks lets clicks through to the windows below, whereas a docked bar takes
  // the pointer as soon as it is inside, except in full screen.
  const bool takes =
      hit.inside && (hit.interactive || grab || (mode == BarMode::docked && !state.fullscreen));
  if (takes != state.takes_pointer) {
    // Recorded as wanted even if the request fails; it is not retried.
    state.takes_pointer = takes;
    actions.push_back(SetPassThrough{!takes});
  }

  ++state.tick;
  state.last_pointer = in.pointer;

  // The foreground is compared last so that it is queried only when a restore is possible. The
  // target is kept, so the request repeats each tick while the bar stays in front.
  if (!keep_open && in.bar && state.restore_target && foreground.get() == in.bar)
    actions.push_back(RestoreForeground{*state.restore_target});
  return actions;
}

// Covers both areas of hit_test, the outline with its margin and the top-edge strip, in CSS
// pixels. An outline at x 300, y 0, 100 wide and 32 high gives left 240, top 0, width 220 and
// height 36.
platform::ClientRegion pointer_catch_region(const Rect& r) {
  const double half = std::max(r.width * 0.5 + kHitMargin, kTopEdgeMinHalf);
  const double centre = r.x + r.width * 0.5;
  const double left = std::max(0.0, std::min(r.x - kHitMargin, centre - half));
  const double right = std::max(r.x + r.width + kHitMargin, centre + half);
  const double bottom = r.y + r.height + kHitMargin;
  return {left, 0, std::max(0.0, right - left), std::max(0.0, bottom)};
}

bool bar_engaged(const WatcherState& state, bool typing, bool pinned) {
  return typing || pinned || state.sent_hover || state.sent_peek || state.sent_grab ||
         state.takes_pointer || state.post_drop || state.rest_since || state.typing_since;
}

bool watch_closely(const WatcherState& state, const std::optional<HitReport>& hit, bool typing,
                   bool pinned) {
  if (bar_engaged(state, typing, pinned)) return true;
  // Nothing can happen before the page reports its bar and the window can be placed.
  if (state.geometry.mode == BarMode::none || !hit) return false;
  // With no known pointer the distance can't be judged, so the bar counts as near.
  if (!state.last_pointer) return true;
  const Rect& r = hit->rect;
  const double s = state.geometry.scale_factor;
  const double lx = (state.last_pointer->x - state.geometry.origin.x) / s;
  const double ly = (state.last_pointer->y - state.geometry.origin.y) / s;
  return r.x - kNearMargin <= lx && lx <= r.x + r.width + kNearMargin && r.y - kNearMargin <= ly &&
         ly <= r.y + r.height + kNearMargin;
}

std::chrono::milliseconds close_wait(const WatcherState& state, bool typing, TimePoint now,
                                     std::chrono::milliseconds look) {
  if (!state.last_pointer || (typing && !state.typing_since)) return kTickSleep;
  std::chrono::milliseconds wait = look;
  const auto until = [&](TimePoint deadline) {
    // Rounded up, since waking a fraction early would find the deadline not yet reached: 9.5 ms
    // left becomes 10. Deadlines already past don't shorten the wait.
    if (deadline > now)
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
  };
  if (state.rest_since)
    until(*state.rest_since + (state.geometry.mode == BarMode::docked ? kDockedRest : kNotchRest));
  // Given up only once the grace is past, not at its last instant.
  if (state.typing_since && !state.typing_seen)
    until(*state.typing_since + (state.typing_asked ? kTypingGrace : kTypingHold) +
          std::chrono::milliseconds(1));
  return wait;
}

std::vector<WatcherAction> drag_step(WatcherState& state, const DragStart& drag,
                                     const std::optional<framework::CursorPosition>& pointer) {
  std::vector<WatcherAction> actions;
  // sent_hover and takes_pointer are updated below, so later steps of the same drag send just the
  // move.
  if (state.sent_hover) actions.push_back(EmitEvent{kHoverEvent, false});
  if (pointer) actions.push_back(MoveWindow{drag_target(drag, *pointer)});
  if (!state.takes_pointer) actions.push_back(SetPassThrough{false});
  state.takes_pointer = true;
  state.sent_hover = false;
  return actions;
}

}  // namespace tovalo
