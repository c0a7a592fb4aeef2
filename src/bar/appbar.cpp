#include "bar/appbar.hpp"

#include "bar/numbers.hpp"

namespace tovalo {

void TopAppBar::update(platform::WindowHandle window,
                       const std::optional<platform::ScreenRect>& strip) {
  std::lock_guard lock(mutex_);
  if (!strip) {
    remove_locked();
    return;
  }
  if (registered_ && window_ == window && asked_ == *strip) return;
  if (registered_ && window_ != window) {
    // The old window would keep its strip reserved beside the new one's.
    remove_locked();
  }
  if (!registered_ && !shell_.new_bar(window, *strip)) {
    // Stays unregistered, so the next placement tries again.
    report_("couldn't register the top AppBar");
    return;
  }
  // The shell may move the strip down to make room for other bars; its height stays as asked.
  platform::ScreenRect granted = shell_.query_pos(window, *strip);
  granted.bottom = wrap_add(granted.top, wrap_sub(strip->bottom, strip->top));
  const bool held = shell_.set_pos(window, granted);
  // Said once per strip that can't be held, as a refused registration is.
  if (!held && (held_ || !registered_)) report_("couldn't reserve the top AppBar's strip");
  held_ = held;
  registered_ = true;
  window_ = window;
  asked_ = *strip;
}

void TopAppBar::release() {
  std::lock_guard lock(mutex_);
  remove_locked();
}

void TopAppBar::remove_locked() {
  if (!registered_) return;
  shell_.remove(window_, asked_);
  registered_ = false;
  held_ = false;
}

}  // namespace tovalo
