/*
 * Answers for pointer, foreground and wake-ups out of SurfaceInput, and passes regions and strip
 * heights on through callbacks.
 */
#include "app/surface_services.hpp"

namespace tovalo {

tl::expected<platform::PointerState, std::string> SurfacePointer::query() {
  const framework::SurfaceInputState seen = input_->read();
  if (!seen.pointer_over) return platform::PointerState{kAway, kAway, false, false};
  return platform::PointerState{seen.x, seen.y, seen.ctrl_down, seen.primary_down};
}

void SurfacePointer::watch_region(platform::WindowHandle window,
                                  const platform::ClientRegion& region) {
  // The page reports its outline on every change of its own; the surface hears of new ones only.
  std::lock_guard lock(mutex_);
  if (last_ && last_->first == window && last_->second == region) return;
  last_ = {window, region};
  set_region_(window, region);
}

std::optional<platform::WindowHandle> SurfaceForeground::foreground_window() {
  const uint64_t focused = input_->read().keyboard_surface;
  // 0 means none of the program's surfaces has the keyboard, so the answer is never empty.
  return focused != 0 ? focused : kOtherWindow;
}

std::optional<platform::DesktopWake> SurfaceEvents::wait(std::chrono::milliseconds timeout) {
  const framework::SurfaceInputState seen = input_->wait_past(seen_, timeout);
  platform::DesktopWake wake;
  // A count gone from 5 to 7 is one wake, and the next wait starts from 7; an unchanged count
  // means the timeout passed.
  wake.input = seen.changes != seen_;
  seen_ = seen.changes;
  return wake;
}

bool ExclusiveZoneShell::set_pos(platform::WindowHandle window, const platform::ScreenRect& rect) {
  // Top 0 and bottom 40 reserve 40. A negative height would turn huge in the unsigned cast.
  if (rect.bottom <= rect.top) return false;
  set_zone_(window, static_cast<uint32_t>(rect.bottom - rect.top));
  return true;
}

}  // namespace tovalo
