#pragma once
// Full screen in a Wayland session, where a client sees no other client's windows: the
// compositor's own list of toplevels (wlroots' zwlr_foreign_toplevel_manager_v1), followed on a
// connection and a thread ("tovalo-toplevels") of its own, says which toplevel is active, on
// which outputs, and whether it is full screen. Two wrappers put it beside the session's own
// foreground and desktop events, which keep everything else (the bar's own window, the
// pointer, the keys).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/desktop_events.hpp"
#include "platform/foreground.hpp"

namespace tovalo::platform {

class WaylandToplevels {
 public:
  // Follows the toplevels of the compositor of $WAYLAND_DISPLAY (or of `display_name`); none
  // when it can't be reached or doesn't offer the protocol at version 2, which tells full
  // screen.
  static std::shared_ptr<WaylandToplevels> follow(const char* display_name = nullptr);
  ~WaylandToplevels();
  WaylandToplevels(const WaylandToplevels&) = delete;
  WaylandToplevels& operator=(const WaylandToplevels&) = delete;

  // Whether the active toplevel is full screen on the output that `monitor` lies on (the one
  // it overlaps most, in the outputs' positions times their scale); none once the compositor is
  // out of reach. Any thread.
  std::optional<bool> active_fullscreen_on(const ScreenRect& monitor) const;
  // Counts the changes that can change that answer: a toplevel activated, made full screen or
  // not, entering or leaving an output, closed; outputs coming, going or changing.
  uint64_t changes() const;
  // Runs on the following thread after each such change (never under a lock of this class).
  void on_change(std::function<void()> listener);

  struct Impl;
  explicit WaylandToplevels(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// The session's foreground, with the toplevels' word on full screen.
class ToplevelForeground final : public Foreground {
 public:
  ToplevelForeground(std::unique_ptr<Foreground> inner, std::shared_ptr<WaylandToplevels> toplevels)
      : inner_(std::move(inner)), toplevels_(std::move(toplevels)) {}
  std::optional<WindowHandle> foreground_window() override { return inner_->foreground_window(); }
  bool is_maximized(WindowHandle window) override { return inner_->is_maximized(window); }
  bool is_shell_surface(WindowHandle window) override { return inner_->is_shell_surface(window); }
  std::optional<ScreenRect> window_rect(WindowHandle window) override {
    return inner_->window_rect(window);
  }
  bool window_exists(WindowHandle window) override { return inner_->window_exists(window); }
  std::optional<bool> fullscreen_on(const ScreenRect& monitor) override;
  tl::expected<void, std::string> activate(WindowHandle window) override {
    return inner_->activate(window);
  }
  tl::expected<void, std::string> raise_topmost(WindowHandle window) override {
    return inner_->raise_topmost(window);
  }

 private:
  std::unique_ptr<Foreground> inner_;
  std::shared_ptr<WaylandToplevels> toplevels_;
};

// The session's desktop events, with a foreground wake on each change of the toplevels. The
// inner events are waited for on a thread of their own, the only one that calls them; what
// they bring is kept until the next wait.
class ToplevelEvents final : public DesktopEvents {
 public:
  ToplevelEvents(std::unique_ptr<DesktopEvents> inner, std::shared_ptr<WaylandToplevels> toplevels);
  ~ToplevelEvents() override;
  std::optional<DesktopWake> wait(std::chrono::milliseconds timeout) override;
  void interrupt() override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<WaylandToplevels> toplevels_;
  uint64_t seen_ = 0;
  std::thread inner_thread_;
};

}  // namespace tovalo::platform
