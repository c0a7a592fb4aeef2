#pragma once
// The desktop services the bar window uses, and the process-wide bar state that isn't a page's
// (the top AppBar, the layout last sent to the page, where the window takes the pointer).
// Registered once as a managed state, from the desktop services that start-up was given.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "bar/appbar.hpp"
#include "bar/input_region.hpp"
#include "bar/layout.hpp"
#include "platform/appbar_shell.hpp"
#include "platform/clock.hpp"
#include "platform/desktop_events.hpp"
#include "platform/foreground.hpp"
#include "platform/fullscreen_stacking.hpp"
#include "platform/pointer.hpp"

namespace tovalo {

// The layout of the last "nubo:dock" sent or queued; none before the first.
struct LastSentLayout {
  std::mutex mutex;
  std::optional<Layout> layout;
};

class BarServices {
 public:
  BarServices(std::unique_ptr<platform::Pointer> pointer,
              std::unique_ptr<platform::Foreground> desktop,
              std::unique_ptr<platform::AppBarShell> shell, std::shared_ptr<platform::Clock> clock,
              std::unique_ptr<platform::DesktopEvents> events = nullptr,
              std::unique_ptr<platform::FullscreenStacking> stacking = nullptr);

  platform::Pointer& pointer() { return *pointer_; }
  platform::Foreground& desktop() { return *desktop_; }
  platform::Clock& clock() { return *clock_; }
  platform::DesktopEvents* events() { return events_.get(); }  // none: the watcher polls
  // None: the window manager's stacking stands, and the watcher hides the bar itself.
  platform::FullscreenStacking* stacking() { return stacking_.get(); }
  TopAppBar& appbar() { return appbar_; }
  LastSentLayout& last_sent() { return last_sent_; }
  BarInput& input() { return input_; }

  // Wakes the watcher from its wait: something it decides from changed on the program's side
  // (the page's report or flags, a drag), or, when `placed`, the bar was placed anew.
  void nudge_watcher(bool placed = false) {
    if (placed) placed_.store(true);
    if (events_) events_->interrupt();
  }
  // Whether the bar was placed anew since the last call.
  bool take_placed() { return placed_.exchange(false); }

 private:
  std::unique_ptr<platform::Pointer> pointer_;
  std::unique_ptr<platform::Foreground> desktop_;
  std::unique_ptr<platform::AppBarShell> shell_;
  std::shared_ptr<platform::Clock> clock_;
  std::unique_ptr<platform::DesktopEvents> events_;
  std::unique_ptr<platform::FullscreenStacking> stacking_;
  TopAppBar appbar_;
  LastSentLayout last_sent_;
  BarInput input_;
  std::atomic<bool> placed_{false};
};

}  // namespace tovalo
